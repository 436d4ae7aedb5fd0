#pragma once

#include "shared/models/manager_config.h"

#include "kit/deps.h"

namespace doro {

// Registers the manager client's collaborators in `deps` under their interface types: the tokens
// (stored, renewed through the UserModel), the remembered TLS choices and last manager, the
// manager configuration loader, the version gate and dialog, and the language of the error texts;
// then connects the version dialog's environment, the token-refresh reset of the UserModel and the
// error-code texts of the form errors. Needs the UserModel and the ManagerConfig registered; run
// once the store is open and before the GrpcClient is made. The logout seam forwards to the global
// logout handler registered later; no MFA gate presenter or error toast is registered here: the
// client then uses its refusing stand-ins.
void registerNetServices(kit::Deps& deps);

// The manager configuration's outside calls: GetGlobalConfiguration through a ConfigRepository
// made on first use and kept. The current address is the registered DoroManager's.
ManagerConfigDependencies managerConfigDependencies();

}  // namespace doro
