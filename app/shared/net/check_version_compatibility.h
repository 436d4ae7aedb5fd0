#pragma once

#include "shared/net/grpc_init_error_type.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace net {

class GrpcClient;

// After a join: compares the app's version with the manager's limits and lets the version
// dialog decide whether the join stands.
class CheckVersionCompatibility {
public:
    explicit CheckVersionCompatibility(GrpcClient* client) : client_(client) {}

    // success (not checked / nothing to check / check failed), compatible, or the blocking
    // verdict (incompatible, forceUpdate) when the dialog does not let the join proceed.
    QCoro::Task<GrpcInitErrorType> checkVersionCompatibility();

    void setOnSwitchManager(std::function<void()> callback) { onSwitchManager_ = std::move(callback); }

    // Set by the version dialog's switch-manager action on the home page; consumed by the next
    // check, cleared by the sign-in screen and the manager page before they connect.
    static bool skipNextVersionCheck;

private:
    QCoro::Task<bool> handleVersionCheckResult(GrpcInitErrorType verdict);

    GrpcClient* client_;
    std::function<void()> onSwitchManager_;
};

}  // namespace net
