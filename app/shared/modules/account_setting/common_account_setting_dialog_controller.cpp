/*
 * Picks the phone country, sends verification codes, performs the three binds and builds the
 * authenticator address, reporting outcomes as UI actions instead of return values. The country
 * settles in the order user pick, saved login country, locale default, and the resulting dialCode
 * feeds both the phone code send and the phone bind. Service calls are coroutines that may outlive
 * the controller, so a QPointer is checked after a wait before members are touched. A successful
 * bind reloads the user info first, then emits the close action and last the success message.
 */
#include "shared/modules/account_setting/common_account_setting_dialog_controller.h"

#include "shared/common/auth/auth_error_message.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/user_model.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"

#include "kit/translations.h"

#include <QPointer>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

namespace {

// Drops one leading plus: "+44" becomes "44", while "44" stays as it is. dialCode is kept in this
// form, so list entries must pass through here before they are compared or stored.
QString stripPlus(const QString& text) { return text.startsWith(QLatin1Char('+')) ? text.mid(1) : text; }

// An unset value and an empty string count alike; a string of spaces does not count as blank.
bool isBlank(const std::optional<QString>& value) { return !value || value->isEmpty(); }

}  // namespace

// The model and services are held by reference and must outlive the controller. Both codes start
// at the locale default, so a dial code is there before a country list has arrived.
CommonAccountSettingDialogController::CommonAccountSettingDialogController(UserModel& user, net::LoginService& logins,
                                                                           net::UserService& users, QObject* parent)
    : BaseController(parent),
      isoCode(net::LoginService::defaultIsoCode()),
      dialCode(net::LoginService::defaultDialCode()),
      user_(user),
      logins_(logins),
      users_(users) {}

void CommonAccountSettingDialogController::close() { countdown.dispose(); }

void CommonAccountSettingDialogController::showResult(const QString& message, bool success, const QString& id) {
    emitUiAction(doro::UiActionType::commonShowResult, message, success, id);
}

// ----- phone country -----

void CommonAccountSettingDialogController::loadPhoneCountriesIfNeeded() {
    const net::ApiResult<QList<CountryCodeEntity>> result = logins_.getCountryCodes();
    // A failed load still refreshes, so the saved country or the locale default applies without a
    // list.
    if (result.isSuccess && result.data) applyCountryList(*result.data);
    else refreshPhoneCountryState();
}

void CommonAccountSettingDialogController::applyCountryList(QList<CountryCodeEntity> list) {
    countryList = std::move(list);
    refreshPhoneCountryState();
}

void CommonAccountSettingDialogController::refreshPhoneCountryState() {
    // A user's pick survives a list that arrives or reloads later.
    if (countrySource == BindPhoneCountrySource::userSelected) return;
    if (!restoreSavedPhoneCountry(!countryList().isEmpty())) {
        // The source has to change before the call, because applyLocaleDefaultCountry returns at
        // once for any other source.
        countrySource = BindPhoneCountrySource::localeDefault;
        applyLocaleDefaultCountry();
    }
}

// Writes the saved codes before it looks for a match, so a false result can leave dialCode and
// isoCode changed. The caller must then apply a default, as refreshPhoneCountryState does. When
// either saved part is blank, nothing is touched.
bool CommonAccountSettingDialogController::restoreSavedPhoneCountry(bool hasList) {
    const std::optional<QString> dial = doro::UserLoginStorage::getLastLoginPhoneCountryCode();
    const std::optional<QString> iso = doro::UserLoginStorage::getLastLoginPhoneIsoCode();
    if (isBlank(dial) || isBlank(iso)) return false;
    dialCode = *dial;
    isoCode = *iso;
    if (countryList().isEmpty()) {
        selectedCountry = std::nullopt;
        countrySource = BindPhoneCountrySource::restoredPhoneCountry;
        // Without a list the saved pair cannot be checked; refreshPhoneCountryState passes false
        // here, so the pair is accepted until a list allows the comparison below.
        return !hasList;
    }
    for (const CountryCodeEntity& entry : countryList()) {
        // Both parts must match because countries can share a dial code: a saved "CA" with "1"
        // skips the "US" entry with "+1" and takes the "CA" one.
        if (entry.isoCode.name() == *iso && stripPlus(entry.phoneCode) == *dial) {
            selectedCountry = entry;
            countrySource = BindPhoneCountrySource::restoredPhoneCountry;
            return true;
        }
    }
    selectedCountry = std::nullopt;
    return false;
}

