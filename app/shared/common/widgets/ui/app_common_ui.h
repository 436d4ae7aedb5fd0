/*
 * Lets code that knows only the CommonUi interface reach the app's own dialogs, toasts and loading
 * overlay. Once installCommonUi has put an AppCommonUi into the container, calls arrive through
 * the virtual methods, which return nothing: what a user picks in a dialog does not come back this
 * way.
 */
#pragma once

#include "shared/base/common_ui.h"

#include <memory>

namespace kit {
class Deps;
}

namespace doro {

// The page framework's dialogs, toasts and loading overlay, drawn by the common widgets.
class AppCommonUi final : public CommonUi {
public:
    // `info` may be absent and `content` may be empty; with empty content no text label is built.
    void showKnowDialog(QWidget* context, const std::optional<QString>& info, const QString& content,
                        bool dismissible) override;
    void showWarningDialog(QWidget* context, const QString& info, const QString& title,
                           const std::optional<QString>& semanticIdentifier,
                           const std::optional<QString>& messageSemanticIdentifier, CommonDialogKind kind,
                           bool dismissible) override;
    void showConfirmUnbindDialog(QWidget* context, const QString& message, const QString& title,
                                 bool dismissible) override;
    // `info` and `warningInfo` are each optional, but `title` must be given.
    void showDeleteAccountDialog(QWidget* context, const std::optional<QString>& info, const QString& title,
                                 const std::optional<QString>& warningInfo, CommonDialogKind kind,
                                 bool dismissible) override;
    // A second show replaces the first.
    void showLoading(std::function<void()> onCancel) override;
    void hideLoading() override;
    void showNormalToast(const QString& text, const std::optional<QString>& semanticIdentifier) override;
    void showErrorToast(const QString& text, const std::optional<QString>& semanticIdentifier) override;
};

// Registers AppCommonUi in `deps`.
void installCommonUi(kit::Deps& deps);

}  // namespace doro
