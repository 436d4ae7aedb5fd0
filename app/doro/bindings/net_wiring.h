#pragma once

#include "shared/models/manager_config.h"

#include "shared/net/net_services.h"

#include "kit/deps.h"

#include <QPointer>

class VpnConnectionController;

namespace doro {

// Holds "check network" toasts back while the followed connection controller changes the
// connection; holds nothing before it is followed or once it is gone.
class ConnectionChangeToastSuppressor : public net::CheckNetworkToastSuppressor {
public:
    ConnectionChangeToastSuppressor();
    ~ConnectionChangeToastSuppressor() override;
    void follow(VpnConnectionController* controller);
    bool suppressesCheckNetworkToast() const override;

private:
    QPointer<VpnConnectionController> controller_;
};

// Registers the manager client's collaborators in `deps` under their interface types: the tokens
// (stored, renewed through the UserModel), the remembered TLS choices and last manager, the
// manager configuration loader, the version gate and dialog with the navigation, session and
// browser its actions reach, the language of the error texts and the "check network" toast
// suppressor (following the connection controller once it is made); then connects the
// token-refresh reset of the UserModel and the error-code texts of the form errors. Needs the UserModel and the
// ManagerConfig registered; run once the store is open and before the GrpcClient is made. The logout seam forwards to
// the global logout handler registered later; no MFA gate presenter or error toast is registered here: the client then
// uses its refusing stand-ins.
void registerNetServices(kit::Deps& deps);

// The manager configuration's outside calls: GetGlobalConfiguration through a ConfigRepository
// made on first use and kept, and the stored login-methods cache. The current address is
// `manager`'s.
ManagerConfigDependencies managerConfigDependencies(const DoroManager* manager);

}  // namespace doro
