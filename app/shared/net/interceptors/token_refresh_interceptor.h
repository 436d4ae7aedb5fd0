#pragma once

#include "shared/net/net_error.h"

#include "kit/async.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace net {

class GrpcClient;

// Renews the tokens once for every caller that met an expired or invalid token at the same
// time; logs out exactly once when renewal is impossible or the account is disabled.
class TokenRefreshInterceptor {
public:
    static TokenRefreshInterceptor& instance();

    // True when the tokens were renewed and the failed call may be repeated.
    QCoro::Task<bool> handleTokenRefresh(NetError error);
    // A refresh asked for by the user-information refresh after an authentication failure.
    QCoro::Task<bool> refreshTokenForAuthFailure();
    static bool isTokenExpiredError(const NetError& error);
    // After a sign-in stored new tokens.
    void reset();

    // The client whose stub carries the refresh; found in the registry when not set.
    void setClient(GrpcClient* client) { client_ = client; }
    bool logoutTriggered() const { return logoutTriggered_; }
    bool refreshing() const { return refresh_->running(); }

private:
    QCoro::Task<bool> singleFlightRefresh();
    QCoro::Task<bool> runRefreshCall(QPointer<GrpcClient> client);
    QCoro::Task<> synchronizedLogout();
    GrpcClient* client();

    QPointer<GrpcClient> client_;
    // Replaced by reset(): a refresh still running is then no longer joined.
    std::unique_ptr<kit::SingleFlight<bool>> refresh_ = std::make_unique<kit::SingleFlight<bool>>();
    std::shared_ptr<kit::Completer<>> logoutInProgress_;
    bool logoutTriggered_ = false;
};

}  // namespace net
