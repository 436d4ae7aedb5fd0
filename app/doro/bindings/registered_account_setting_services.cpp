/*
 * Looks up each service of the account page in the registry at the moment of the call and keeps
 * nothing but the registry reference, so a later registration is seen by the next call. Accessors
 * returning a reference dereference what `find` gives, so their type has to be registered first.
 * Those returning a pointer pass on the result of `tryFind`, and the caller has to check it.
 */
#include "doro/bindings/registered_account_setting_services.h"

#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/account_setting/account_security_dialogs.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"
#include "shared/services/error_manager/error_manager.h"
#include "shared/services/logout/logout_service.h"

#include "kit/deps.h"

namespace doro {

UserModel& RegisteredAccountSettingServices::user() { return *deps_.find<UserModel>(); }

net::UserService& RegisteredAccountSettingServices::users() { return *deps_.find<net::UserService>(); }

net::LoginService& RegisteredAccountSettingServices::logins() { return *deps_.find<net::LoginService>(); }

// Built anew from the registry and returned by value at each call.
CommonForgotPasswordServices RegisteredAccountSettingServices::recovery() {
    return CommonForgotPasswordServices::fromDeps(deps_);
}

ManagerConfig* RegisteredAccountSettingServices::managerConfig() { return deps_.tryFind<ManagerConfig>(); }

AccountSecurityDialogs* RegisteredAccountSettingServices::dialogs() { return deps_.tryFind<AccountSecurityDialogs>(); }

ExternalUrlOpener* RegisteredAccountSettingServices::urlOpener() { return deps_.tryFind<ExternalUrlOpener>(); }

LogoutService* RegisteredAccountSettingServices::logout() { return deps_.tryFind<LogoutService>(); }

const ErrorCodeLocalizer* RegisteredAccountSettingServices::errorCodes() { return deps_.tryFind<ErrorCodeLocalizer>(); }

}  // namespace doro
