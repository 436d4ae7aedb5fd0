/*
 * Switches MFA, deletes the account and turns dialog requests into dialogs on the page. Both
 * server actions share one shape: a busy flag refuses a second run, the page is rebuilt and the
 * loading overlay shown, the call is awaited, and then overlay and flag are undone before a caught
 * exception is passed on. A QPointer to the page is tested after the waits, because the page can
 * disappear while a dialog or request is open. Deletion ends in a logout, and a confirmed unbind
 * goes back to the controller as an action name.
 */
#include "shared/modules/account_setting/common_account_setting_widget.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/common/utils/privacy_phone_email.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/common/widgets/personal_info/settings_item.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/account_setting/account_password_dialog.h"
#include "shared/modules/account_setting/account_security_dialogs.h"
#include "shared/net/services/user_service.h"
#include "shared/services/error_manager/error_manager.h"
#include "shared/services/logout/logout_service.h"

#include "kit/accessible_face.h"
#include "kit/async.h"
#include "kit/log.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <algorithm>
#include <stdexcept>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// The page's security actions: turning MFA on or off and deleting the account.

void CommonAccountSettingWidget::onMfaTap() {
    UserModel& user = controller()->userModel();
    if (!user.allowUpdateMfa.value()) {
        doro::WarningDialogParams params;
        params.type = doro::WarningType::error;
        params.semanticIdentifier = QStringLiteral("account.warning.dialog");
        params.messageSemanticIdentifier = QStringLiteral("account.warning.dialog.message");
        kit::spawn(
            doro::WarningDialog::show(this, QStringLiteral("cannotDisable"), QStringLiteral("operationFailed"), params),
            QStringLiteral("accountMfaLocked"));
        return;
    }
    if (mfaToggling_) return;  // busy: inert
    kit::spawn(changeMfa(!user.mfaEnabled.value()), QStringLiteral("accountMfa"));
}

