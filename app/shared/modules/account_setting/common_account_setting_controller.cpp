/*
 * Applies the account page's rules and passes the allowed changes to the user service. An unbind
 * runs in two passes: a request method checks what would remain and emits a confirmation dialog
 * carrying the action as text, then handleConfirmedAction parses that text, makes the call and
 * emits a toast. Rename and Google or Apple binding hand their result back to the caller instead
 * of showing it. The checks read the UserModel and the manager's login methods at the moment of
 * the call, so they are only as fresh as the last reload.
 */
#include "shared/modules/account_setting/common_account_setting_controller.h"

#include "shared/common/utils/get_reg_exp.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/services/user_service.h"

#include "kit/async.h"

namespace {

const QString kSuccessToast = QStringLiteral("account.success.toast");
const QString kErrorToast = QStringLiteral("account.error.toast");

}  // namespace

CommonAccountSettingController::CommonAccountSettingController(UserModel& user, net::UserService& users,
                                                               ManagerConfig* config)
    : user_(user), users_(users), managerConfig_(config) {}

// Starts the reload without waiting for it; until the answer arrives the getters below read what
// the UserModel already holds.
void CommonAccountSettingController::init() { kit::spawn(refreshUserInfo(), QStringLiteral("accountRefreshUserInfo")); }

QCoro::Task<> CommonAccountSettingController::refreshUserInfo() { co_await users_.getUserInfo(); }

// Phone and email count as bound when their text is not empty; the other methods have flags of
// their own.
bool CommonAccountSettingController::hasPhone() const { return !user_.mfaMethods.value().phone.isEmpty(); }
bool CommonAccountSettingController::hasEmail() const { return !user_.mfaMethods.value().email.isEmpty(); }
bool CommonAccountSettingController::hasTotp() const { return user_.mfaMethods.value().totp; }
bool CommonAccountSettingController::hasApple() const { return user_.appleBound.value(); }
bool CommonAccountSettingController::hasGoogle() const { return user_.googleBound.value(); }

bool CommonAccountSettingController::managerAllows(int credentialMethod) const {
    // With no configuration loginMethodCount() is 0, so each unbind that goes through
    // canUnbindDirectly() is refused.
    if (!managerConfig_) return false;
    const auto& methods = managerConfig_->loginMethods.value();
    if (!methods) return false;
    for (CredentialMethod m : methods->methods)
        if (int(m) == credentialMethod) return true;
    return false;
}

// A way counts only when it is both allowed and set up. With email and phone bound, a password
// set, and the manager allowing email codes and passwords but not phone codes, the result is 2.
int CommonAccountSettingController::loginMethodCount() const {
    return int(allowsEmailCode() && hasEmail()) + int(allowsPhoneCode() && hasPhone()) +
           int(allowsApple() && hasApple()) + int(allowsGoogle() && hasGoogle()) +
           int(allowsUsernameAndPassword() && user_.hasPassword.value());
}

// Unlike the sign-in count, this one ignores the manager's login methods: a bound phone is a
// factor even where phone codes are not allowed for sign-in.
int CommonAccountSettingController::mfaMethodCount() const {
    return int(hasTotp()) + int(hasPhone()) + int(hasEmail());
}

void CommonAccountSettingController::refuse(const QString& infoKey) {
    emitUiAction(doro::UiActionType::commonShowDialog, doro::CommonShowDialogPayload::warning(infoKey));
}

bool CommonAccountSettingController::canUnbindDirectly() {
    // The count is taken before the removal, so 2 leaves at least one way to sign in, while 1
    // could leave none. It does not depend on which method is about to go.
    if (loginMethodCount() > 1) return true;
    refuse(QStringLiteral("disableUnbindWarning"));
    return false;
}

bool CommonAccountSettingController::canUnbindMfaMethod() {
    // The last factor is protected only while MFA is on; with MFA off even a single factor may be
    // removed.
    if (!user_.mfaEnabled.value() || mfaMethodCount() > 1) return true;
    refuse(QStringLiteral("disableMfaErrorInfo"));
    return false;
}

void CommonAccountSettingController::confirm(const QString& messageKey, CommonAccountSettingDialogAction action) {
    QVariantMap payload = doro::CommonShowDialogPayload::confirmUnbind(messageKey);
    // The action goes along as its text, the same form handleConfirmedAction() parses.
    payload.insert(QStringLiteral("action"), commonAccountSettingDialogActionText(action));
    emitUiAction(doro::UiActionType::commonShowDialog, payload);
}

void CommonAccountSettingController::requestUnbindPhone() {
    // Phone and email serve both as MFA factors and as sign-in ways, so both checks apply. The
    // short circuit means that at most one refusal dialog is shown, the MFA one first.
    if (!canUnbindMfaMethod() || !canUnbindDirectly()) return;
    confirm(QStringLiteral("confirmUnbindPhone"), CommonAccountSettingDialogAction::unbindPhone);
}

void CommonAccountSettingController::requestUnbindEmail() {
    if (!canUnbindMfaMethod() || !canUnbindDirectly()) return;
    confirm(QStringLiteral("confirmUnbindEmail"), CommonAccountSettingDialogAction::unbindEmail);
}

void CommonAccountSettingController::requestUnbindTotp() {
    // TOTP is not among the sign-in ways counted by loginMethodCount(), so removing it needs only
    // the MFA check.
    if (!canUnbindMfaMethod()) return;
    confirm(QStringLiteral("confirmUnbindTotp"), CommonAccountSettingDialogAction::unbindTotp);
}

