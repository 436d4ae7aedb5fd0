#pragma once

#include <QWidget>

#include <functional>

namespace doro {

class CommonForgotPasswordController;
class CommonLoginController;
struct CommonForgotPasswordServices;
class CommonMfaSetupController;

// The bodies of the sign-in steps after the form, over the controller's flow: each is marked as
// a step body (property "stepBody") for the screen to start it. The created and disposed
// callbacks report the embedded view's controller.
QWidget* makeMfaVerifyBody(CommonLoginController* controller, QWidget* parent);
QWidget* makeMfaSetupBody(CommonLoginController* controller, std::function<void(CommonMfaSetupController*)> created,
                          std::function<void(CommonMfaSetupController*)> disposed, QWidget* parent);
// The recovery over `services`, centred at `maxContentWidth` when that is finite.
QWidget* makeForgotPasswordBody(CommonLoginController* controller, const CommonForgotPasswordServices& services,
                                double maxContentWidth, std::function<void(CommonForgotPasswordController*)> created,
                                std::function<void(CommonForgotPasswordController*)> disposed, QWidget* parent);

}  // namespace doro
