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

namespace doro {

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
    using Factory =
        std::function<std::shared_ptr<CommonForgotPasswordController>(CommonForgotPasswordController::Inputs inputs)>;

    // Without a factory the controller is made over the registered login service.
    CommonForgotPasswordWidget(std::function<void()> onDone, std::function<void()> onClosed,
                               std::optional<ForgotPasswordPrefillData> prefill, CommonForgotPasswordConfig config,
                               ControllerCallback onControllerCreated = {},
                               ControllerCallback onControllerDisposed = {}, QWidget* parent = nullptr,
                               Factory factory = {});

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
    Factory factory_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* stepView_ = nullptr;
};

}  // namespace doro
