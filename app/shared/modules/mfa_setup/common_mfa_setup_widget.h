#pragma once

#include "shared/base/base_view.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/modules/login/login_types.h"
#include "shared/modules/mfa_setup/common_mfa_setup_controller.h"

#include "kit/subscription.h"

#include "shared/models/auth_flow.h"

#include <QPointer>
#include <QWidget>

#include <limits>

class ErrorCodeLocalizer;
class LogoutService;
class QLabel;
class QVBoxLayout;

class UserModel;

namespace net {
class LoginService;
}

namespace vexa {
class TextEditingController;
}

namespace doro {

class MfaScrollBody;

// How a setup view is embedded (the same fields as CommonMfaVerifyConfig).
struct CommonMfaSetupConfig {
    bool first = false;
    CommonLoginWidgetSize size = CommonLoginWidgetSize::normal;
    bool forced = false;
    double maxWidth = std::numeric_limits<double>::infinity();
    // The sign-in flow's calls and the signed-in user; required.
    net::LoginService* login = nullptr;
    UserModel* user = nullptr;
    // What the forced view's sign-out button signs out through.
    LogoutService* logout = nullptr;
    // The texts of error codes the manager sent without a message.
    const ErrorCodeLocalizer* codes = nullptr;
};

// The main step: method tabs, then the TOTP QR code with its code cells, or the phone or e-mail
// field with the get-code button.
class MfaSetupMainView : public QWidget {
    Q_OBJECT
public:
    MfaSetupMainView(CommonMfaSetupController& controller, const CommonMfaSetupConfig& config,
                     QWidget* parent = nullptr);
    ~MfaSetupMainView() override;
    AppVexaTextInput* accountField() const { return account_; }

private:
    void build();
    void buildTotp(QVBoxLayout* column);
    void buildAccount(QVBoxLayout* column);
    void rebuildAccountField();
    void refreshQr();
    void refreshGetCode();
    void refreshCodeError();
    void onGetCode();
    std::optional<QString> validateAccount(const QString& text) const;

    CommonMfaSetupController& c_;
    CommonMfaSetupConfig config_;
    vexa::TextEditingController* accountText_ = nullptr;
    vexa::TextEditingController* totpText_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> qrHolder_;
    QPointer<QWidget> accountHolder_;
    QPointer<QWidget> getCodeHolder_;
    QPointer<AppVexaTextInput> account_;
    QPointer<KVRPinput> totpCells_;
    QPointer<QLabel> codeError_;
    kit::Subscriptions subs_;
};

// The code step: the code sent to the phone or e-mail address, with resend.
class MfaSetupCodeView : public QWidget {
    Q_OBJECT
public:
    MfaSetupCodeView(CommonMfaSetupController& controller, const CommonMfaSetupConfig& config,
                     QWidget* parent = nullptr);
    ~MfaSetupCodeView() override;
    // min(48, (width - 40) / 6).
    static double cellSizeFor(double width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildCells();
    void refreshResend();
    void refreshError();

    CommonMfaSetupController& c_;
    CommonMfaSetupConfig config_;
    vexa::TextEditingController* codeText_ = nullptr;
    QPointer<QWidget> cellsHolder_;
    QPointer<KVRPinput> cells_;
    QPointer<QLabel> error_;
    QPointer<QWidget> resendHolder_;
    double cellSize_ = -1;
    kit::Subscriptions subs_;
};

// The MFA setup body: the main or code step. Embedded by the sign-in screen and, forced, by the
// forced-MFA page; the created and disposed callbacks of BaseView hand the controller to the
// embedder (for its back action).
class CommonMfaSetupWidget : public BaseView<CommonMfaSetupController> {
    Q_OBJECT
public:
    CommonMfaSetupWidget(QString flowToken, AuthFlowResult flowResult, CommonMfaSetupConfig config,
                         MfaResultCallback onResult, MfaCancelCallback onCancel,
                         ControllerCallback onControllerCreated = {}, ControllerCallback onControllerDisposed = {},
                         QWidget* parent = nullptr);
    ~CommonMfaSetupWidget() override;

    const CommonMfaSetupConfig& config() const { return config_; }
    QWidget* stepView() const { return view_; }

protected:
    std::shared_ptr<CommonMfaSetupController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;

private:
    void onBack();

    QString flowToken_;
    AuthFlowResult flowResult_;
    CommonMfaSetupConfig config_;
    MfaResultCallback onResult_;
    MfaCancelCallback onCancel_;
    QVBoxLayout* backArea_ = nullptr;
    MfaScrollBody* body_ = nullptr;
    QPointer<QWidget> view_;
    kit::Subscriptions subs_;
};

}  // namespace doro