void CommonAccountSettingDialogController::applyLocaleDefaultCountry() {
    if (countrySource != BindPhoneCountrySource::localeDefault) return;
    // These values stand when the list is empty or findDefaultCountry finds no entry in it.
    isoCode = net::LoginService::defaultIsoCode();
    dialCode = net::LoginService::defaultDialCode();
    if (countryList().isEmpty()) {
        selectedCountry = std::nullopt;
        return;
    }
    if (const std::optional<CountryCodeEntity> entry = net::LoginService::findDefaultCountry(countryList())) {
        isoCode = entry->isoCode.name();
        dialCode = stripPlus(entry->phoneCode);
    }
}

void CommonAccountSettingDialogController::onCountrySelected(const CountryCodeEntity& entry) {
    selectedCountry = entry;
    isoCode = entry.isoCode.name();
    dialCode = stripPlus(entry.phoneCode);
    countrySource = BindPhoneCountrySource::userSelected;
}

// Changes the two codes alone. countrySource keeps its value, so this does not count as a user
// pick and a later refresh may replace the codes.
void CommonAccountSettingDialogController::onCountryCodeChanged(const CountryCodeEntity& entry) {
    isoCode = entry.isoCode.name();
    dialCode = stripPlus(entry.phoneCode);
}

// ----- codes -----

QCoro::Task<> CommonAccountSettingDialogController::sendEmailCode(QString address) {
    auto task = sendCode(false, std::move(address));
    co_await std::move(task);
}

QCoro::Task<> CommonAccountSettingDialogController::sendPhoneCode(QString number) {
    auto task = sendCode(true, std::move(number));
    co_await std::move(task);
}

// The target is taken by value so that it lives in the coroutine across the wait. A call made
// while another send is running returns without a message.
QCoro::Task<> CommonAccountSettingDialogController::sendCode(bool phone, QString target) {
    if (sending()) co_return;
    QPointer<CommonAccountSettingDialogController> self(this);
    sending = true;
    net::ApiResult<AuthCodeSent> result;
    try {
        const QString trimmed = target.trimmed();
        if (phone) {
            const QString dial = dialCode();
            result = co_await logins_.authSendCodeToPhone(dial, trimmed);
        } else {
            result = co_await logins_.authSendCodeToEmail(trimmed);
        }
    } catch (...) {
        // Without this reset the guard at the top would turn away later sends; the exception
        // itself still goes to the caller.
        if (self) self->sending = false;
        throw;
    }
    if (!self) co_return;
    sending = false;
    // The resend wait is read from the data, so a success that carries none is reported through
    // the error message below.
    if (result.isSuccess && result.data) {
        const int wait = net::LoginService::resendWaitFromCode(*result.data);
        countdown.startCountdown(wait);
        const std::optional<QString> longWait = logins_.longWaitCodeSentMessage(wait);
        // A wait for which the login service has its own text shows that text; otherwise the plain
        // success text is used.
        showResult(longWait.value_or(kit::tr(QStringLiteral("sendSuccess"))), true);
        co_return;
    }
    showResult(AuthErrorMessage::message(result.errorCode, AuthErrorAction::send, result.message,
                                         phone ? AuthErrorChannel::phone : AuthErrorChannel::email),
               false);
}

// ----- binds -----

QCoro::Task<> CommonAccountSettingDialogController::bindEmail(QString code, QString address) {
    QPointer<CommonAccountSettingDialogController> self(this);
    const net::ApiResult<net::Done> result = co_await users_.bindEmail(address.trimmed(), code.trimmed());
    if (!self) co_return;
    if (!result.isSuccess) {
        showResult(AuthErrorMessage::message(result.errorCode, AuthErrorAction::verify, result.message,
                                             AuthErrorChannel::email),
                   false);
        co_return;
    }
    // The code has done its work, so the resend countdown ends before the user info is fetched.
    countdown.stopCountdown();
    co_await users_.getUserInfo();
    // The second wait needs its own check, since the controller may have gone during the reload.
    if (!self) co_return;
    emitUiAction(doro::UiActionType::commonCloseDialog, true);
    showResult(kit::tr(QStringLiteral("bindSuccess")), true);
}

