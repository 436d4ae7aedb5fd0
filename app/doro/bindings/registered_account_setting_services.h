#pragma once

#include "shared/modules/account_setting/account_setting_services.h"

namespace kit {
class Deps;
}

namespace doro {

// The account page's services as registered at the moment each is asked for.
class RegisteredAccountSettingServices final : public AccountSettingServices {
public:
    explicit RegisteredAccountSettingServices(kit::Deps& deps) : deps_(deps) {}

    UserModel& user() override;
    net::UserService& users() override;
    net::LoginService& logins() override;
    CommonForgotPasswordServices recovery() override;
    ManagerConfig* managerConfig() override;
    AccountSecurityDialogs* dialogs() override;
    ExternalUrlOpener* urlOpener() override;
    LogoutService* logout() override;
    const ErrorCodeLocalizer* errorCodes() override;

private:
    kit::Deps& deps_;
};

}  // namespace doro
