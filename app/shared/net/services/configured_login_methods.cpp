/*
 * Reads the login methods held by the manager configuration and converts them, passing an absent
 * value on as none.
 */
#include "shared/net/services/configured_login_methods.h"

#include "shared/models/manager_config.h"
#include "shared/net/repositories/auth_mapping.h"

namespace net {

std::optional<LoginMethods> configuredLoginMethods(const ManagerConfig& config) {
    const auto& methods = config.loginMethods();
    if (!methods) return std::nullopt;
    return toLoginMethods(*methods);
}

}  // namespace net
