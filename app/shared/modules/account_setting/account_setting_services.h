#pragma once

class AccountSecurityDialogs;
class ErrorCodeLocalizer;
class LogoutService;
class ManagerConfig;
class UserModel;

namespace net {
class LoginService;
class UserService;
}  // namespace net

namespace doro {
class ExternalUrlOpener;
struct CommonForgotPasswordServices;
}  // namespace doro

// The account page's services, found at each use: the page's controller reads them when the page
// opens, its dialogs when each one opens, so a service made at its first use is made then. The
// required ones throw kit::DepsError when missing; the others are null.
class AccountSettingServices {
public:
    virtual ~AccountSettingServices() = default;
    virtual UserModel& user() = 0;
    virtual net::UserService& users() = 0;
    virtual net::LoginService& logins() = 0;
    // The password dialog's recovery step.
    virtual doro::CommonForgotPasswordServices recovery() = 0;
    virtual ManagerConfig* managerConfig() = 0;
    virtual AccountSecurityDialogs* dialogs() = 0;
    virtual doro::ExternalUrlOpener* urlOpener() = 0;
    // What a deleted account and a changed password sign out through.
    virtual LogoutService* logout() = 0;
    // The texts of error codes the manager sent without a message.
    virtual const ErrorCodeLocalizer* errorCodes() = 0;
};
