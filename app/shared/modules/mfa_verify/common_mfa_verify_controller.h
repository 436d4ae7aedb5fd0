#pragma once

#include "shared/base/base_controller.h"
#include "shared/modules/mfa_verify/mfa_method_order.h"
#include "shared/services/error_manager/error_manager.h"

#include "kit/reactive.h"

#include "shared/models/auth_flow.h"

#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

class CountDownTimerManager;

namespace net {
class LoginService;
}

namespace doro {

// The second factor of a sign-in flow in state MFA verify: one tab per offered method, code sends
// for SMS and e-mail with a countdown each, and the six-digit verification. The outcome goes to
// the embedder's callbacks; the controller never decides what a flow result means.
class CommonMfaVerifyController : public BaseController {
    Q_OBJECT
public:
    CommonMfaVerifyController(net::LoginService& login, QString flowToken, const AuthFlowResult& flowResult,
                              MfaResultCallback onResult, MfaCancelCallback onCancel);
    ~CommonMfaVerifyController() override;

    // The offered methods without MFA_METHOD_UNSPECIFIED, in MfaMethodOrder.
    static QList<MfaVerifyFactor> buildFactors(const AuthFlowResult& result);

    const QString flowToken;
    const QList<MfaVerifyFactor> factors;
    kit::Rx<int> tabIndex{0};
    kit::Rx<bool> isSendingCode{false};
    kit::Rx<bool> isSubmitting{false};
    // Method (as int) -> a code was sent for it during this controller's life.
    kit::Rx<QMap<int, bool>> codeSent;
    ErrorManager errorManager;

    std::optional<MfaVerifyFactor> currentFactor() const;
    bool currentIsTotp() const;
    bool currentCodeSent() const;
    // The method's countdown, made on the first request.
    CountDownTimerManager& countdownFor(MfaMethod method);
    CountDownTimerManager& currentCountdown();

    void changeTab(int index);
    QCoro::Task<> sendCode();
    QCoro::Task<> submit(QString code);
    // The back action: the cancel callback without an error code.
    void cancel();

protected:
    void init() override {}
    void close() override;

private:
    void setCodeError(const QString& key);
    void abortFlow(const std::optional<QString>& code);
    void errorToast(const QString& text);

    net::LoginService& login_;
    MfaResultCallback onResult_;
    MfaCancelCallback onCancel_;
    std::map<int, std::unique_ptr<CountDownTimerManager>> countdowns_;
};

}  // namespace doro
