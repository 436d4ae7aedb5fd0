#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace doro {

enum class CommonDialogKind { warning, error };

// The common dialogs, toasts and the global loading overlay as the page framework uses them.
// The common UI elements install their implementation with install(); until then every call only
// logs that no presenter is installed. Titles and texts are translation keys.
class CommonUi {
public:
    virtual ~CommonUi() = default;

    static CommonUi& instance();
    // Installs `ui` (nullptr restores the logging stand-in).
    static void install(std::unique_ptr<CommonUi> ui);

    virtual void showKnowDialog(QWidget* context, const std::optional<QString>& info, const QString& content,
                                bool dismissible);
    virtual void showWarningDialog(QWidget* context, const QString& info, const QString& title,
                                   const std::optional<QString>& semanticIdentifier,
                                   const std::optional<QString>& messageSemanticIdentifier, CommonDialogKind kind,
                                   bool dismissible);
    virtual void showConfirmUnbindDialog(QWidget* context, const QString& message, const QString& title,
                                         bool dismissible);
    virtual void showDeleteAccountDialog(QWidget* context, const std::optional<QString>& info, const QString& title,
                                         const std::optional<QString>& warningInfo, CommonDialogKind kind,
                                         bool dismissible);
    // A second show while shown, or a hide while none is shown, does nothing.
    virtual void showLoading(std::function<void()> onCancel);
    virtual void hideLoading();
    // A blank text shows nothing.
    virtual void showNormalToast(const QString& text, const std::optional<QString>& semanticIdentifier);
    virtual void showErrorToast(const QString& text, const std::optional<QString>& semanticIdentifier);
};

}  // namespace doro
