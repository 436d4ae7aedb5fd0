#pragma once

#include "shared/base/base_view.h"
#include "shared/modules/forgot_password/common_forgot_password_controller.h"
#include "shared/modules/forgot_password/password_flow_session.h"
#include "shared/modules/login/login_types.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace kit {
class Deps;
class Translations;
}  // namespace kit
namespace net {
class LanguageInfo;
class LoginService;
}  // namespace net

namespace doro {

// What the recovery view works with: the login service its controller runs the flow on
// (required), the language of flow-ending errors (see CommonForgotPasswordController) and the
// translations whose locale names the country picker (none names it empty).
struct CommonForgotPasswordServices {
    net::LoginService* login = nullptr;
    const net::LanguageInfo* language = nullptr;
    kit::Translations* translations = nullptr;

    // Throws kit::DepsError when the login service is not registered.
    static CommonForgotPasswordServices fromDeps(kit::Deps& deps);
};

// How a surface shows password recovery: the sign-in screen takes the defaults; the account
// password dialog passes {small, loginLayout false, its session, embedded, no success step,
// "account.recovery"}.
struct CommonForgotPasswordConfig {
    CommonLoginWidgetSize size = CommonLoginWidgetSize::normal;
    // The sign-in look of the code and new-password steps; false gives the embedded look.
    bool loginLayout = true;
    // A ready flow: recovery starts at the code step.
    std::optional<PasswordFlowSession> initialSession;
    // No back button and no scroll frame.
    bool embedded = false;
    bool showSuccessStep = true;
    // Prefix of the code step's automation identifiers; none marks nothing.
    std::optional<QString> semanticIdPrefix;

    bool small() const { return size == CommonLoginWidgetSize::small; }
};

// The password-recovery view: one step view for the controller's step inside the surface's frame.
class CommonForgotPasswordWidget : public BaseView<CommonForgotPasswordController> {
    Q_OBJECT
public:
    CommonForgotPasswordWidget(CommonForgotPasswordServices services, std::function<void()> onDone,
                               std::function<void()> onClosed, std::optional<ForgotPasswordPrefillData> prefill,
                               CommonForgotPasswordConfig config, ControllerCallback onControllerCreated = {},
                               ControllerCallback onControllerDisposed = {}, QWidget* parent = nullptr);

    const CommonForgotPasswordConfig& config() const { return config_; }
    // The step view shown now.
    QWidget* stepView() const { return stepView_; }

protected:
    std::shared_ptr<CommonForgotPasswordController> createController() override;
    void initState() override;
    void rebuild() override;
    // Builds the step again in the new language, keeping what was typed.
    void retranslate() override;

private:
    QWidget* buildStepView(ForgotPasswordStep step);

    std::function<void()> onDone_;
    std::function<void()> onClosed_;
    std::optional<ForgotPasswordPrefillData> prefill_;
    CommonForgotPasswordConfig config_;
    CommonForgotPasswordServices services_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* stepView_ = nullptr;
};

}  // namespace doro
