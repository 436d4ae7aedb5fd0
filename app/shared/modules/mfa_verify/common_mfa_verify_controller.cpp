/*
 * Runs the second factor of a sign-in: a send asks the login service for a challenge, a submit has
 * the code verified, and the outcome leaves through the result or cancel callback. The current tab
 * selects the factor, which decides the channel, the countdown and whether a code must have been
 * sent first. Both coroutines recheck after each await that the controller still exists, since it
 * can go away meanwhile. Code errors go to the error manager, and failed requests become toasts
 * unless they end the flow.
 */
#include "shared/modules/mfa_verify/common_mfa_verify_controller.h"

#include "shared/common/auth/auth_error_message.h"
#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/net/error_codes.h"
#include "shared/net/services/login_service.h"

#include "kit/translations.h"

#include <QPointer>

namespace doro {

namespace {
// The widget listens to the error manager under this same key.
const QString kCode = QStringLiteral("code");
const QString kToastId = QStringLiteral("mfa.verify.error.toast");
}  // namespace

CommonMfaVerifyController::CommonMfaVerifyController(net::LoginService& login, QString token,
                                                     const AuthFlowResult& flowResult, MfaResultCallback onResult,
                                                     MfaCancelCallback onCancel)
    : flowToken(std::move(token)),
      factors(buildFactors(flowResult)),
      login_(login),
      onResult_(std::move(onResult)),
      onCancel_(std::move(onCancel)) {}

CommonMfaVerifyController::~CommonMfaVerifyController() = default;

QList<MfaVerifyFactor> CommonMfaVerifyController::buildFactors(const AuthFlowResult& result) {
    QList<MfaVerifyFactor> out;
    for (const MfaMethodInfo& info : result.mfaMethods) {
        if (info.method != MfaMethod::unspecified) out.append(info);
    }
    return MfaMethodOrder::sorted<MfaVerifyFactor>(out, [](const MfaVerifyFactor& f) { return f.method; });
}

std::optional<MfaVerifyFactor> CommonMfaVerifyController::currentFactor() const {
    if (factors.isEmpty()) return std::nullopt;
    return factors.at(std::clamp(tabIndex(), 0, int(factors.size()) - 1));
}

bool CommonMfaVerifyController::currentIsTotp() const {
    const auto f = currentFactor();
    return f && f->method == MfaMethod::totp;
}

bool CommonMfaVerifyController::currentCodeSent() const {
    const auto f = currentFactor();
    return f && codeSent().value(int(f->method), false);
}

// Each method keeps its own countdown, so switching tabs neither stops nor shares one. The map
// holds pointers, so a returned reference stays valid as long as the controller lives.
CountDownTimerManager& CommonMfaVerifyController::countdownFor(MfaMethod method) {
    auto& slot = countdowns_[int(method)];
    if (!slot) slot = std::make_unique<CountDownTimerManager>();
    return *slot;
}

CountDownTimerManager& CommonMfaVerifyController::currentCountdown() {
    const auto f = currentFactor();
    return countdownFor(f ? f->method : MfaMethod::unspecified);
}

// An index out of range or equal to the current one changes nothing, errors included.
void CommonMfaVerifyController::changeTab(int index) {
    if (index < 0 || index >= factors.size() || index == tabIndex()) return;
    tabIndex = index;
    errorManager.clearAll();
}

QCoro::Task<> CommonMfaVerifyController::sendCode() {
    const auto factor = currentFactor();
    if (!factor || factor->method == MfaMethod::totp) co_return;
    CountDownTimerManager& countdown = countdownFor(factor->method);
    // isSendingCode covers all tabs, so one request runs at a time, while the countdown blocks
    // only its own method.
    if (isSendingCode() || countdown.isCounting()) co_return;
    errorManager.clearAll();
    isSendingCode = true;
    QPointer<CommonMfaVerifyController> self(this);
    auto call = login_.flowChallenge(flowToken, factor->method);
    const auto result = co_await std::move(call);
    if (!self) co_return;
    isSendingCode = false;
    const AuthErrorChannel channel = AuthErrorMessage::channelFromMfaMethod(factor->method);
    if (!result.isSuccess) {
        errorToast(AuthErrorMessage::message(result.errorCode, AuthErrorAction::send, result.message, channel));
        co_return;
    }
    const bool sms = factor->method == MfaMethod::sms;
    // A successful reply can still hold a refusal; then the code isn't marked as sent and no
    // countdown starts.
    if (const auto refusal = login_.interpretLoginChallengeResult(*result.data, sms)) {
        errorToast(*refusal);
        co_return;
    }
    // factor was copied before the await, so a tab switch during the request can't mark the wrong
    // method.
    codeSent.update([&](QMap<int, bool>& m) { m.insert(int(factor->method), true); });
    const int wait = net::LoginService::resendWaitFromChallenge(*result.data);
    countdown.startCountdown(wait);
    if (const auto notice = login_.longWaitCodeSentMessage(wait)) emitUiAction(UiActionType::commonShowToast, *notice);
}

// Takes the code by value because the coroutine can outlive the caller's string.
QCoro::Task<> CommonMfaVerifyController::submit(QString code) {
    const auto factor = currentFactor();
    if (!factor || isSubmitting()) co_return;
    if (code.size() != 6) {
        setCodeError(QStringLiteral("enterCode"));
        co_return;
    }
    // SMS and e-mail codes need a send first; TOTP codes are made on the user's device.
    if (factor->method != MfaMethod::totp && !codeSent().value(int(factor->method), false)) {
        setCodeError(QStringLiteral("sendCodeBeforeVerify"));
        co_return;
    }
    errorManager.clearAll();
    isSubmitting = true;
    emitUiAction(UiActionType::commonLoading, true);
    QPointer<CommonMfaVerifyController> self(this);
    if (factor->method == MfaMethod::totp) {
        // The manager wants a challenge before a TOTP code; its answer carries nothing for us.
        auto challenge = login_.flowChallenge(flowToken, MfaMethod::totp);
        co_await std::move(challenge);
        if (!self) co_return;
    }
    auto verify = login_.flowMfaVerify(code, flowToken);
    const auto result = co_await std::move(verify);
    if (!self) co_return;
    // Loading and the busy flag are reset before any callback, because a receiver may dispose the
    // controller.
    emitUiAction(UiActionType::commonLoading, false);
    isSubmitting = false;
    if (result.isSuccess) {
        // The receiver may dispose this controller.
        MfaResultCallback onResult = onResult_;
        if (onResult) onResult(*result.data);
        co_return;
    }
    // A flow-fatal code ends the flow through the cancel callback; after other errors the user can
    // submit again.
    if (result.errorCode && net::ErrorCodes::isFlowFatal(*result.errorCode)) {
        abortFlow(result.errorCode);
        co_return;
    }
    errorToast(AuthErrorMessage::message(result.errorCode, AuthErrorAction::verify, result.message,
                                         AuthErrorMessage::channelFromMfaMethod(factor->method)));
}

void CommonMfaVerifyController::cancel() {
    MfaCancelCallback onCancel = onCancel_;
    if (onCancel) onCancel(std::nullopt);
}

void CommonMfaVerifyController::close() {
    for (auto& [method, countdown] : countdowns_) countdown->dispose();
}

// tr has already resolved the text, so both language entries get the same one.
void CommonMfaVerifyController::setCodeError(const QString& key) {
    const QString text = kit::tr(key);
    errorManager.setError(kCode, {{QStringLiteral("zh"), text}, {QStringLiteral("en"), text}});
}

// The local copy keeps the callback alive if the receiver destroys this controller.
void CommonMfaVerifyController::abortFlow(const std::optional<QString>& code) {
    errorManager.clearAll();
    MfaCancelCallback onCancel = onCancel_;
    if (onCancel) onCancel(code);
}

void CommonMfaVerifyController::errorToast(const QString& text) {
    emitUiAction(UiActionType::commonShowToast, text, true, kToastId);
}

}  // namespace doro
