#pragma once

#include "shared/net/stream/resilient_grpc_stream.h"

#include "shared/models/control_stream.h"

#include <QString>

// Where and with what request each connection attempt of the control stream is made; asked anew
// at every attempt, so a reconnect carries the token stored by then.
class ControlStreamTarget {
public:
    struct Endpoint {
        QString host;
        int port = 0;
        bool useTls = true;
    };
    virtual ~ControlStreamTarget() = default;
    virtual Endpoint endpoint() const = 0;
    virtual ControlStreamRequest request() const = 0;
};

// The control stream as `ClientConnectTunnel` on the manager: a channel of its own per attempt,
// the call without deadline and without metadata.
class ManagerStreamTransport : public ControlStreamTransport {
public:
    explicit ManagerStreamTransport(const ControlStreamTarget* target) : target_(target) {}

    QCoro::Task<std::shared_ptr<net::ManagedChannel>> createChannel() override;
    QCoro::Task<std::shared_ptr<ControlStreamCall>> openStream(std::shared_ptr<net::ManagedChannel> channel,
                                                               QObject* receiver,
                                                               ControlStreamHandlers handlers) override;

private:
    const ControlStreamTarget* target_;
};
