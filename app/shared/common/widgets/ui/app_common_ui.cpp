/*
 * Carries the framework's UI calls over to the common dialogs, toasts and loading overlay. The
 * dialog and toast methods convert their arguments and hand the resulting task to kit::spawn with
 * a name, so callers get neither a result nor a way to wait for the dialog to close. The two
 * loading methods instead call the static LoadingOverlay directly. The class keeps no state, so
 * one instance registered by installCommonUi can serve all callers.
 */
#include "shared/common/widgets/ui/app_common_ui.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/notice_dialogs.h"

#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/deps.h"

#include <QPointer>

namespace doro {
namespace {

// Keeps a missing key apart from an empty one: nullopt stays nullopt, while an empty string still
// becomes a DialogText.
std::optional<DialogText> keyOf(const std::optional<QString>& key) {
    if (!key) return std::nullopt;
    return DialogText(*key);
}

QWidget* plainText(const QString& text) {
    // Empty text yields no widget, so KnowDialog is handed a null content pointer instead of a
    // blank label.
    if (text.isEmpty()) return nullptr;
    return makeTextLabel(text, vexa::VexaTheme::fontSize().caption(), 400, translucentBlack(), true);
}

}  // namespace

void AppCommonUi::showKnowDialog(QWidget* context, const std::optional<QString>& info, const QString& content,
                                 bool dismissible) {
    kit::spawn(KnowDialog::show(context, keyOf(info), plainText(content), dismissible),
               QStringLiteral("KnowDialog.show"));
}

void AppCommonUi::showWarningDialog(QWidget* context, const QString& info, const QString& title,
                                    const std::optional<QString>& semanticIdentifier,
                                    const std::optional<QString>& messageSemanticIdentifier, CommonDialogKind kind,
                                    bool dismissible) {
    WarningDialogParams params;
    // Only `error` is singled out; any other kind is shown as a warning.
    params.type = kind == CommonDialogKind::error ? WarningType::error : WarningType::warning;
    params.semanticIdentifier = semanticIdentifier;
    params.messageSemanticIdentifier = messageSemanticIdentifier;
    kit::spawn(WarningDialog::show(context, info, title, std::move(params), dismissible),
               QStringLiteral("WarningDialog.show"));
}

void AppCommonUi::showConfirmUnbindDialog(QWidget* context, const QString& message, const QString& title,
                                          bool dismissible) {
    kit::spawn(ConfirmUnbindDialog::show(context, message, title, {}, dismissible),
               QStringLiteral("ConfirmUnbindDialog.show"));
}

void AppCommonUi::showDeleteAccountDialog(QWidget* context, const std::optional<QString>& info, const QString& title,
                                          const std::optional<QString>& warningInfo, CommonDialogKind kind,
                                          bool dismissible) {
    DeleteAccountDialogParams params;
    params.type = kind == CommonDialogKind::error ? DeleteAccountType::error : DeleteAccountType::warning;
    // The warning text goes through keyOf as `info` does, while `title` is passed on as a plain
    // string.
    params.warningInfo = keyOf(warningInfo);
    kit::spawn(DeleteAccountDialog::show(context, keyOf(info), title, std::move(params), dismissible),
               QStringLiteral("DeleteAccountDialog.show"));
}

void AppCommonUi::showLoading(std::function<void()> onCancel) { LoadingOverlay::show(std::move(onCancel)); }

void AppCommonUi::hideLoading() { LoadingOverlay::hide(); }

void AppCommonUi::showNormalToast(const QString& text, const std::optional<QString>& semanticIdentifier) {
    // The interface offers no value for the middle argument, so it is passed as absent, here and
    // for the error toast.
    kit::spawn(showFeedbackNormalToast(text, std::nullopt, semanticIdentifier), QStringLiteral("toast"));
}

void AppCommonUi::showErrorToast(const QString& text, const std::optional<QString>& semanticIdentifier) {
    kit::spawn(showFeedbackErrorToast(text, std::nullopt, semanticIdentifier), QStringLiteral("toast"));
}

// Registered under the CommonUi type, so code that looks it up depends on the interface and not on
// these widgets.
void installCommonUi(kit::Deps& deps) { deps.put<CommonUi>(std::make_shared<AppCommonUi>(), {}, true); }

}  // namespace doro
