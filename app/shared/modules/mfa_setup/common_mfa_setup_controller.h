#pragma once

#include "shared/base/base_controller.h"
#include "shared/common/i18n/country_code_entity.h"
#include "shared/modules/mfa_verify/mfa_method_order.h"
#include "shared/services/error_manager/error_manager.h"

#include "kit/reactive.h"

#include "shared/models/auth_flow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

class CountDownTimerManager;
class UserModel;

namespace net {
class LoginService;
}

namespace doro {

enum class MfaSetupStep { main, code };

// Enrolment of a second factor in a sign-in flow in state MFA setup: the TOTP QR image, or a
// binding code sent to a phone number or e-mail address, and the confirmation of six digits. The
// outcome goes to the embedder's callbacks.
class CommonMfaSetupController : public BaseController {
    Q_OBJECT
public:
    // Error codes without a message read through `codes`.
    CommonMfaSetupController(net::LoginService& login, UserModel& user, QString flowToken,
                             const AuthFlowResult& flowResult, MfaResultCallback onResult, MfaCancelCallback onCancel,
                             const ErrorCodeLocalizer* codes = nullptr);
    ~CommonMfaSetupController() override;

    // The offered setup methods without MFA_METHOD_UNSPECIFIED, in MfaMethodOrder.
    static QList<MfaMethod> buildFactors(const AuthFlowResult& result);

    const QString flowToken;
    const QList<MfaMethod> factors;
    kit::Rx<MfaSetupStep> step{MfaSetupStep::main};
    kit::Rx<int> tabIndex{0};
    kit::Rx<bool> isSendingCode{false};
    kit::Rx<bool> isConfirming{false};
    ErrorManager errorManager;
    kit::Rx<QByteArray> qrImage;
    kit::Rx<bool> isTotpLoading{false};
    kit::RxList<CountryCodeEntity> countryCodes;
    kit::Rx<std::optional<CountryCodeEntity>> selectedCountry;
    kit::Rx<bool> isCountryLoading{false};
    kit::Rx<QString> dialCode{QStringLiteral("86")};
    QString isoCode = QStringLiteral("CN");
    bool userSelectedCountry = false;
    QString pendingTarget;
    MfaMethod pendingMethod = MfaMethod::unspecified;
    QString pendingDialCode;

    std::optional<MfaMethod> currentFactor() const;
    bool currentIsTotp() const;
    bool currentIsPhone() const;
    CountDownTimerManager& countdownFor(MfaMethod method);
    CountDownTimerManager& currentCountdown();
    CountDownTimerManager& pendingCountdown();
    bool canGoBack() const { return step() == MfaSetupStep::code; }

    QCoro::Task<> refreshTotp();
    void changeTab(int index);
    QCoro::Task<> sendBindCode(QString target);
    QCoro::Task<> resendCode();
    QCoro::Task<> confirm(QString code);
    void goBack();
    void cancel();
    void syncCountryCode(const CountryCodeEntity& entry, bool byUserSelection = false, bool updateSelected = true);

protected:
    void init() override;
    void close() override;

private:
    void loadCountryList();
    void applyLocaleDefault();
    QCoro::Task<> send(MfaMethod method, QString dial, QString target, bool first);
    MfaMethod confirmMethod() const;
    void abortFlow(const std::optional<QString>& code);
    void errorToast(const QString& text);

    net::LoginService& login_;
    UserModel& user_;
    MfaResultCallback onResult_;
    MfaCancelCallback onCancel_;
    std::map<int, std::unique_ptr<CountDownTimerManager>> countdowns_;
};

}  // namespace doro