void CommonAccountSettingController::requestUnbindApple() {
    // Apple and Google are sign-in ways but not MFA factors, so only the sign-in count matters.
    if (!canUnbindDirectly()) return;
    confirm(QStringLiteral("confirmUnbindAppleId"), CommonAccountSettingDialogAction::unbindApple);
}

void CommonAccountSettingController::requestUnbindGoogle() {
    if (!canUnbindDirectly()) return;
    confirm(QStringLiteral("confirmUnbindGoogleId"), CommonAccountSettingDialogAction::unbindGoogle);
}

void CommonAccountSettingController::toast(const QString& key, bool error) {
    emitUiAction(doro::UiActionType::commonShowToast, key, error, error ? kErrorToast : kSuccessToast);
}

QCoro::Task<> CommonAccountSettingController::handleConfirmedAction(QString action) {
    const auto confirmed = commonAccountSettingDialogActionFrom(action);
    // Text that names no action ends here without a call or a toast.
    if (!confirmed) co_return;
    switch (*confirmed) {
        case CommonAccountSettingDialogAction::unbindPhone:
            co_await performUnbindAction(users_.unbindPhone());
            break;
        case CommonAccountSettingDialogAction::unbindEmail:
            co_await performUnbindAction(users_.unbindEmail());
            break;
        case CommonAccountSettingDialogAction::unbindApple:
            co_await performUnbindAction(users_.unbindAppleID());
            break;
        case CommonAccountSettingDialogAction::unbindGoogle:
            co_await performUnbindAction(users_.unbindGoogleID());
            break;
        case CommonAccountSettingDialogAction::unbindTotp:
            co_await performTotpUnbind();
            break;
    }
}

// Takes the running task and not its result, so that the wait, and any exception it rethrows,
// falls inside this try. A false answer and an exception end in the same failure toast.
QCoro::Task<> CommonAccountSettingController::performUnbindAction(QCoro::Task<bool> call) {
    bool ok = false;
    try {
        ok = co_await call;
    } catch (...) {
        ok = false;
    }
    toast(ok ? QStringLiteral("unbindSuccess") : QStringLiteral("unbindFailed"), !ok);
}

// Kept apart from performUnbindAction() because a successful TOTP unbind is followed by a reload
// of the user info, and the toast waits for that reload.
QCoro::Task<> CommonAccountSettingController::performTotpUnbind() {
    bool ok = false;
    try {
        ok = co_await users_.unbindTotp();
        if (ok) co_await users_.getUserInfo();
    } catch (...) {
        ok = false;
    }
    toast(ok ? QStringLiteral("unbindSuccess") : QStringLiteral("unbindFailed"), !ok);
}

QCoro::Task<net::ApiResult<bool>> CommonAccountSettingController::renameUsernameWithResult(QString name) {
    // The checks, the comparison and the request all use the trimmed name, so " anna " is treated
    // as "anna".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !GetRegExp::isUsername(trimmed))
        co_return net::ApiResult<bool>::failure(QStringLiteral("enterCorrectUserName"));
    // An unchanged name succeeds without a request. This stands before the permission check, so
    // confirming the current name works even when renaming is not allowed.
    if (trimmed == user_.userName.value()) co_return net::ApiResult<bool>::success(true);
    if (!user_.allowRename.value()) co_return net::ApiResult<bool>::failure(QStringLiteral("renameFailed"));
    net::ApiResult<bool> result = co_await users_.renameUsernameWithResult(trimmed);
    // Only failures that read as network trouble get the retry text, and they keep their error
    // code. Other failures pass through with the message they came with.
    if (!result.isSuccess && isNetworkRenameError(result.message.value_or(QString())))
        co_return net::ApiResult<bool>::failure(QStringLiteral("networkSlowRetryLater"), std::nullopt,
                                                result.errorCode);
    co_return result;
}

bool CommonAccountSettingController::isNetworkRenameError(const QString& message) {
    // The texts below are lower case and are searched in a lowered copy, so new entries must be
    // lower case too. "14 UNAVAILABLE: no route" matches through "unavailable".
    const QString lower = message.toLower();
    static const QStringList texts{
        QStringLiteral("error connecting"),       QStringLiteral("grpc client is not ready"),
        QStringLiteral("network is unreachable"), QStringLiteral("socketexception"),
        QStringLiteral("deadline exceeded"),      QStringLiteral("unavailable"),
    };
    for (const QString& t : texts)
        if (lower.contains(t)) return true;
    // The classifier sees the message in its original case, and only when none of the fixed texts
    // was found.
    switch (net::GrpcErrorClassifier::classifyText(message)) {
        case net::GrpcErrorClass::NameResolution:
        case net::GrpcErrorClass::TransportGone:
        case net::GrpcErrorClass::Timeout:
        case net::GrpcErrorClass::Reset:
            return true;
        default:
            return false;
    }
}

QCoro::Task<> CommonAccountSettingController::requestToggleMfa(bool enable) { co_await toggleMfa(enable); }

// Nothing is caught here, so an exception from the service reaches whoever awaits the toggle.
QCoro::Task<> CommonAccountSettingController::toggleMfa(bool enable) {
    if (enable) co_await users_.enableMfa();
    else co_await users_.disableMfa();
}

QCoro::Task<net::ApiResult<bool>> CommonAccountSettingController::bindGoogle() {
    co_return co_await users_.bindGoogleIDWithResult();
}

QCoro::Task<net::ApiResult<bool>> CommonAccountSettingController::bindApple() {
    co_return co_await users_.bindAppleIDWithResult();
}
