#pragma once

#include "shared/base/base_controller.h"
#include "shared/common/i18n/country_code_entity.h"
#include "shared/modules/forgot_password/password_flow_session.h"
#include "shared/modules/login/login_types.h"

#include "kit/reactive.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class CountDownTimerManager;
class ErrorManager;

namespace kit {
class Timer;
}
namespace net {
class LanguageInfo;
class LoginService;
}  // namespace net

namespace doro {

enum class ForgotPasswordStep { main, code, newPassword, success };
// Equals the identifier tab index.
enum class ForgotIdentifierType { email, phone, username };

// Password recovery: identify the account, have a code sent on one of the flow's channels,
// verify it and set the new password, all under the flow's token. Runs on the UI thread; the
// `submitting` and `verifying` flags make each request single-flight.
class CommonForgotPasswordController : public BaseController {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<PasswordFlowSession> initialSession;
        std::function<void()> onClosed;
        std::function<void()> onDone;
        std::optional<ForgotPasswordPrefillData> prefill;
        bool showSuccessStep = true;
    };

    // `language` picks the text of flow-ending errors; the client's language when null.
    CommonForgotPasswordController(net::LoginService& login, Inputs inputs,
                                   const net::LanguageInfo* language = nullptr);
    ~CommonForgotPasswordController() override;

    kit::Rx<ForgotPasswordStep> step{ForgotPasswordStep::main};
    kit::Rx<int> identifierTabIndex{0};
    QString account;
    kit::Rx<bool> submitting{false};
    kit::Rx<bool> verifying{false};
    kit::RxList<CountryCodeEntity> countryCodes;
    kit::Rx<std::optional<CountryCodeEntity>> selectedCountry;
    kit::Rx<bool> countryCodesLoading{false};
    kit::Rx<QString> phoneCode{QStringLiteral("86")};
    QString isoCode = QStringLiteral("CN");
    bool countryChosen = false;
    QString flowToken;
    kit::RxList<PasswordFlowMethod> methods;
    kit::Rx<int> channelIndex{0};
    bool needsChannelChoice = false;
    kit::Rx<int> successCountdown{3};
    QSet<qint64> sentChannels;

    ErrorManager& errors() { return *errors_; }
    const Inputs& inputs() const { return inputs_; }

    // ----- derived -----
    QList<PasswordFlowMethod> codeChannels() const { return passwordCodeChannels(methods.value()); }
    std::optional<PasswordFlowMethod> currentChannel() const;
    bool currentChannelIsPhone() const;
    // The resend countdown of the current channel (of e-mail without one).
    CountDownTimerManager& countdown();
    bool codeSent() const;
    ForgotIdentifierType identifierType() const;
    bool canGoBack() const;
    // The channel's countdown, made idle on first use.
    CountDownTimerManager& countdownFor(qint64 method);

    // ----- operations -----
    QCoro::Task<> submitIdentifier(QString text);
    QCoro::Task<> sendCodeForCurrentChannel();
    QCoro::Task<> submitCode(QString code);
    QCoro::Task<> submitNewPassword(QString password);
    void changeIdentifierTab(int index);
    void changeCodeChannel(int index);
    void syncCountryCode(const CountryCodeEntity& entry, bool byUserSelection = false, bool updateSelected = true);
    void handleBack();
    void goBack();
    // Shows the text of `key` under `field`, in both languages.
    void setFieldError(const QString& field, const char* key);

protected:
    void init() override;
    void close() override;

private:
    void loadCountryCodes();
    void resolveSelectedCountryFromList();
    void applyLocaleDefaultCountry();
    void applyPrefillPhoneCountry(const ForgotPasswordPrefillData& prefill);
    QCoro::Task<> seedCodeStep(PasswordFlowSession session);
    // Whether the code went out on `method`.
    QCoro::Task<bool> sendCode(qint64 method);
    void selectChannelByMethod(qint64 method);
    // True when `code` ends the flow (and the flow was ended).
    bool handleFlowFatal(const std::optional<QString>& code);
    void resetFlow();
    void startSuccessCountdown();
    void fireDone();
    void stopSuccessTimer();
    void errorToast(const QString& text);

    net::LoginService& login_;
    Inputs inputs_;
    const net::LanguageInfo* language_;
    std::unique_ptr<ErrorManager> errors_;
    std::map<qint64, std::unique_ptr<CountDownTimerManager>> countdowns_;
    std::unique_ptr<kit::Timer> successTimer_;
    bool doneFired_ = false;
};

// A dial code without its leading "+".
QString stripDialPlus(const QString& dial);
// The entry matching (dial, iso): first by ISO code (and dial when given), then by dial code alone.
std::optional<CountryCodeEntity> findCountryBySnapshot(const QList<CountryCodeEntity>& list, const QString& dial,
                                                       const QString& iso);

}  // namespace doro
