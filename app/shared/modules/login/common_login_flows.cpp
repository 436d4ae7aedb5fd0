/*
 * Carries out the sign-in flows behind the screen's buttons: sending a code, signing in by code,
 * password, Google or Apple, and moving to the MFA and forgotten-password steps. The request
 * methods wrap their work in a DeferredAction and give it to holdAndRun, so it may start much
 * later than the tap. Once running, a flow opens with flowInit, which supplies the flow token, and
 * ends with flowVerify; a code sign-in spreads this over two taps, so startGetCode must have
 * stored flowToken before loginFetch can verify. Verified answers meet in handleFlowResult, which
 * either finishes the sign-in or shows an MFA step.
 */
#include "shared/modules/login/common_login_controller.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/error_codes.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"
#include "shared/services/error_manager/error_manager.h"

#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>
#include <QScopeGuard>

namespace doro {

namespace {
const QString kCommonLoginFlowsTag = QStringLiteral("CommonLoginController");
// Shared by the toasts sent through toastError, so they all carry the same id.
const QString kErrorToastId = QStringLiteral("login.error.toast");
}  // namespace

// Picks the error wording that fits the shown tab. Username is the fallback, which also covers
// currentTabKey's answer when there is no tab at the index.
AuthErrorChannel CommonLoginController::currentAuthErrorChannel() const {
    const QString tab = currentTabKey();
    if (tab == QLatin1String("phone")) return AuthErrorChannel::phone;
    if (tab == QLatin1String("email")) return AuthErrorChannel::email;
    return AuthErrorChannel::username;
}

// Drops one leading plus from the dial code, so "+86" and "86" both give countryCode "86". The
// number is taken as it comes; trimming is left to the callers.
AuthPhone CommonLoginController::phoneOf(const QString& number) const {
    AuthPhone phone;
    QString dial = dialCode();
    if (dial.startsWith(QLatin1Char('+'))) dial.remove(0, 1);
    phone.countryCode = dial;
    phone.number = number;
    return phone;
}

void CommonLoginController::toastError(const QString& text) {
    emitUiAction(UiActionType::commonShowToast, text, true, kErrorToastId);
}

// ----- code request -----

QCoro::Task<NewLoginActionResult> CommonLoginController::requestVerificationCode(QString account) {
    clearFieldErrors();
    // A tap during a running send or a resend countdown is ignored with an empty result. Without
    // an attached countdown only the sending flag holds repeats back.
    if (isSendingCode() || (countdown && countdown->isCounting())) co_return NewLoginActionResult::empty();
    // Set before the action is held, so a second tap is refused even while the first still waits
    // for the agreement or the connection.
    isSendingCode = true;
    DeferredAction send;
    QPointer<CommonLoginController> self(this);
    const QString trimmed = account.trimmed();
    // The captures live in the closure, not in the coroutine frame, so the stored function must
    // stay alive until its task has finished. The QPointer turns null if the controller is
    // destroyed before the action runs.
    send.action = [self, trimmed]() -> QCoro::Task<NewLoginActionResult> {
        if (!self) co_return NewLoginActionResult::empty();
        const std::optional<QString> text = co_await self->startGetCode(trimmed);
        // No text means there is no error to show: the code was sent, or the controller went away
        // meanwhile.
        if (!text) co_return NewLoginActionResult::empty();
        co_return NewLoginActionResult::error(text);
    };
    send.needsConnection = true;
    send.reloadPageDataFirst = !config_.connectOnOpen;
    send.loadingTarget = DeferredLoadingTarget::code;
    auto run = holdAndRun(std::move(send));
    co_return co_await std::move(run);
}

// Opens a flow, then asks the service to send the code for it. Returns the error text, or none
// when the code went out or the controller was destroyed during a call.
QCoro::Task<std::optional<QString>> CommonLoginController::startGetCode(QString account) {
    QPointer<CommonLoginController> self(this);
    isSendingCode = true;
    const bool isPhone = currentTabKey() == QLatin1String("phone");
    const bool isEmail = currentTabKey() == QLatin1String("email");
    // Tab, channel and method are read before the first wait, so a tab change during the calls
    // cannot alter what is sent or how its errors are worded.
    const AuthErrorChannel channel = currentAuthErrorChannel();
    const CredentialMethod method = isPhone   ? CredentialMethod::phoneCode
                                    : isEmail ? CredentialMethod::emailCode
                                              : CredentialMethod::usernamePassword;
    std::optional<AuthPhone> phone;
    std::optional<QString> email;
    if (isPhone) phone = phoneOf(account);
    else email = account;

    std::optional<QString> text;
    const auto init = co_await services_.login->flowInit(method, std::nullopt, phone, email);
    // The controller may be destroyed during any wait. This check has to follow each co_await
    // before a member is touched again.
    if (!self) co_return std::nullopt;
    if (!init.isSuccess) {
        text = AuthErrorMessage::message(init.errorCode, AuthErrorAction::send, init.message, channel);
    } else {
        // An answer without a token leaves the stored one in place, and the challenge below uses
        // whatever flowToken then holds.
        if (init.data && !init.data->flowToken.isEmpty()) flowToken = init.data->flowToken;
        const auto challenge = co_await services_.login->flowChallenge(flowToken);
        if (!self) co_return std::nullopt;
        if (!challenge.isSuccess) {
            text = AuthErrorMessage::message(challenge.errorCode, AuthErrorAction::send, challenge.message, channel);
        } else {
            const AuthFlowChallenge result = challenge.data.value_or(AuthFlowChallenge());
            // A call that succeeded can still carry a refusal. A text here is treated like a
            // failed call: no countdown starts and the account error stays.
            text = services_.login->interpretLoginChallengeResult(result, isPhone);
            if (!text) {
                // The same wait feeds the countdown and the notice, so the two cannot disagree.
                // The notice is optional and is shown only when the service returns one.
                const int wait = net::LoginService::resendWaitFromChallenge(result);
                if (countdown) countdown->startCountdown(wait);
                if (const auto notice = services_.login->longWaitCodeSentMessage(wait))
                    emitUiAction(UiActionType::commonShowToast, *notice);
                if (errorManager) errorManager->clearError(QStringLiteral("account"));
            }
        }
    }
    // Success and both kinds of failure meet here, which lets the user try again. The early
    // returns above skip it because the controller no longer exists.
    isSendingCode = false;
    co_return text;
}

// ----- code and password sign-in -----

QCoro::Task<NewLoginActionResult> CommonLoginController::holdLoginAttempt(LoginAttempt attempt) {
    // Shared by the tab sign-in and the plain username sign-in. The attempt receives the
    // controller as an argument when it runs, so it need not capture a pointer that could dangle
    // while the action is held.
    clearFieldErrors();
    // Raised before the gate so the screen shows progress during the connection too. The attempt
    // lowers it again when it ends.
    isLoginLoading = true;
    DeferredAction login;
    QPointer<CommonLoginController> self(this);
    login.action = [self, attempt = std::move(attempt)]() -> QCoro::Task<NewLoginActionResult> {
        if (!self) co_return NewLoginActionResult::empty();
        auto started = attempt(*self);
        const LoginAttemptResult result = co_await std::move(started);
        // Success needs no result of its own, as the attempt has already navigated or changed the
        // step. A failure may come without a message when showLoginFailure has already reported it
        // by toast.
        if (result.success) co_return NewLoginActionResult::empty();
        co_return NewLoginActionResult::error(result.message);
    };
    login.needsConnection = true;
    login.reloadPageDataFirst = !config_.connectOnOpen;
    login.loadingTarget = DeferredLoadingTarget::login;
    auto run = holdAndRun(std::move(login));
    co_return co_await std::move(run);
}

// Trims both values and hands them over by value, since the attempt can run after this call's own
// arguments have changed hands. requestUsernameLogin, by contrast, passes its values as typed.
QCoro::Task<NewLoginActionResult> CommonLoginController::requestLogin(QString account, QString secret) {
    auto run = holdLoginAttempt(
        [a = account.trimmed(), s = secret.trimmed()](CommonLoginController& c) { return c.loginFetch(a, s); });
    co_return co_await std::move(run);
}

// Signs in with whatever tab and mode are shown at the start. Code mode verifies against the flow
// opened by startGetCode, while password mode opens a new flow first. The pending fields are
// filled before any call, ready for the snapshot taken after a success.
QCoro::Task<LoginAttemptResult> CommonLoginController::loginFetch(QString account, QString secret) {
    QPointer<CommonLoginController> self(this);
    isLoginLoading = true;
    const QString tab = currentTabKey();
    const AuthErrorChannel channel = currentAuthErrorChannel();
    const bool code = isCodeLogin();
    std::optional<AuthPhone> phone;
    std::optional<QString> email, username;
    if (tab == QLatin1String("phone")) {
        pendingLoginMethod = QStringLiteral("phone");
        // phoneOf removes the plus and it is put back here, so the stored form is the same whether
        // or not the dial code had one: "+1" with account "5550100" gives "+1 5550100".
        pendingLoginAccount = QStringLiteral("+") + phoneOf(account).countryCode + QStringLiteral(" ") + account;
        pendingAccountType = code ? QString() : QStringLiteral("password");
        pendingDialCode = phoneOf(account).countryCode;
        pendingIsoCode = isoCode;
        phone = phoneOf(account);
    } else if (tab == QLatin1String("email")) {
        pendingLoginMethod = QStringLiteral("email");
        pendingLoginAccount = account;
        pendingAccountType = code ? QString() : QStringLiteral("password");
        // Emptied so that the dial code and country of an earlier phone attempt are not kept with
        // this account.
        pendingDialCode.clear();
        pendingIsoCode.clear();
        email = account;
    } else {
        pendingLoginMethod = QStringLiteral("username");
        pendingLoginAccount = account;
        pendingAccountType.clear();
        pendingDialCode.clear();
        pendingIsoCode.clear();
        username = account;
    }

    // Selects the error wording; the code branch below changes it to verify.
    AuthErrorAction action = AuthErrorAction::loginPassword;
    net::ApiResult<AuthFlowResult> verified;
    if (code) {
        // Without a token there is no flow to check the code against, for example after a fatal
        // error cleared it. The screen leaves the code input and the user must request a new code;
        // the service is not called.
        if (flowToken.isEmpty()) {
            isLoginLoading = false;
            emitUiAction(UiActionType::loginExitCodeInput);
            co_return LoginAttemptResult{false, kit::tr(QStringLiteral("flowExpired"))};
        }
        action = AuthErrorAction::verify;
        // The argument position tells the service what the secret is: third for a code, second for
        // a password as in the other branch.
        verified = co_await services_.login->flowVerify(flowToken, std::nullopt, secret);
        if (!self) co_return LoginAttemptResult{};
    } else {
        const CredentialMethod method = tab == QLatin1String("phone")   ? CredentialMethod::phonePassword
                                        : tab == QLatin1String("email") ? CredentialMethod::emailPassword
                                                                        : CredentialMethod::usernamePassword;
        const auto init = co_await services_.login->flowInit(method, username, phone, email);
        if (!self) co_return LoginAttemptResult{};
        if (!init.isSuccess) {
            const auto text = showLoginFailure(init.message.value_or(QString()), init.errorCode, action, channel);
            isLoginLoading = false;
            co_return LoginAttemptResult{false, text};
        }
        if (init.data && !init.data->flowToken.isEmpty()) flowToken = init.data->flowToken;
        verified = co_await services_.login->flowVerify(flowToken, secret);
        if (!self) co_return LoginAttemptResult{};
    }
    // A successful answer may lead to an MFA step instead of the home page. The attempt still
    // counts as a success then, and loginStep tells the screen where to go.
    const auto text = co_await onVerifyResult(verified.isSuccess, verified.data, verified.message, verified.errorCode,
                                              action, channel);
    // Handling the answer can itself wait for the user fetch, so the controller has to be checked
    // once more.
    if (!self) co_return LoginAttemptResult{};
    isLoginLoading = false;
    co_return LoginAttemptResult{verified.isSuccess, text};
}

QCoro::Task<NewLoginActionResult> CommonLoginController::requestUsernameLogin(QString username, QString password) {
    auto run = holdLoginAttempt(
        [username, password](CommonLoginController& c) { return c.loginWithUsernamePwd(username, password); });
    co_return co_await std::move(run);
}

// The username and password path that does not depend on the shown tab: method and error channel
// are fixed. It also switches the screen's mode to password.
QCoro::Task<LoginAttemptResult> CommonLoginController::loginWithUsernamePwd(QString username, QString password) {
    QPointer<CommonLoginController> self(this);
    isLoginLoading = true;
    isCodeLogin = false;
    pendingLoginMethod = QStringLiteral("username");
    pendingLoginAccount = username;
    pendingAccountType.clear();
    const auto init = co_await services_.login->flowInit(CredentialMethod::usernamePassword, username);
    if (!self) co_return LoginAttemptResult{};
    if (!init.isSuccess) {
        const auto text = showLoginFailure(init.message.value_or(QString()), init.errorCode,
                                           AuthErrorAction::loginPassword, AuthErrorChannel::username);
        isLoginLoading = false;
        co_return LoginAttemptResult{false, text};
    }
    if (init.data && !init.data->flowToken.isEmpty()) flowToken = init.data->flowToken;
    const auto verified = co_await services_.login->flowVerify(flowToken, password);
    if (!self) co_return LoginAttemptResult{};
    const auto text = co_await onVerifyResult(verified.isSuccess, verified.data, verified.message, verified.errorCode,
                                              AuthErrorAction::loginPassword, AuthErrorChannel::username);
    if (!self) co_return LoginAttemptResult{};
    isLoginLoading = false;
    co_return LoginAttemptResult{verified.isSuccess, text};
}

// ----- results -----

QCoro::Task<std::optional<QString>> CommonLoginController::onVerifyResult(
    bool success, std::optional<AuthFlowResult> data, std::optional<QString> message, std::optional<QString> errorCode,
    AuthErrorAction action, AuthErrorChannel channel) {
    // An answer with flow data is handled completely by handleFlowResult, so no text goes back.
    // Anything else is turned into an error text.
    if (success && data) {
        co_await handleFlowResult(*data);
        co_return std::nullopt;
    }
    co_return showLoginFailure(message.value_or(QString()), errorCode, action, channel);
}

// Sorts failures into two kinds. A flow-fatal code ends the flow, returns to the login step and
// reports by toast, giving back none so the caller does not show it twice. Any other code leaves
// the flow as it is and gives back the text to show.
std::optional<QString> CommonLoginController::showLoginFailure(const QString& message,
                                                               const std::optional<QString>& errorCode,
                                                               AuthErrorAction action, AuthErrorChannel channel) {
    if (net::ErrorCodes::isFlowFatal(errorCode.value_or(QString()))) {
        // Cleared so that the next code attempt reaches the expired branch in loginFetch instead
        // of verifying against a dead flow.
        flowToken.clear();
        mfaFlowResult.reset();
        loginStep = LoginStep::login;
        clearFieldErrors();
        emitUiAction(UiActionType::loginExitCodeInput);
        toastError(AuthErrorMessage::flowFatalMessage(errorCode, language()));
        return std::nullopt;
    }
    const QString text = AuthErrorMessage::message(errorCode, action, message, channel);
    // Matched against the raw message and case-sensitive, so a reworded or translated message gets
    // no toast. The toast comes in addition to the returned text.
    if (message.contains(QLatin1String("Deadline exceeded")) ||
        message.contains(QLatin1String("Network is unreachable")))
        toastError(kit::tr(QStringLiteral("deadlineExceeded")));
    return text;
}

// Turns a flow state into the next step. The MFA states keep the token and store the result,
// because the flow goes on there; states not listed change nothing beyond the token.
QCoro::Task<> CommonLoginController::handleFlowResult(AuthFlowResult result) {
    if (!result.flowToken.isEmpty()) flowToken = result.flowToken;
    switch (result.state) {
        case LoginFlowState::authenticated:
            // The flow is finished, so its token is dropped before the wait below and cannot be
            // reused by a new attempt in the meantime.
            flowToken.clear();
            co_await handleProcessLoginSuccessTokens(result.tokens.accessToken, result.tokens.refreshToken);
            break;
        case LoginFlowState::mfaVerify:
            mfaFlowResult = result;
            loginStep = LoginStep::mfaVerify;
            break;
        case LoginFlowState::mfaSetup:
            mfaFlowResult = result;
            loginStep = LoginStep::mfaSetup;
            break;
        default:
            break;
    }
}

// Finishes a sign-in: stores the tokens, saves the snapshot, fetches the user where needed, then
// goes home if the session is still the same one.
QCoro::Task<> CommonLoginController::handleProcessLoginSuccessTokens(QString accessToken, QString refreshToken) {
    QPointer<CommonLoginController> self(this);
    services_.model->updateToken(accessToken, refreshToken, true);
    agreedInProcess = false;
    // Done before the first wait, while the pending fields still describe this sign-in; another
    // attempt could overwrite them during the user fetch.
    _persistLastLoginSnapshot();
    // Remembered to notice a switch to another manager during the fetch.
    const QString address = services_.manager->address();
    const bool fetchUser = pendingLoginMethod == QLatin1String("apple") || methodOn(QStringLiteral("passkey"));
    if (fetchUser && services_.user) {
        // A failed fetch is logged and does not undo the sign-in; the session checks below still
        // decide whether to go home.
        try {
            co_await services_.user->getUserInfo();
        } catch (const std::exception& e) {
            kit::logWarning(kCommonLoginFlowsTag,
                            QStringLiteral("getUserInfo after sign-in failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
    }
    // The fetch gives other code time to run. If the address went from A to B, or the access token
    // was emptied, the tokens stored above no longer describe the current session, and going home
    // would leave the login screen without a valid one.
    const bool managerChanged = services_.manager->address() != address;
    const bool sessionCleared = UserLoginStorage::getAccessToken().isEmpty();
    if (managerChanged || sessionCleared) {
        kit::logInfo(kCommonLoginFlowsTag,
                     QStringLiteral("Login navigate home skipped: session changed during getUserInfo managerChanged=") +
                         (managerChanged ? QStringLiteral("true") : QStringLiteral("false")) +
                         QStringLiteral(" sessionCleared=") +
                         (sessionCleared ? QStringLiteral("true") : QStringLiteral("false")));
        co_return;
    }
    emitUiAction(UiActionType::commonNavigate, QStringLiteral("/home"));
}

// Sends the MFA answer through the same state switch, so it can finish the sign-in or lead to a
// further MFA step.
QCoro::Task<> CommonLoginController::onMfaResult(AuthFlowResult result) { co_await handleFlowResult(result); }

// Abandons the flow and returns to the login step. A plain cancel is silent; a toast appears only
// when an error code is given.
void CommonLoginController::onMfaCancel(std::optional<QString> errorCode) {
    flowToken.clear();
    mfaFlowResult.reset();
    loginStep = LoginStep::login;
    if (errorCode) toastError(AuthErrorMessage::flowFatalMessage(errorCode, language()));
}

QCoro::Task<NewLoginActionResult> CommonLoginController::requestForgotPassword(
    std::optional<ForgotPasswordPrefillData> prefill) {
    DeferredAction open;
    QPointer<CommonLoginController> self(this);
    open.action = [self, prefill]() -> QCoro::Task<NewLoginActionResult> {
        if (self) {
            // Set before the step, so the prefill is in place when the change of step reaches the
            // screen. Both happen inside the action, so the page does not open before the gate and
            // the connection are passed.
            self->forgotPasswordPrefill = prefill;
            self->loginStep = LoginStep::forgotPassword;
        }
        co_return NewLoginActionResult::empty();
    };
    open.needsConnection = true;
    // Reloads whatever connectOnOpen says, unlike the code and login requests.
    open.reloadPageDataFirst = true;
    open.globalLoading = true;
    auto run = holdAndRun(std::move(open));
    co_return co_await std::move(run);
}

// ----- Google and Apple -----

QCoro::Task<NewLoginActionResult> CommonLoginController::googleLogin() {
    if (externalSignInInProgress) co_return NewLoginActionResult::empty();
    DeferredAction google;
    QPointer<CommonLoginController> self(this);
    google.action = [self]() -> QCoro::Task<NewLoginActionResult> {
        if (!self) co_return NewLoginActionResult::empty();
        // Checked again because the action may have been held for a while, and an Apple sign-in
        // could have started since the tap.
        if (self->externalSignInInProgress) {
            kit::logWarning(kCommonLoginFlowsTag,
                            QStringLiteral("googleLogin ignored because third-party auth is already in progress"));
            co_return NewLoginActionResult::empty();
        }
        // Raised when the action runs and not when it is held, so an action waiting for the
        // agreement does not block the other provider.
        self->externalSignInInProgress = true;
        // This copy lives in the coroutine frame, whereas the capture belongs to the closure. The
        // code after the waits relies on the copy.
        QPointer<CommonLoginController> owner = self;
        // Runs on every way out, exceptions included, and after the verification too. Dropping the
        // completer makes the next sign-in start a fresh wait instead of joining this finished
        // one.
        const auto done = qScopeGuard([owner] {
            if (!owner) return;
            owner->externalSignInInProgress = false;
            owner->googleIdTokenCompleter_.reset();
            owner->googleRequestIds_.clear();
        });
        kit::logInfo(kCommonLoginFlowsTag, QStringLiteral("request google idToken, platform=windows"));
        const std::optional<QString> token = co_await owner->requestGoogleIdToken();
        if (!owner) co_return NewLoginActionResult::empty();
        if (token && !token->isEmpty()) {
            kit::logInfo(kCommonLoginFlowsTag, QStringLiteral("google idToken received, length=%1").arg(token->size()));
            co_await owner->loginWithGoogleIdToken(*token, owner->googleEmail_);
        } else {
            kit::logWarning(kCommonLoginFlowsTag, QStringLiteral("google idToken is empty, platform=windows"));
        }
        co_return NewLoginActionResult::empty();
    };
    // needsConnection is left off here: the connection is made in loginWithGoogleIdToken, once the
    // token has arrived.
    auto run = holdAndRun(std::move(google));
    co_return co_await std::move(run);
}

// Asks the screen for a token and waits for completeGoogleIdToken. If a wait already exists, the
// caller joins it and no second request is sent.
QCoro::Task<std::optional<QString>> CommonLoginController::requestGoogleIdToken() {
    if (!googleIdTokenCompleter_) {
        googleIdTokenCompleter_ = kit::Completer<std::optional<QString>>();
        googleEmail_.reset();
        googleRequestIds_.clear();
        ++googleRequestCounter_;
        // The completer and the id must be in place before the emit; an answer given at once would
        // otherwise be ignored as unknown.
        googleRequestIds_.insert(googleRequestCounter_);
        emitUiAction(UiActionType::loginRequestGoogleSignIn, googleRequestCounter_);
    }
    // A copy is awaited because the member can be reset while this waits. It relies on copies
    // sharing one state, since the answer is given through the member.
    const kit::Completer<std::optional<QString>> wait = *googleIdTokenCompleter_;
    co_return co_await wait;
}

// Accepts an answer only for an id still awaited: with request 3 open, a late answer for 2 is
// logged and dropped. Answers after completion are ignored as well.
void CommonLoginController::completeGoogleIdToken(int requestId, std::optional<QString> idToken,
                                                  std::optional<QString> email) {
    if (!googleIdTokenCompleter_ || googleIdTokenCompleter_->isCompleted()) return;
    if (!googleRequestIds_.contains(requestId)) {
        kit::logDebug(QStringLiteral("NewLoginGoogle"),
                      QStringLiteral("ignore stale google callback, requestId=%1").arg(requestId));
        return;
    }
    // Stored before the wait is completed, because googleLogin reads it as soon as it resumes.
    if (email && !email->isEmpty()) googleEmail_ = email;
    if (idToken && !idToken->isEmpty()) {
        googleRequestIds_.clear();
        googleIdTokenCompleter_->complete(std::move(idToken));
        return;
    }
    // An empty answer ends the wait only when no other request of it is pending.
    googleRequestIds_.remove(requestId);
    if (googleRequestIds_.isEmpty()) googleIdTokenCompleter_->complete(std::nullopt);
}

// Records the account for the snapshot, with "Google" standing in when no email came, then
// verifies the token once connected. Exceptions end here in the log and do not reach the caller.
QCoro::Task<> CommonLoginController::loginWithGoogleIdToken(QString token, std::optional<QString> email) {
    pendingLoginMethod = QStringLiteral("google");
    pendingLoginAccount = email && !email->isEmpty() ? *email : QStringLiteral("Google");
    pendingAccountType.clear();
    QPointer<CommonLoginController> self(this);
    try {
        std::function<QCoro::Task<>()> step = [self, token]() -> QCoro::Task<> {
            if (self) co_await self->thirdPartyVerify(CredentialMethod::google, token);
        };
        auto connected = ensureConnectedThen(std::move(step));
        co_await std::move(connected);
    } catch (const std::exception& e) {
        kit::logError(kCommonLoginFlowsTag, QStringLiteral("google sign-in failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<NewLoginActionResult> CommonLoginController::appleLogin() {
    kit::logInfo(kCommonLoginFlowsTag, QStringLiteral("new appleLogin...."));
    DeferredAction apple;
    QPointer<CommonLoginController> self(this);
    apple.action = [self]() -> QCoro::Task<NewLoginActionResult> {
        // The tap itself is not filtered as in googleLogin; a sign-in already in progress is
        // noticed here, when the action runs.
        if (!self || self->externalSignInInProgress) co_return NewLoginActionResult::empty();
        self->externalSignInInProgress = true;
        QPointer<CommonLoginController> owner = self;
        const auto done = qScopeGuard([owner] {
            if (owner) owner->externalSignInInProgress = false;
        });
        const std::optional<QString> token = co_await owner->requestAppleIdentityToken();
        if (owner && token && !token->isEmpty()) co_await owner->loginWithAppleIdentityToken(*token);
        co_return NewLoginActionResult::empty();
    };
    auto run = holdAndRun(std::move(apple));
    co_return co_await std::move(run);
}

// The newest request wins. If request 1 is waiting when 2 starts, 1 is answered with none so its
// coroutine can end, and 2 becomes the active id.
QCoro::Task<std::optional<QString>> CommonLoginController::requestAppleIdentityToken() {
    // The member is emptied before the old wait is completed, so code resumed by that answer does
    // not find the old completer.
    if (auto older = std::exchange(appleIdentityTokenCompleter_, std::nullopt)) older->complete(std::nullopt);
    kit::Completer<std::optional<QString>> wait;
    appleIdentityTokenCompleter_ = wait;
    const int id = ++appleRequestCounter_;
    activeAppleRequestId_ = id;
    emitUiAction(UiActionType::loginShowCancelableLoading, true, QStringLiteral("apple"), id);
    emitUiAction(UiActionType::loginRequestAppleSignIn, id);
    QPointer<CommonLoginController> self(this);
    // Ends the wait on every way out, so the cancelable loading is not left on the screen after an
    // exception.
    const auto end = qScopeGuard([self, id] {
        if (self) self->endAppleWait(id);
    });
    co_return co_await wait;
}

void CommonLoginController::endAppleWait(int id) {
    // Sent even when a newer request has taken over; the id tells the screen which loading to
    // hide.
    emitUiAction(UiActionType::loginShowCancelableLoading, false, QVariant(), id);
    // A newer request replaced both the id and the wait; only this request's own are dropped.
    if (activeAppleRequestId_ == id) {
        activeAppleRequestId_.reset();
        appleIdentityTokenCompleter_.reset();
    }
}

// With no active request the comparison is unequal for any id, so answers after the end of a wait
// are dropped too. A none or empty token is passed on, and appleLogin then stops without
// verifying.
void CommonLoginController::completeAppleIdentityToken(int requestId, std::optional<QString> identityToken) {
    if (activeAppleRequestId_ != requestId) {
        kit::logDebug(
            QStringLiteral("WebAppleLogin"),
            QStringLiteral("ignore stale apple callback, requestId=%1, active=%2")
                .arg(requestId)
                .arg(activeAppleRequestId_ ? QString::number(*activeAppleRequestId_) : QStringLiteral("null")));
        return;
    }
    if (!appleIdentityTokenCompleter_) return;
    appleIdentityTokenCompleter_->complete(std::move(identityToken));
}

QCoro::Task<> CommonLoginController::loginWithAppleIdentityToken(QString token) {
    // This value also decides later steps: handleProcessLoginSuccessTokens fetches the user after
    // an Apple sign-in.
    pendingLoginMethod = QStringLiteral("apple");
    pendingLoginAccount.clear();
    pendingAccountType.clear();
    QPointer<CommonLoginController> self(this);
    try {
        std::function<QCoro::Task<>()> step = [self, token]() -> QCoro::Task<> {
            if (self) co_await self->thirdPartyVerify(CredentialMethod::apple, token);
        };
        auto connected = ensureConnectedThen(std::move(step));
        co_await std::move(connected);
    } catch (const std::exception& e) {
        kit::logError(kCommonLoginFlowsTag, QStringLiteral("apple sign-in failed: ") + QString::fromUtf8(e.what()));
    }
}

// Opens a flow with the method alone and then verifies it with the provider's token. It expects a
// working connection, which its callers get through ensureConnectedThen.
QCoro::Task<> CommonLoginController::thirdPartyVerify(CredentialMethod method, QString token) {
    QPointer<CommonLoginController> self(this);
    const auto init = co_await services_.login->flowInit(method);
    if (!self) co_return;
    if (!init.isSuccess) {
        showLoginFailure(init.message.value_or(QString()), init.errorCode, AuthErrorAction::verify,
                         AuthErrorChannel::unknown);
        co_return;
    }
    if (init.data && !init.data->flowToken.isEmpty()) flowToken = init.data->flowToken;
    std::optional<QString> apple, google;
    // Anything but Apple is sent as a Google token, so a further provider needs its own branch
    // here.
    if (method == CredentialMethod::apple) apple = token;
    else google = token;
    const auto verified = co_await services_.login->flowVerify(flowToken, std::nullopt, std::nullopt, apple, google);
    if (!self) co_return;
    co_await onVerifyResult(verified.isSuccess, verified.data, verified.message, verified.errorCode,
                            AuthErrorAction::verify, AuthErrorChannel::unknown);
}

// ----- passkey -----

QCoro::Task<NewLoginActionResult> CommonLoginController::passkeyLogin(bool strictAccountMatch) {
    // Unlike the Google and Apple flag, this one is raised before the action is held, so repeated
    // taps are ignored from the first tap until the held run returns.
    if (passkeyInProgress) co_return NewLoginActionResult::empty();
    passkeyInProgress = true;
    isPasskeyLoading = true;
    DeferredAction passkey;
    QPointer<CommonLoginController> self(this);
    passkey.action = [self, strictAccountMatch]() -> QCoro::Task<NewLoginActionResult> {
        // Passkey sign-in is switched off in this client: nothing is asked of the manager.
        kit::logInfo(kCommonLoginFlowsTag, QStringLiteral("Passkey login is disabled"));
        if (self && strictAccountMatch) self->emitUiAction(UiActionType::commonSetState);
        co_return NewLoginActionResult::empty();
    };
    passkey.needsConnection = true;
    // With connectOnOpen the page data is reloaded only when the configuration holds no login
    // methods yet; without it, the reload is done each time.
    passkey.reloadPageDataFirst = config_.connectOnOpen ? !services_.config->loginMethods().has_value() : true;
    passkey.loadingTarget = DeferredLoadingTarget::passkey;
    NewLoginActionResult result;
    try {
        auto run = holdAndRun(std::move(passkey));
        result = co_await std::move(run);
    } catch (const std::exception& e) {
        // The exception stops here, and the default-constructed result is returned.
        kit::logError(kCommonLoginFlowsTag, QStringLiteral("passkeyLogin failed: ") + QString::fromUtf8(e.what()));
    }
    // The controller may be gone after the wait, so its flags are touched only if it still exists.
    if (self) {
        isPasskeyLoading = false;
        passkeyInProgress = false;
    }
    co_return result;
}

}  // namespace doro