QCoro::Task<> CommonAccountSettingWidget::changeMfa(bool enable) {
    if (mfaToggling_) co_return;
    QPointer<CommonAccountSettingWidget> self(this);
    // Turning MFA on is confirmed first; turning it off goes straight to the request.
    if (enable) {
        doro::WarningDialogParams params;
        params.type = doro::WarningType::warning;
        params.semanticIdentifier = QStringLiteral("account.mfa.enable.dialog");
        params.confirmSemanticIdentifier = QStringLiteral("account.mfa.enable.confirm");
        params.cancelSemanticIdentifier = QStringLiteral("account.mfa.enable.cancel");
        const doro::DialogText message(QStringLiteral("mfaEnableConfirmDesc"));
        const doro::DialogText title(QStringLiteral("mfaEnableConfirmTitle"));
        const std::optional<bool> yes = co_await doro::WarningDialog::show(this, message, title, params);
        // An empty optional compares unequal to true, so a missing answer stops here just as a
        // refusal does.
        if (!self || yes != true) co_return;
        // mfaToggling_ is still false while the question is open, so another call may have started
        // meanwhile; without this second test two requests could overlap.
        if (mfaToggling_) co_return;
    }
    mfaToggling_ = true;
    rebuild();
    doro::LoadingOverlay::show();
    CommonAccountSettingController* c = controller();
    // The exception is held so that the overlay is hidden and the flag cleared on failure too; it
    // is rethrown at the end for whoever awaits the task.
    std::exception_ptr error;
    try {
        co_await c->requestToggleMfa(enable);
    } catch (...) {
        error = std::current_exception();
    }
    doro::LoadingOverlay::hide();
    if (self && self->mounted()) {
        mfaToggling_ = false;
        rebuild();
    }
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> CommonAccountSettingWidget::handleShowDialog(QVariant data1, QVariant data2) {
    if (!mounted()) co_return;
    // A map in data1 describes a dialog; another value is read as plain text, with data2 as its
    // flag.
    if (data1.typeId() == QMetaType::QVariantMap) {
        const QVariantMap payload = data1.toMap();
        const QString action = payload.value(QStringLiteral("action")).toString();
        QVariant kind = payload.value(QStringLiteral("dialog"));
        // The "dialog" entry wins; "type" is read when it is absent.
        if (!kind.isValid()) kind = payload.value(QStringLiteral("type"));
        // Both conditions count: a confirmUnbind request without an action goes to
        // showDifferDialog() instead, since a yes would have nothing to run.
        if (!action.isEmpty() && doro::commonShowDialogTypeFrom(kind) == doro::CommonShowDialogType::confirmUnbind) {
            doro::ConfirmUnbindDialogParams params;
            params.icon = QStringLiteral("warning.png");
            params.semanticIdentifier = QStringLiteral("account.unbind.dialog");
            params.messageSemanticIdentifier = QStringLiteral("account.unbind.dialog.message");
            params.cancelSemanticIdentifier = QStringLiteral("account.unbind.cancel");
            params.confirmSemanticIdentifier = QStringLiteral("account.unbind.confirm");
            // Every argument is made before the co_await: temporaries inside it are not safe here.
            QString title = payload.value(QStringLiteral("title")).toString();
            if (title.isEmpty()) title = QStringLiteral("unbind");
            const doro::DialogText message(payload.value(QStringLiteral("message")).toString());
            const doro::DialogText titleText(title);
            // A payload without this entry reads as false, so dismissal by the barrier has to be
            // asked for.
            const bool dismissible = payload.value(QStringLiteral("barrierDismissible")).toBool();
            QPointer<CommonAccountSettingWidget> self(this);
            CommonAccountSettingController* c = controller();
            const std::optional<bool> yes =
                co_await doro::ConfirmUnbindDialog::show(this, message, titleText, params, dismissible);
            if (yes == true && self) co_await c->handleConfirmedAction(action);
            co_return;
        }
        showDifferDialog(payload);
        co_return;
    }
    // Blank text opens nothing: "  " is trimmed to empty and the call ends.
    const QString text = data1.toString().trimmed();
    if (!text.isEmpty()) showKnowDialog(data2.toBool(), text);
}

QCoro::Task<> CommonAccountSettingWidget::confirmDeletion() {
    if (deactivating_) co_return;
    QPointer<CommonAccountSettingWidget> self(this);
    doro::DeleteAccountDialogParams params;
    params.warningInfo = doro::DialogText(QStringLiteral("deactivateDesWarning"));
    params.semanticIdentifier = QStringLiteral("account.deactivate.dialog");
    params.cancelSemanticIdentifier = QStringLiteral("account.deactivate.cancel");
    params.confirmSemanticIdentifier = QStringLiteral("account.deactivate.confirm");
    const std::optional<doro::DialogText> info = doro::DialogText(QStringLiteral("deactivateDescription"));
    const doro::DialogText title(QStringLiteral("deactivateAccount"));
    const std::optional<bool> yes = co_await doro::DeleteAccountDialog::show(this, info, title, params);
    // deleteAccount() tests and sets deactivating_ itself, so a second confirmation given while a
    // deletion runs starts nothing.
    if (yes == true && self) co_await self->deleteAccount();
}

QCoro::Task<> CommonAccountSettingWidget::deleteAccount() {
    if (deactivating_) co_return;
    QPointer<CommonAccountSettingWidget> self(this);
    deactivating_ = true;
    rebuild();
    doro::LoadingOverlay::show();
    // Both services are fetched before the first wait, so the steps after it do not go through the
    // page, which may be gone by then.
    net::UserService& users = controller()->userService();
    LogoutService* logout = services_.logout();
    std::exception_ptr error;
    try {
        const net::UserDeleteResult result = co_await users.userDelete();
        // An unsuccessful result without an exception skips the logout and just ends the busy
        // state.
        if (result.success) {
            if (!logout) throw std::logic_error("No logout service set");
            co_await logout->logout(LogoutReason::deleteAccount, LogoutType::deleteAccount);
        }
    } catch (...) {
        error = std::current_exception();
    }
    doro::LoadingOverlay::hide();
    // The page may be gone or unmounted after the logout, so self is tested before mounted() is
    // called on it; otherwise the flag is left alone.
    if (self && self->mounted()) {
        deactivating_ = false;
        rebuild();
    }
    if (error) std::rethrow_exception(error);
}