QCoro::Task<> CommonAccountSettingDialogController::bindPhone(QString code, QString number) {
    QPointer<CommonAccountSettingDialogController> self(this);
    const QString dial = dialCode();
    const net::ApiResult<net::Done> result = co_await users_.bindPhone(dial, number.trimmed(), code.trimmed());
    if (!self) co_return;
    if (!result.isSuccess) {
        showResult(AuthErrorMessage::message(result.errorCode, AuthErrorAction::verify, result.message,
                                             AuthErrorChannel::phone),
                   false);
        co_return;
    }
    countdown.stopCountdown();
    co_await users_.getUserInfo();
    if (!self) co_return;
    // The bound country becomes the last-login one when none is stored; a stored one stays.
    if (isBlank(doro::UserLoginStorage::getLastLoginPhoneCountryCode()))
        doro::UserLoginStorage::setLastLoginPhoneCountryCode(dialCode());
    // The two stored parts are checked separately; restoreSavedPhoneCountry needs both of them to
    // restore a country.
    if (isBlank(doro::UserLoginStorage::getLastLoginPhoneIsoCode()))
        doro::UserLoginStorage::setLastLoginPhoneIsoCode(isoCode());
    emitUiAction(doro::UiActionType::commonCloseDialog, true);
    showResult(kit::tr(QStringLiteral("bindSuccess")), true);
}

// Passes the code on untrimmed, unlike the other binds. A refusal is reported with a result id, so
// the receiver can tell it from other failures.
QCoro::Task<> CommonAccountSettingDialogController::bindTotp(QString code) {
    QPointer<CommonAccountSettingDialogController> self(this);
    const bool bound = co_await users_.confirmTotpBind(code);
    if (!self) co_return;
    if (!bound) {
        showResult(kit::tr(QStringLiteral("bindFailed")), false, QString::fromLatin1(kTotpBindFailedCodeError));
        co_return;
    }
    co_await users_.getUserInfo();
    if (!self) co_return;
    emitUiAction(doro::UiActionType::commonCloseDialog, true);
    showResult(kit::tr(QStringLiteral("bindSuccess")), true);
}

// ----- authenticator -----

QCoro::Task<> CommonAccountSettingDialogController::loadTotpQr() {
    // One load at a time; qrLoading is cleared on success and on an exception alike, so a later
    // call can load again.
    if (qrLoading()) co_return;
    QPointer<CommonAccountSettingDialogController> self(this);
    qrLoading = true;
    try {
        co_await users_.getMFAQRcode();
    } catch (...) {
        if (self) self->qrLoading = false;
        throw;
    }
    if (self) qrLoading = false;
}

void CommonAccountSettingDialogController::requestOpenAuthenticator() {
    const QUrl uri = authenticatorUri(doro::UserLoginStorage::getUser(), user_.totpIssuer, user_.totpSecret());
    emitUiAction(doro::UiActionType::commonOpenExternalUrl, uri);
}

QUrl CommonAccountSettingDialogController::authenticatorUri(const QString& user, const QString& issuer,
                                                            const QString& secret) {
    // The parts are encoded before the colon joins them, so it stays the separator: user "a:b" and
    // issuer "X Y" give "a%3Ab:X%20Y".
    const QByteArray label = QUrl::toPercentEncoding(user) + ':' + QUrl::toPercentEncoding(issuer);
    // Values go in percent-encoded: "&", "=", "#" and "%" of an issuer stay data.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("secret"), QString::fromLatin1(QUrl::toPercentEncoding(secret)));
    query.addQueryItem(QStringLiteral("issuer"), QString::fromLatin1(QUrl::toPercentEncoding(issuer)));
    // Strict mode takes the encoded text as it stands, where Qt's tolerant parsing would try to
    // repair stray percent signs.
    QUrl uri(QStringLiteral("otpauth://totp/") + QString::fromLatin1(label), QUrl::StrictMode);
    uri.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return uri;
}
