#pragma once

#include "shared/net/net_error.h"

#include "kit/async.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace net {

class GrpcClient;

// Runs one reconnect for every caller whose transport went away at the same time.
class ConnectionErrorInterceptor {
public:
    static ConnectionErrorInterceptor& instance();

    // True when a reconnect was run (or joined) and finished without throwing.
    QCoro::Task<bool> handleConnectionError(NetError error, int attempt);
    static bool isGrpcConnectionError(const NetError& error);
    // Forgets the shared reconnect (logout); a running one is left alone.
    void reset();

    void setClient(GrpcClient* client) { client_ = client; }

private:
    GrpcClient* client();
    static QCoro::Task<bool> runReconnect(QPointer<GrpcClient> client);

    QPointer<GrpcClient> client_;
    // Replaced by reset(): a reconnect still running is then no longer joined.
    std::unique_ptr<kit::SingleFlight<bool>> reconnect_ = std::make_unique<kit::SingleFlight<bool>>();
};

}  // namespace net
