/*
 * Runs the enrolment of a second factor against the login service and publishes its state as
 * observable fields for the views. For TOTP it fetches a QR image and goes straight to confirm;
 * for phone or e-mail, sendBindCode sends a code, remembers where it went and moves to the code
 * step, from which resendCode and confirm continue. All requests share one flow token. An error
 * that is fatal to the flow ends it through the cancel callback, while others become a toast or a
 * field error. Each coroutine checks after its await that the controller still exists before it
 * touches a member.
 */
#include "shared/modules/mfa_setup/common_mfa_setup_controller.h"

#include "shared/common/auth/auth_error_message.h"
#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/models/user_model.h"
#include "shared/modules/mfa_setup/totp_enrolment.h"
#include "shared/net/error_codes.h"
#include "shared/net/services/login_service.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>

#include <algorithm>

namespace doro {

namespace {
const QString kCode = QStringLiteral("code");
const QString kToastId = QStringLiteral("mfa.setup.error.toast");
const QString kCommonMfaSetupControllerTag = QStringLiteral("MfaSetup");

// A missing error code counts as not fatal, so such a failure is shown to the user and the flow
// goes on.
bool isFatal(const std::optional<QString>& code) { return code && net::ErrorCodes::isFlowFatal(*code); }
}  // namespace

CommonMfaSetupController::CommonMfaSetupController(net::LoginService& login, UserModel& user, QString token,
                                                   const AuthFlowResult& flowResult, MfaResultCallback onResult,
                                                   MfaCancelCallback onCancel, const ErrorCodeLocalizer* codes)
    : flowToken(std::move(token)),
      factors(buildFactors(flowResult)),
      errorManager(codes),
      login_(login),
      user_(user),
      onResult_(std::move(onResult)),
      onCancel_(std::move(onCancel)) {}

// Defined here, where CountDownTimerManager is a complete type; the header only declares it, and
// destroying the unique_ptr map needs the full definition.
CommonMfaSetupController::~CommonMfaSetupController() = default;

QList<MfaMethod> CommonMfaSetupController::buildFactors(const AuthFlowResult& result) {
    QList<MfaMethod> out;
    for (MfaMethod m : result.setupMethods)
        if (m != MfaMethod::unspecified) out.append(m);
    return MfaMethodOrder::sorted<MfaMethod>(out, [](const MfaMethod& m) { return m; });
}

std::optional<MfaMethod> CommonMfaSetupController::currentFactor() const {
    if (factors.isEmpty()) return std::nullopt;
    // The empty check above must come first, since std::clamp requires the upper bound not to lie
    // below the lower one. With two factors, a tab index of 5 gives the factor at 1.
    return factors.at(std::clamp(tabIndex(), 0, int(factors.size()) - 1));
}

bool CommonMfaSetupController::currentIsTotp() const { return currentFactor() == MfaMethod::totp; }
bool CommonMfaSetupController::currentIsPhone() const { return currentFactor() == MfaMethod::sms; }

// Each method has its own countdown, made on first use, so waiting for an SMS does not hold up an
// e-mail code. Entries are not removed while the controller lives, so views may keep the returned
// reference for that long.
CountDownTimerManager& CommonMfaSetupController::countdownFor(MfaMethod method) {
    auto& slot = countdowns_[int(method)];
    if (!slot) slot = std::make_unique<CountDownTimerManager>();
    return *slot;
}

CountDownTimerManager& CommonMfaSetupController::currentCountdown() {
    return countdownFor(currentFactor().value_or(MfaMethod::unspecified));
}

CountDownTimerManager& CommonMfaSetupController::pendingCountdown() { return countdownFor(pendingMethod); }

void CommonMfaSetupController::init() {
    // The countries are loaded if a phone tab exists at all, even when another tab opens first.
    // The QR image is requested here only if TOTP is the opening tab; otherwise changeTab does it.
    if (factors.contains(MfaMethod::sms)) loadCountryList();
    if (currentIsTotp()) kit::spawn(refreshTotp(), QStringLiteral("mfaSetupRefreshTotp"));
}

void CommonMfaSetupController::close() {
    for (auto& [method, countdown] : countdowns_) countdown->dispose();
}

void CommonMfaSetupController::loadCountryList() {
    isCountryLoading = true;
    const auto list = login_.getCountryCodes();
    // A list that could not be had becomes an empty one, which sends applyLocaleDefault to the
    // service's fixed defaults.
    countryCodes.assign(list.data.value_or(QList<CountryCodeEntity>{}));
    applyLocaleDefault();
    isCountryLoading = false;
}

void CommonMfaSetupController::applyLocaleDefault() {
    // A country picked by the user is not replaced by a default.
    if (userSelectedCountry) return;
    if (!countryCodes.isEmpty()) {
        if (const auto entry = net::LoginService::findDefaultCountry(countryCodes()))
            syncCountryCode(*entry, false, false);
        return;
    }
    isoCode = net::LoginService::defaultIsoCode();
    dialCode = net::LoginService::defaultDialCode();
    selectedCountry = std::nullopt;
}

void CommonMfaSetupController::syncCountryCode(const CountryCodeEntity& entry, bool byUserSelection,
                                               bool updateSelected) {
    if (byUserSelection) userSelectedCountry = true;
    QString dial = entry.phoneCode;
    // The dial code is kept without its plus sign: "+86" and "86" both end as "86". The code view
    // adds the plus again for display.
    if (dial.startsWith(QLatin1Char('+'))) dial.remove(0, 1);
    dialCode = dial;
    isoCode = entry.isoCode.name();
    if (updateSelected) selectedCountry = entry;
}

QCoro::Task<> CommonMfaSetupController::refreshTotp() {
    if (isTotpLoading()) co_return;
    isTotpLoading = true;
    // Emptied first, so the main view shows its loading box instead of the previous image while
    // the new one is fetched.
    qrImage = QByteArray();
    // The controller can be destroyed while the request is pending. The QPointer turns null then,
    // and the coroutine leaves without touching its members.
    QPointer<CommonMfaSetupController> self(this);
    auto call = login_.flowMfaSetupInitiate(flowToken, MfaMethod::totp);
    const auto result = co_await std::move(call);
    if (!self) co_return;
    isTotpLoading = false;
    if (!result.isSuccess) {
        if (isFatal(result.errorCode)) {
            abortFlow(result.errorCode);
            co_return;
        }
        errorToast(AuthErrorMessage::message(result.errorCode, AuthErrorAction::verify, result.message,
                                             AuthErrorChannel::unknown));
        co_return;
    }
    const MfaSetupInit& answer = *result.data;
    user_.totpIssuer = answer.totpIssuer;
    user_.totpSecret = answer.totpSecret;
    QString error;
    const auto image = decodeTotpImage(answer.totpImage, &error);
    if (!image) {
        kit::logDebug(kCommonMfaSetupControllerTag, QStringLiteral("decode totp qr error: ") + error);
        co_return;
    }
    qrImage = *image;
}

void CommonMfaSetupController::changeTab(int index) {
    if (index < 0 || index >= factors.size() || index == tabIndex()) return;
    // The index must change before currentIsTotp is asked, as that reads it. Returning to the TOTP
    // tab requests a fresh image each time, unless a request is still running.
    tabIndex = index;
    errorManager.clearAll();
    if (currentIsTotp()) kit::spawn(refreshTotp(), QStringLiteral("mfaSetupRefreshTotp"));
}

QCoro::Task<> CommonMfaSetupController::sendBindCode(QString target) {
    const auto factor = currentFactor();
    if (!factor || *factor == MfaMethod::totp) co_return;
    const bool sms = *factor == MfaMethod::sms;
    auto task = send(*factor, sms ? dialCode() : QString(), std::move(target), true);
    co_await std::move(task);
}

QCoro::Task<> CommonMfaSetupController::resendCode() {
    // Resending relies on the target, method and dial code recorded by the first successful send,
    // not on the form, so the new code goes where the last one went even if the country has
    // changed since.
    if (pendingTarget.isEmpty() || pendingMethod == MfaMethod::unspecified) co_return;
    auto task = send(pendingMethod, pendingDialCode, pendingTarget, false);
    co_await std::move(task);
}

// Shared by first send and resend. With `first` set, a failure is shown at the input field and
// success moves on to the code step; a resend reports failures as a toast and leaves step and
// pending values alone.
QCoro::Task<> CommonMfaSetupController::send(MfaMethod method, QString dial, QString target, bool first) {
    CountDownTimerManager& countdown = countdownFor(method);
    // The sending flag covers all methods, the countdown just this one: an SMS wait does not block
    // e-mail, but two requests never overlap.
    if (isSendingCode() || countdown.isCounting()) co_return;
    if (first) errorManager.clearAll();
    isSendingCode = true;
    const bool sms = method == MfaMethod::sms;
    std::optional<QString> email;
    std::optional<AuthPhone> phone;
    if (sms) {
        phone = AuthPhone{dial, target};
    } else {
        email = target;
    }
    QPointer<CommonMfaSetupController> self(this);
    auto call = login_.flowMfaSetupInitiate(flowToken, method, email, phone);
    const auto result = co_await std::move(call);
    if (!self) co_return;
    isSendingCode = false;
    const AuthErrorChannel channel = AuthErrorMessage::channelFromMfaMethod(method);
    if (!result.isSuccess) {
        if (isFatal(result.errorCode)) {
            abortFlow(result.errorCode);
            co_return;
        }
        const QString text =
            AuthErrorMessage::message(result.errorCode, AuthErrorAction::send, result.message, channel);
        if (!first) errorToast(text);
        else if (result.errorCode && !result.errorCode->isEmpty()) errorManager.setErrorByCode(*result.errorCode, text);
        // Without a code the text still reaches the field its wording names.
        else errorManager.setErrorAuto(text, {{QStringLiteral("zh"), text}, {QStringLiteral("en"), text}});
        co_return;
    }
    // A successful call can still carry a refusal. It is shown as a toast, and neither the
    // countdown nor the code step starts.
    if (const auto refusal = login_.interpretMfaSetupCodeResult(*result.data, sms)) {
        errorToast(*refusal);
        co_return;
    }
    // The pending values are written and the countdown is started before the step changes, because
    // that change makes the widget build the code view, which reads them in its constructor.
    if (first) {
        pendingTarget = target;
        pendingMethod = method;
        pendingDialCode = sms ? dial : QString();
    }
    const int wait = net::LoginService::resendWaitFromMfaSetupInit(*result.data);
    countdown.startCountdown(wait);
    if (const auto notice = login_.longWaitCodeSentMessage(wait)) emitUiAction(UiActionType::commonShowToast, *notice);
    if (first) step = MfaSetupStep::code;
}

QCoro::Task<> CommonMfaSetupController::confirm(QString code) {
    if (isConfirming()) co_return;
    // Just the length is checked: five characters produce a field error and no request.
    if (code.size() != 6) {
        const QString t = kit::tr(QStringLiteral("enterCode"));
        errorManager.setError(kCode, {{QStringLiteral("zh"), t}, {QStringLiteral("en"), t}});
        co_return;
    }
    errorManager.clearAll();
    isConfirming = true;
    emitUiAction(UiActionType::commonLoading, true);
    QPointer<CommonMfaSetupController> self(this);
    auto call = login_.flowMfaSetupConfirm(code, flowToken);
    const auto result = co_await std::move(call);
    if (!self) co_return;
    emitUiAction(UiActionType::commonLoading, false);
    isConfirming = false;
    if (result.isSuccess) {
        // The callback is copied to a local because it may destroy this controller, and a
        // std::function must not be destroyed while it runs. Nothing of the controller is used
        // after the call; cancel and abortFlow do the same.
        MfaResultCallback onResult = onResult_;
        if (onResult) onResult(*result.data);
        co_return;
    }
    if (isFatal(result.errorCode)) {
        abortFlow(result.errorCode);
        co_return;
    }
    errorToast(AuthErrorMessage::message(result.errorCode, AuthErrorAction::verify, result.message,
                                         AuthErrorMessage::channelFromMfaMethod(confirmMethod())));
}

MfaMethod CommonMfaSetupController::confirmMethod() const {
    // In the code step the error wording follows the method the code was sent by; in the main
    // step, where TOTP is confirmed, it follows the current tab.
    if (step() == MfaSetupStep::code && pendingMethod != MfaMethod::unspecified) return pendingMethod;
    return currentFactor().value_or(MfaMethod::unspecified);
}

void CommonMfaSetupController::goBack() {
    if (step() != MfaSetupStep::code) return;
    // Pending values and countdown survive going back, so the main view's button for the same
    // method stays disabled until the wait is over.
    errorManager.clearAll();
    step = MfaSetupStep::main;
}

void CommonMfaSetupController::cancel() {
    MfaCancelCallback onCancel = onCancel_;
    // An empty code tells the embedder that the user withdrew; abortFlow passes the error code
    // that ended the flow.
    if (onCancel) onCancel(std::nullopt);
}

// The code must not refer to a member, as the callback may destroy the controller. The callers
// pass one from their own coroutine frame.
void CommonMfaSetupController::abortFlow(const std::optional<QString>& code) {
    errorManager.clearAll();
    MfaCancelCallback onCancel = onCancel_;
    if (onCancel) onCancel(code);
}

void CommonMfaSetupController::errorToast(const QString& text) {
    emitUiAction(UiActionType::commonShowToast, text, true, kToastId);
}

}  // namespace doro
