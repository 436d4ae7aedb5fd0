#pragma once

#include "shared/modules/config_manager/common_config_manager_controller.h"

namespace doro {

// The sign-in controller's side of a manager switch: its one-shot reconnect flag, and the reset
// of the most recent live sign-in controller for the new manager.
class LoginManagerSwitch final : public SignInManagerSwitch {
public:
    void clearReconnectBeforeSignIn() override;
    QCoro::Task<> handleManagerSwitched() override;
};

}  // namespace doro
