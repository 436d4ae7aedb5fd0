#pragma once

#include "shared/net/grpc_init_error_type.h"
#include "shared/net/net_services.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace net {

class GrpcClient;

// After a join: compares the app's version with the manager's limits and lets the version
// dialog decide whether the join stands. A blocking verdict (incompatible, forceUpdate) never
// proceeds unless the dialog says so: a missing or failing dialog refuses.
class CheckVersionCompatibility {
public:
    // `services` must carry a version gate and a version dialog (GrpcClient fills the stand-ins).
    CheckVersionCompatibility(GrpcClient* client, const NetServices& services)
        : client_(client), gate_(services.versionGate), dialog_(services.versionDialog) {}

    // success (not checked / nothing to check / the limits could not be read), compatible, or
    // the verdict when the dialog does not let the join proceed.
    QCoro::Task<GrpcInitErrorType> checkVersionCompatibility();

    void setOnSwitchManager(std::function<void()> callback) { onSwitchManager_ = std::move(callback); }

    // Set by the version dialog's switch-manager action on the home page; consumed by the next
    // check, cleared by the sign-in screen and the manager page before they connect.
    static bool skipNextVersionCheck;

    static bool isBlocking(GrpcInitErrorType verdict) {
        return verdict == GrpcInitErrorType::incompatible || verdict == GrpcInitErrorType::forceUpdate;
    }

private:
    QCoro::Task<bool> handleVersionCheckResult(GrpcInitErrorType verdict);

    GrpcClient* client_;
    VersionGate* gate_;
    VersionDialog* dialog_;
    std::function<void()> onSwitchManager_;
};

}  // namespace net
