/*
 * Forwards a manager switch to sign-in: one call clears a static flag, the other awaits the
 * controller found in the registry.
 */
#include "shared/modules/config_manager/login_manager_switch.h"

#include "shared/base/controller_registry.h"
#include "shared/modules/login/common_login_controller.h"

#include <QPointer>

namespace doro {

void LoginManagerSwitch::clearReconnectBeforeSignIn() { CommonLoginController::reconnectBeforeNextAction = false; }

QCoro::Task<> LoginManagerSwitch::handleManagerSwitched() {
    // A null result leaves nothing to reset, and the task simply completes.
    QPointer<CommonLoginController> login = ControllerRegistry::instance().findLast<CommonLoginController>();
    if (login) co_await login->handleManagerSwitched();
}

}  // namespace doro
