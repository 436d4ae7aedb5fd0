#pragma once

#include "shared/models/login_methods.h"

#include <optional>

class ManagerConfig;

namespace net {

// The login methods of the manager configuration; none before a configuration or the cache gave
// them.
std::optional<LoginMethods> configuredLoginMethods(const ManagerConfig& config);

}  // namespace net
