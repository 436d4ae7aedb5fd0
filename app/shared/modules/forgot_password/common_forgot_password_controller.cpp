/*
 * Drives a password reset through its steps: identify the account, enter a code, set a new
 * password and, if configured, a timed success page. The identifier request yields a flow token
 * and a list of methods, which the code and password calls then rely on until the flow is
 * completed or reset. Views follow the observable fields and receive toasts and loading signals as
 * UI actions. Network calls are coroutines, so each one checks after waiting that the controller
 * still exists before touching its members.
 */
#include "shared/modules/forgot_password/common_forgot_password_controller.h"

#include "shared/common/auth/auth_error_message.h"
#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/i18n/country_code_manager.h"
#include "shared/common/i18n/languages.h"
#include "shared/net/error_codes.h"
#include "shared/net/services/login_service.h"
#include "shared/services/error_manager/error_manager.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

namespace doro {

namespace {
const QString kCommonForgotPasswordControllerTag = QStringLiteral("CommonForgotPasswordController");

// Looks the key up in both language tables, which are built on the first call and then reused. A
// key missing from a table is shown as itself.
ErrorMessages bothLanguages(const char* key) {
    static const QHash<QString, QString> zh = i18n::zh_CN();
    static const QHash<QString, QString> en = i18n::en_US();
    const QString k = QString::fromLatin1(key);
    return {{QStringLiteral("zh"), zh.value(k, k)}, {QStringLiteral("en"), en.value(k, k)}};
}

AuthErrorChannel channelOfMethod(qint64 method) {
    if (method == kPasswordFlowSms) return AuthErrorChannel::phone;
    if (method == kPasswordFlowEmail) return AuthErrorChannel::email;
    return AuthErrorChannel::unknown;
}
}  // namespace

// Removes a single leading plus, so "+86" and "86" compare as equal.
QString stripDialPlus(const QString& dial) { return dial.startsWith(QLatin1Char('+')) ? dial.mid(1) : dial; }

// A match on the ISO code wins, provided the dial code agrees or is not given; otherwise the first
// entry with the dial code is taken. This matters for shared codes: "+1" with "CA" finds Canada if
// it is listed, while "+1" alone finds whichever such country comes first.
std::optional<CountryCodeEntity> findCountryBySnapshot(const QList<CountryCodeEntity>& list, const QString& dial,
                                                       const QString& iso) {
    const QString d = stripDialPlus(dial);
    if (!iso.isEmpty())
        for (const CountryCodeEntity& e : list)
            if (e.isoCode.name() == iso && (d.isEmpty() || stripDialPlus(e.phoneCode) == d)) return e;
    if (!d.isEmpty())
        for (const CountryCodeEntity& e : list)
            if (stripDialPlus(e.phoneCode) == d) return e;
    return std::nullopt;
}

CommonForgotPasswordController::CommonForgotPasswordController(net::LoginService& login, Inputs inputs,
                                                               const net::LanguageInfo* language)
    : login_(login),
      inputs_(std::move(inputs)),
      language_(language),
      errors_(std::make_unique<ErrorManager>()),
      successTimer_(std::make_unique<kit::Timer>()) {
    connect(successTimer_.get(), &kit::Timer::timeout, this, [this] {
        const int next = successCountdown() - 1;
        // The countdown shows 3, 2 and 1. The tick that would reach 0 ends the flow instead of
        // showing it.
        if (next <= 0) {
            stopSuccessTimer();
            fireDone();
            return;
        }
        successCountdown = next;
    });
}

// Defined here because the unique_ptr members need their complete types when they are destroyed.
CommonForgotPasswordController::~CommonForgotPasswordController() = default;

// ----- derived -----

std::optional<PasswordFlowMethod> CommonForgotPasswordController::currentChannel() const {
    const QList<PasswordFlowMethod> channels = codeChannels();
    // Has to come before the clamp, whose upper bound would be -1 for an empty list.
    if (channels.isEmpty()) return std::nullopt;
    // Clamping keeps an index left over from a longer list inside the current one.
    return channels.at(std::clamp(channelIndex(), 0, int(channels.size()) - 1));
}

bool CommonForgotPasswordController::currentChannelIsPhone() const {
    const auto c = currentChannel();
    return c && c->method == kPasswordFlowSms;
}

// Each method has its own countdown, created on first use. The map owns it through a pointer, so
// the returned reference does not depend on where the map keeps its entries.
CountDownTimerManager& CommonForgotPasswordController::countdownFor(qint64 method) {
    auto& slot = countdowns_[method];
    if (!slot) slot = std::make_unique<CountDownTimerManager>();
    return *slot;
}

CountDownTimerManager& CommonForgotPasswordController::countdown() {
    const auto c = currentChannel();
    // Without a channel the email countdown stands in, so callers get a valid object in any case.
    return countdownFor(c ? c->method : kPasswordFlowEmail);
}

// Asks about the selected channel only: a code sent through another one does not count.
bool CommonForgotPasswordController::codeSent() const {
    const auto c = currentChannel();
    return c && sentChannels.contains(c->method);
}

ForgotIdentifierType CommonForgotPasswordController::identifierType() const {
    // The tab index doubles as the enum value, so the tabs must keep the enum's order.
    return static_cast<ForgotIdentifierType>(std::clamp(identifierTabIndex(), 0, 2));
}

bool CommonForgotPasswordController::canGoBack() const {
    return step() == ForgotPasswordStep::code || step() == ForgotPasswordStep::newPassword;
}

// ----- start and end -----

void CommonForgotPasswordController::init() {
    // Runs before the prefill, so a country given there replaces the default chosen from the
    // locale.
    loadCountryCodes();
    if (const auto& prefill = inputs_.prefill) {
        identifierTabIndex = prefill->isUsername ? 2 : prefill->isPhone ? 1 : 0;
        applyPrefillPhoneCountry(*prefill);
        account = prefill->account;
    }
    if (inputs_.initialSession) {
        // The session is passed by value, so the coroutine works on its own copy.
        auto seeding = seedCodeStep(*inputs_.initialSession);
        kit::spawn(std::move(seeding), QStringLiteral("forgotPassword.seedCodeStep"));
    }
}

void CommonForgotPasswordController::close() {
    // Stopped first, so a pending tick cannot report the flow as done after closing.
    stopSuccessTimer();
    for (auto& [method, countdown] : countdowns_) countdown->dispose();
}

// ----- countries -----

void CommonForgotPasswordController::loadCountryCodes() {
    countryCodesLoading = true;
    const net::ApiResult<QList<CountryCodeEntity>> result = login_.getCountryCodes();
    if (result.isSuccess && result.data) {
        countryCodes.assign(*result.data);
        bool resolved = false;
        // A country that was already chosen is looked up again in the loaded list, so that the
        // selection refers to a full entry.
        if (countryChosen) {
            resolveSelectedCountryFromList();
            resolved = selectedCountry().has_value();
        }
        // If a chosen country was not in the list, this call returns at once and the dial and ISO
        // codes stay as they were.
        if (!resolved) applyLocaleDefaultCountry();
    } else {
        kit::logDebug(kCommonForgotPasswordControllerTag,
                      QStringLiteral("获取国家代码失败: %1 (%2)")
                          .arg(result.message.value_or(QString()), result.errorCode.value_or(QString())));
        applyLocaleDefaultCountry();
    }
    countryCodesLoading = false;
}

void CommonForgotPasswordController::resolveSelectedCountryFromList() {
    // When nothing matches, the codes and the selection are left untouched.
    if (auto found = findCountryBySnapshot(countryCodes.value(), phoneCode(), isoCode)) {
        selectedCountry = found;
        phoneCode = stripDialPlus(found->phoneCode);
        isoCode = found->isoCode.name();
    }
}

void CommonForgotPasswordController::applyLocaleDefaultCountry() {
    if (countryChosen) return;
    if (!countryCodes.isEmpty()) {
        if (auto entry = net::LoginService::findDefaultCountry(countryCodes.value()))
            syncCountryCode(*entry, false, false);
        return;
    }
    // Without a list, the codes come from built-in defaults and there is no entry to select.
    isoCode = net::LoginService::defaultIsoCode();
    phoneCode = net::LoginService::defaultDialCode();
    selectedCountry = std::nullopt;
}

void CommonForgotPasswordController::applyPrefillPhoneCountry(const ForgotPasswordPrefillData& prefill) {
    if (!prefill.isPhone) return;
    const QString dial = stripDialPlus(prefill.dialCode.value_or(QString()).trimmed());
    const QString iso = prefill.isoCode.value_or(QString()).trimmed();
    if (dial.isEmpty() && iso.isEmpty()) return;
    // Keeps a later load of the country list from putting the locale default over the prefilled
    // country.
    countryChosen = true;
    // The given values are stored first, so they survive even if the lookup below finds nothing.
    if (!dial.isEmpty()) phoneCode = dial;
    if (!iso.isEmpty()) isoCode = iso;
    // Searches the supported countries rather than the loaded list, so it works even when loading
    // that list failed.
    if (auto found = findCountryBySnapshot(CountryCodeManager::getAllSupported(), dial, iso)) {
        selectedCountry = found;
        phoneCode = stripDialPlus(found->phoneCode);
        isoCode = found->isoCode.name();
    }
}

void CommonForgotPasswordController::syncCountryCode(const CountryCodeEntity& entry, bool byUserSelection,
                                                     bool updateSelected) {
    if (byUserSelection) countryChosen = true;
    phoneCode = stripDialPlus(entry.phoneCode);
    isoCode = entry.isoCode.name();
    if (updateSelected) selectedCountry = entry;
}

// ----- identifier -----

QCoro::Task<> CommonForgotPasswordController::submitIdentifier(QString text) {
    // A second submit while one is running is dropped.
    if (submitting()) co_return;
    errors_->clearAll();
    submitting = true;
    // Read once before waiting, since the tab could change while the request is under way.
    const ForgotIdentifierType type = identifierType();
    PasswordFlowIdentifier id;
    switch (type) {
        case ForgotIdentifierType::email:
            id.email = text;
            break;
        case ForgotIdentifierType::username:
            id.username = text;
            break;
        case ForgotIdentifierType::phone:
            id.phoneCountryCode = phoneCode();
            id.phoneNumber = text;
            break;
    }
    // The controller can be destroyed while the coroutine is suspended. The guarded pointer tells,
    // and must be tested before isClosed() or any other member is used.
    QPointer<CommonForgotPasswordController> self(this);
    auto request = requestPasswordFlowSession(login_, std::move(id));
    const PasswordFlowInitResult result = co_await std::move(request);
    if (!self || isClosed()) co_return;
    if (result.status == PasswordFlowInitStatus::apiError) {
        // The step and the entered account stay, so the user can submit again.
        submitting = false;
        co_return;
    }
    if (result.status == PasswordFlowInitStatus::noRecovery) {
        // Clears what an earlier attempt may have left before the message is shown.
        resetFlow();
        submitting = false;
        const AuthErrorChannel channel = type == ForgotIdentifierType::email   ? AuthErrorChannel::email
                                         : type == ForgotIdentifierType::phone ? AuthErrorChannel::phone
                                                                               : AuthErrorChannel::username;
        errorToast(AuthErrorMessage::noRecoveryMessage(channel));
        co_return;
    }
    // The session is read without a test, so every status that gets past the two checks above must
    // come with one.
    flowToken = result.session->flowToken;
    methods.assign(result.session->methods);
    channelIndex = 0;
    sentChannels.clear();
    qint64 method = 0;
    if (type == ForgotIdentifierType::username) {
        const QList<PasswordFlowMethod> channels = codeChannels();
        // A user name does not say where the code should go. With several channels, or none, the
        // code page opens without sending anything; with exactly one, the code is sent straight
        // away.
        if (channels.size() != 1) {
            needsChannelChoice = true;
            submitting = false;
            step = ForgotPasswordStep::code;
            co_return;
        }
        needsChannelChoice = false;
        method = channels.first().method;
    } else {
        needsChannelChoice = false;
        // An email address or phone number already decides the method.
        method = type == ForgotIdentifierType::phone ? kPasswordFlowSms : kPasswordFlowEmail;
    }
    selectChannelByMethod(method);
    auto sending = sendCode(method);
    const bool sent = co_await std::move(sending);
    if (!self || isClosed()) co_return;
    submitting = false;
    // The page changes only after a code was sent. The token is tested too because the flow may
    // have been reset during the wait.
    if (sent && !flowToken.isEmpty()) step = ForgotPasswordStep::code;
}

// Falls back to the first channel when the method is not in the list.
void CommonForgotPasswordController::selectChannelByMethod(qint64 method) {
    const QList<PasswordFlowMethod> channels = codeChannels();
    int index = 0;
    for (int i = 0; i < channels.size(); ++i)
        if (channels.at(i).method == method) {
            index = i;
            break;
        }
    channelIndex = index;
}

QCoro::Task<> CommonForgotPasswordController::seedCodeStep(PasswordFlowSession session) {
    errors_->clearAll();
    flowToken = session.flowToken;
    methods.assign(session.methods);
    channelIndex = 0;
    sentChannels.clear();
    // The code page is shown before anything is sent, unlike in submitIdentifier, because a flow
    // that starts with a session skips the identifier page.
    step = ForgotPasswordStep::code;
    const QList<PasswordFlowMethod> channels = codeChannels();
    if (channels.isEmpty()) co_return;
    // With several channels the user has to choose first, so nothing is sent yet.
    if (channels.size() > 1) {
        needsChannelChoice = true;
        co_return;
    }
    needsChannelChoice = false;
    channelIndex = 0;
    submitting = true;
    QPointer<CommonForgotPasswordController> self(this);
    auto sending = sendCode(channels.first().method);
    co_await std::move(sending);
    if (self) submitting = false;
}

// ----- codes -----

QCoro::Task<> CommonForgotPasswordController::sendCodeForCurrentChannel() {
    const auto channel = currentChannel();
    // A running countdown blocks another send through the same method; other methods have their
    // own.
    if (!channel || submitting() || countdownFor(channel->method).isCounting()) co_return;
    errors_->clearError(QStringLiteral("code"));
    submitting = true;
    QPointer<CommonForgotPasswordController> self(this);
    auto sending = sendCode(channel->method);
    co_await std::move(sending);
    if (self) submitting = false;
}

// Returns true only when a code went out and the controller is still open. The callers own the
// `submitting` flag; this method does not touch it.
QCoro::Task<bool> CommonForgotPasswordController::sendCode(qint64 method) {
    QPointer<CommonForgotPasswordController> self(this);
    auto call = login_.passwordFlowSendCode(flowToken, method);
    const net::ApiResult<AuthCodeSent> answer = co_await std::move(call);
    if (!self || isClosed()) co_return false;
    if (!answer.isSuccess) {
        // Fatal errors end the flow in there, with their own message.
        handleFlowFatal(answer.errorCode);
        co_return false;
    }
    const AuthCodeSent code = answer.data.value_or(AuthCodeSent());
    // A successful call can still carry a result that means no code was sent; a text returned here
    // explains it to the user.
    if (const auto text = login_.interpretPasswordCodeResult(code, method == kPasswordFlowSms)) {
        errorToast(*text);
        co_return false;
    }
    sentChannels.insert(method);
    const int wait = net::LoginService::resendWaitFromCode(code);
    countdownFor(method).startCountdown(wait);
    if (const auto longWait = login_.longWaitCodeSentMessage(wait))
        emitUiAction(UiActionType::commonShowToast, *longWait);
    // Only the latest method keeps its sent mark and countdown. After a code by SMS and then one
    // by email, the SMS channel counts as unsent again and can be used without waiting.
    for (const PasswordFlowMethod& other : codeChannels()) {
        if (other.method == method) continue;
        sentChannels.remove(other.method);
        countdownFor(other.method).stopCountdown();
    }
    co_return true;
}

QCoro::Task<> CommonForgotPasswordController::submitCode(QString code) {
    if (verifying()) co_return;
    // Checked locally, so an incomplete code costs no request.
    if (code.size() != 6) {
        setFieldError(QStringLiteral("code"), "enterCode");
        co_return;
    }
    if (!codeSent()) {
        setFieldError(QStringLiteral("code"), "sendCodeBeforeVerify");
        co_return;
    }
    errors_->clearAll();
    const auto channel = currentChannel();
    // Kept from before the wait so that an error message names the channel the code was entered
    // for.
    const qint64 method = channel ? channel->method : kPasswordFlowEmail;
    verifying = true;
    emitUiAction(UiActionType::commonLoading, true);
    QPointer<CommonForgotPasswordController> self(this);
    auto call = login_.passwordFlowVerify(flowToken, code);
    const net::ApiResult<net::Done> result = co_await std::move(call);
    if (!self) co_return;
    // Sent before the isClosed() test, so the loading state ends even if the flow was closed
    // during the call.
    emitUiAction(UiActionType::commonLoading, false);
    verifying = false;
    if (isClosed()) co_return;
    if (!result.isSuccess) {
        // A fatal error has already shown its message, so the general one appears only for the
        // others.
        if (!handleFlowFatal(result.errorCode))
            errorToast(AuthErrorMessage::message(result.errorCode, AuthErrorAction::verify, result.message,
                                                 channelOfMethod(method)));
        co_return;
    }
    // The resend waits have no use once the code is accepted.
    for (auto& [m, countdown] : countdowns_) countdown->stopCountdown();
    step = ForgotPasswordStep::newPassword;
}

QCoro::Task<> CommonForgotPasswordController::submitNewPassword(QString password) {
    if (verifying()) co_return;
    errors_->clearAll();
    verifying = true;
    emitUiAction(UiActionType::commonLoading, true);
    QPointer<CommonForgotPasswordController> self(this);
    auto call = login_.passwordFlowComplete(flowToken, std::move(password));
    const net::ApiResult<net::Done> result = co_await std::move(call);
    if (!self) co_return;
    emitUiAction(UiActionType::commonLoading, false);
    verifying = false;
    if (isClosed()) co_return;
    if (!result.isSuccess) {
        // Only a fatal code ends the flow. After other failures the step and the token remain, so
        // a password can be submitted again.
        handleFlowFatal(result.errorCode);
        co_return;
    }
    // The flow is complete, so its token is dropped before the end is reported.
    flowToken.clear();
    if (inputs_.showSuccessStep) {
        step = ForgotPasswordStep::success;
        startSuccessCountdown();
    } else {
        fireDone();
    }
}

// ----- success -----

void CommonForgotPasswordController::startSuccessCountdown() {
    successCountdown = 3;
    successTimer_->stop();
    // The timer has to repeat, because each second's tick lowers the count by one: after three
    // ticks the flow is done.
    successTimer_->setSingleShot(false);
    successTimer_->start(1000);
}

void CommonForgotPasswordController::stopSuccessTimer() {
    if (successTimer_) successTimer_->stop();
}

void CommonForgotPasswordController::fireDone() {
    // Both the countdown and the back action can get here, but the callback must run at most once.
    // The flag is set before the call, so a callback that leads back here does nothing.
    if (doneFired_) return;
    doneFired_ = true;
    stopSuccessTimer();
    if (inputs_.onDone) inputs_.onDone();
}

// ----- navigation -----

void CommonForgotPasswordController::handleBack() {
    // Going back from the success page finishes the flow, and from the first page it closes the
    // flow; the steps between return to the first page.
    switch (step()) {
        case ForgotPasswordStep::success:
            fireDone();
            break;
        case ForgotPasswordStep::code:
        case ForgotPasswordStep::newPassword:
            goBack();
            break;
        case ForgotPasswordStep::main:
            if (inputs_.onClosed) inputs_.onClosed();
            break;
    }
}

void CommonForgotPasswordController::goBack() {
    if (!canGoBack()) return;
    // Drops the token and the methods, which is why even the new password page returns to the
    // start and not to the code page.
    resetFlow();
    step = ForgotPasswordStep::main;
}

void CommonForgotPasswordController::changeIdentifierTab(int index) {
    if (index < 0 || index > 2 || index == identifierTabIndex()) return;
    identifierTabIndex = index;
    // Text typed for one kind of identifier does not carry over to another.
    account.clear();
    errors_->clearAll();
}

void CommonForgotPasswordController::changeCodeChannel(int index) {
    if (index < 0 || index >= codeChannels().size() || index == channelIndex()) return;
    // The token and the sent marks are kept, so switching channels and back does not lose a code
    // already sent.
    channelIndex = index;
    errors_->clearAll();
}

// ----- flow end -----

bool CommonForgotPasswordController::handleFlowFatal(const std::optional<QString>& code) {
    // A missing or ordinary error code returns false with nothing changed, leaving the message to
    // the caller.
    if (!code || !net::ErrorCodes::isFlowFatal(*code)) return false;
    const QString text = AuthErrorMessage::flowFatalMessage(code, language_);
    // A flow that started from a given session has no identifier page of its own to return to, so
    // it closes instead.
    if (inputs_.initialSession) {
        // Closing the container disposes this controller and its bus: the toast goes out first.
        errorToast(text);
        if (inputs_.onClosed) inputs_.onClosed();
        // Returns without touching members, since the callback may have destroyed the controller.
        return true;
    }
    errorToast(text);
    resetFlow();
    step = ForgotPasswordStep::main;
    return true;
}

// Clears what belongs to one attempt but keeps the account, tab and country, so the user need not
// enter them again. The step is left to the caller.
void CommonForgotPasswordController::resetFlow() {
    flowToken.clear();
    sentChannels.clear();
    methods.clear();
    channelIndex = 0;
    needsChannelChoice = false;
    for (auto& [method, countdown] : countdowns_) countdown->stopCountdown();
    errors_->clearAll();
}

void CommonForgotPasswordController::setFieldError(const QString& field, const char* key) {
    // Storing both languages lets the error be shown in either one without setting it again.
    errors_->setError(field, bothLanguages(key));
}

void CommonForgotPasswordController::errorToast(const QString& text) {
    emitUiAction(UiActionType::commonShowToast, text, true);
}

}  // namespace doro
