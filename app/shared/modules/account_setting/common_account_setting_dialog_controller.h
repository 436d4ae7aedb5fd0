#pragma once

#include "shared/base/base_controller.h"
#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/i18n/country_code_entity.h"

#include "kit/reactive.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

class UserModel;

namespace net {
class LoginService;
class UserService;
}  // namespace net

// Where the phone dialog's country came from; only a pick by the user sticks.
enum class BindPhoneCountrySource { localeDefault, restoredPhoneCountry, userSelected };

// The result id of a TOTP bind refused for a wrong code: the dialog shows it on its code cells.
inline constexpr const char* kTotpBindFailedCodeError = "totp_bind_failed_code_error";

// The bind dialog's rules: the phone country, the code sends with their countdown, the binds and
// the authenticator's enrolment data. Results reach the dialog on the bus: commonShowResult
// (message already translated, success flag, result id), commonCloseDialog (true) and
// commonOpenExternalUrl (the otpauth address).
class CommonAccountSettingDialogController : public doro::BaseController {
    Q_OBJECT
public:
    CommonAccountSettingDialogController(UserModel& user, net::LoginService& logins, net::UserService& users,
                                         QObject* parent = nullptr);

    kit::Rx<QList<CountryCodeEntity>> countryList;
    kit::Rx<std::optional<CountryCodeEntity>> selectedCountry;
    kit::Rx<QString> isoCode;
    kit::Rx<QString> dialCode;  // without "+"
    BindPhoneCountrySource countrySource = BindPhoneCountrySource::localeDefault;
    CountDownTimerManager countdown;
    kit::Rx<bool> sending{false};
    kit::Rx<bool> qrLoading{false};

    UserModel& userModel() const { return user_; }
    net::UserService& userService() const { return users_; }

    // ----- phone country -----
    void loadPhoneCountriesIfNeeded();
    void refreshPhoneCountryState();
    // The stored last-login country; see the dialog's rules for what `hasList` changes.
    bool restoreSavedPhoneCountry(bool hasList);
    void applyLocaleDefaultCountry();
    void onCountrySelected(const CountryCodeEntity& entry);
    void onCountryCodeChanged(const CountryCodeEntity& entry);

    // ----- codes and binds -----
    QCoro::Task<> sendEmailCode(QString address);
    QCoro::Task<> sendPhoneCode(QString number);
    QCoro::Task<> bindEmail(QString code, QString address);
    QCoro::Task<> bindPhone(QString code, QString number);
    QCoro::Task<> bindTotp(QString code);

    // ----- authenticator -----
    QCoro::Task<> loadTotpQr();
    void requestOpenAuthenticator();
    // "otpauth://totp/<user>:<issuer>?secret=...&issuer=..." with the label's parts percent-encoded,
    // so that no character of the user name or issuer can add or replace a query item.
    static QUrl authenticatorUri(const QString& user, const QString& issuer, const QString& secret);

protected:
    void init() override {}
    void close() override;

private:
    void applyCountryList(QList<CountryCodeEntity> list);
    void showResult(const QString& message, bool success, const QString& id = {});
    QCoro::Task<> sendCode(bool phone, QString target);

    UserModel& user_;
    net::LoginService& logins_;
    net::UserService& users_;
};
