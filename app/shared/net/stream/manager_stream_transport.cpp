/*
 * Opens the control stream on the manager and translates between the gRPC call and the handlers of
 * the layer above. createChannel() comes first and its channel goes into openStream(), which asks
 * the target for the request at that moment. The returned subscription is completed by the call's
 * final status, which is what cancel() waits for.
 */
#include "shared/net/stream/manager_stream_transport.h"

#include "shared/net/doro_client_methods.h"
#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_channel.h"
#include "shared/net/repositories/connection_mapping.h"

#include "kit/async.h"

#include "manager/v25/client.pb.h"

namespace {

namespace pb = manager::v25::client;
using StreamCall = net::ServerStreamCall<pb::Connection_CreateReq, pb::Connection_Stream>;

// The open call; ended when its status reached the UI thread.
class ServerStreamSubscription : public ControlStreamCall {
public:
    void setCall(std::shared_ptr<StreamCall> call) { call_ = std::move(call); }
    void markEnded() { ended_.complete(); }

    QCoro::Task<> cancel() override {
        if (call_) call_->cancel();
        // A copy shares its state with the member, so the wait does not depend on this object
        // surviving until the status arrives.
        kit::Completer<> ended = ended_;
        co_await ended;
    }

private:
    std::shared_ptr<StreamCall> call_;
    kit::Completer<> ended_;
};

}  // namespace

QCoro::Task<std::shared_ptr<net::ManagedChannel>> ManagerStreamTransport::createChannel() {
    const auto e = target_->endpoint();
    if (e.host.isEmpty() || e.port <= 0)
        throw net::NetException(net::NetError::exception(QStringLiteral("control stream: no manager endpoint")));
    std::shared_ptr<net::ManagedChannel> channel =
        co_await net::GrpcChannelFactory::createChannel(e.host, e.port, e.useTls);
    co_return channel;
}

QCoro::Task<std::shared_ptr<ControlStreamCall>> ManagerStreamTransport::openStream(
    std::shared_ptr<net::ManagedChannel> channel, QObject* receiver, ControlStreamHandlers handlers) {
    auto subscription = std::make_shared<ServerStreamSubscription>();
    // The subscription owns the call that gets these handlers; a shared pointer in them would
    // close an ownership cycle.
    std::weak_ptr<ServerStreamSubscription> weak = subscription;
    StreamCall::Handlers h;
    h.onMessage = [onMessage = handlers.onMessage](pb::Connection_Stream m) {
        if (onMessage) onMessage(net::toControlStreamMessage(m));
    };
    h.onDone = [weak, onError = handlers.onError, onEnd = handlers.onEnd](grpc::Status status) {
        // Marked before the callbacks run: they may start a reconnect that cancels this
        // subscription, and that cancel can then finish without waiting.
        if (auto s = weak.lock()) s->markEnded();
        if (status.ok()) {
            if (onEnd) onEnd();
        } else if (onError) {
            onError(net::NetError::fromStatus(status));
        }
    };
    net::DoroClientStub stub(std::move(channel));
    // The rule of the method: no deadline and no metadata (the token travels in the request).
    net::CallOptions options;
    options.timeout = std::nullopt;
    const auto& rule = net::MethodRule::get("ClientConnectTunnel");
    // A rule value of 0 or less leaves the stream unbounded; a positive one would end even a
    // healthy stream after that many milliseconds.
    if (rule.deadlineMs > 0) options.timeout = std::chrono::milliseconds(rule.deadlineMs);
    subscription->setCall(
        stub.clientConnectTunnel(net::toMessage(target_->request()), std::move(options), receiver, std::move(h)));
    co_return subscription;
}
