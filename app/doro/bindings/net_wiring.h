#pragma once

#include "shared/models/manager_config.h"

namespace doro {

// Connects the manager client to the rest of the app: the key-value store (tokens, TLS choices,
// last manager), the user model, the manager configuration, the version check, the language
// and the translations, and the error-code texts of the form errors. Run by the registrations
// once the store is open and before the GrpcClient is made.
//
// Hooks whose side is not in the app yet answer safely and log: no logout handler (a token that
// cannot be renewed leaves the session as it is), no MFA gate, no toast layer (the text is
// logged), no version dialog (the verdict alone decides).
void installNetServices();

// The manager configuration's outside calls: GetGlobalConfiguration through a ConfigRepository
// made on first use and kept. The current address is the registered DoroManager's.
ManagerConfigDependencies managerConfigDependencies();

}  // namespace doro
