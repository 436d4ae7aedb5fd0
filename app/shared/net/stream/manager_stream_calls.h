#pragma once

#include "shared/net/net_error.h"
#include "shared/net/stream/manager_stream_transport.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace net {

class GrpcClient;
struct NetServices;

// The manager calls around the control stream: the address and token a stream is opened with, the
// readiness ping of a connect, the token refresh after a stream error and the report of the port a
// node answers on.
class ManagerStreamCalls {
public:
    // `grpc` outlives the calls.
    explicit ManagerStreamCalls(GrpcClient* grpc) : grpc_(grpc) {}

    ControlStreamTarget::Endpoint endpoint() const;
    // "" without a token store.
    QString accessToken() const;
    const NetServices& services() const;

    // The "Ping" rule's call with a deadline of `timeoutMs`: false at once without a manager
    // connection or a token store; a failed call throws.
    QCoro::Task<bool> ping(qint64 timeoutMs);
    // "ClientReport" with the rule's deadline and the token read now; throws when it fails or
    // when there is no manager connection or token store.
    QCoro::Task<> clientReport(QString networkId, QString serviceNodeId, qint64 port);

    // The shared token refresh for a stream error: true when `error` asked for one and it
    // succeeded.
    QCoro::Task<bool> refreshToken(NetError error);

private:
    GrpcClient* grpc_;
};

}  // namespace net
