#pragma once

#include "shared/base/base_view.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/modules/login/login_types.h"
#include "shared/modules/mfa_verify/common_mfa_verify_controller.h"

#include "kit/subscription.h"

#include "shared/models/auth_flow.h"

#include <QPointer>

#include <limits>

class LogoutService;
class QLabel;
class QVBoxLayout;

namespace net {
class LoginService;
}

namespace vexa {
class TextEditingController;
}

namespace doro {

class MfaScrollBody;

// How a verification view is embedded.
struct CommonMfaVerifyConfig {
    bool first = false;
    CommonLoginWidgetSize size = CommonLoginWidgetSize::normal;
    bool forced = false;
    double maxWidth = std::numeric_limits<double>::infinity();
    // The sign-in flow's calls; required.
    net::LoginService* login = nullptr;
    // What the forced view's sign-out button signs out through.
    LogoutService* logout = nullptr;
};

// The MFA verification body: the method tabs, the TOTP or code-send content and six code cells.
// Embedded by the sign-in screen and, forced, by the forced-MFA page.
class CommonMfaVerifyWidget : public BaseView<CommonMfaVerifyController> {
    Q_OBJECT
public:
    CommonMfaVerifyWidget(QString flowToken, AuthFlowResult flowResult, CommonMfaVerifyConfig config,
                          MfaResultCallback onResult, MfaCancelCallback onCancel, QWidget* parent = nullptr);
    ~CommonMfaVerifyWidget() override;

    const CommonMfaVerifyConfig& config() const { return config_; }
    vexa::TextEditingController* codeText() const { return codeText_; }

protected:
    std::shared_ptr<CommonMfaVerifyController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;

private:
    void buildContent();
    void buildTotp(QVBoxLayout* column);
    void buildCodeSend(QVBoxLayout* column, const MfaVerifyFactor& factor);
    void buildEmpty(QVBoxLayout* column);
    QWidget* makeCells();
    void onCodeChanged(const QString& text);
    void refreshError();
    void refreshHint();
    void refreshSendButton();

    QString flowToken_;
    AuthFlowResult flowResult_;
    CommonMfaVerifyConfig config_;
    MfaResultCallback onResult_;
    MfaCancelCallback onCancel_;

    vexa::TextEditingController* codeText_ = nullptr;
    MfaScrollBody* body_ = nullptr;
    QPointer<KVRPinput> cells_;
    QPointer<QLabel> error_;
    QPointer<QLabel> hint_;
    QPointer<QWidget> sendHolder_;
    kit::Subscriptions subs_;
    kit::Subscriptions countdownSubs_;
};

}  // namespace doro
