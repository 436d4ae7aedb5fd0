#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace doro {

enum class CommonDialogKind { warning, error };

// The common dialogs, toasts and the global loading overlay as the page framework uses them,
// registered in kit::Deps under CommonUi. A view made while none is registered shows none of them
// and logs what it left out. Titles and texts are translation keys.
class CommonUi {
public:
    virtual ~CommonUi() = default;

    virtual void showKnowDialog(QWidget* context, const std::optional<QString>& info, const QString& content,
                                bool dismissible) = 0;
    virtual void showWarningDialog(QWidget* context, const QString& info, const QString& title,
                                   const std::optional<QString>& semanticIdentifier,
                                   const std::optional<QString>& messageSemanticIdentifier, CommonDialogKind kind,
                                   bool dismissible) = 0;
    virtual void showConfirmUnbindDialog(QWidget* context, const QString& message, const QString& title,
                                         bool dismissible) = 0;
    virtual void showDeleteAccountDialog(QWidget* context, const std::optional<QString>& info, const QString& title,
                                         const std::optional<QString>& warningInfo, CommonDialogKind kind,
                                         bool dismissible) = 0;
    // A second show while shown, or a hide while none is shown, does nothing.
    virtual void showLoading(std::function<void()> onCancel) = 0;
    virtual void hideLoading() = 0;
    // A blank text shows nothing.
    virtual void showNormalToast(const QString& text, const std::optional<QString>& semanticIdentifier) = 0;
    virtual void showErrorToast(const QString& text, const std::optional<QString>& semanticIdentifier) = 0;
};

}  // namespace doro
