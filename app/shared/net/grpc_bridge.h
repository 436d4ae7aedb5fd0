#pragma once

#include "shared/net/wire/manager_wire.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace net {

// The typed side of the wire's streams: messages are serialized here and parsed here, on the Qt
// thread (a client stream's messages on the wire's thread, as they are made).

// A message of a stream that does not parse ends the stream with INTERNAL, as gRPC's own typed
// reader does.
inline grpc::Status unparsableMessageStatus() {
    return grpc::Status(grpc::StatusCode::INTERNAL, "cannot parse a message from the manager");
}

// A server stream: every message and the final status reach the Qt thread, in order, through the
// handlers, as long as `receiver` lives.
template <class Req, class Resp>
class ServerStreamCall {
public:
    struct Handlers {
        std::function<void(Resp)> onMessage;
        std::function<void(grpc::Status)> onDone;
    };

    static std::shared_ptr<ServerStreamCall> start(wire::Channel& channel, const std::string& path,
                                                   const CallOptions& options, const Req& request, QObject* receiver,
                                                   Handlers handlers) {
        struct Shared {
            Handlers handlers;
            std::weak_ptr<wire::Call> call;
            bool unparsable = false;
        };
        auto shared = std::make_shared<Shared>();
        shared->handlers = std::move(handlers);
        auto onMessage = [shared](std::string bytes) {
            if (shared->unparsable) return;
            Resp message;
            if (!message.ParseFromString(bytes)) {
                shared->unparsable = true;
                if (auto c = shared->call.lock()) c->cancel();
                return;
            }
            if (shared->handlers.onMessage) shared->handlers.onMessage(std::move(message));
        };
        auto onDone = [shared](grpc::Status status) {
            if (shared->unparsable) status = unparsableMessageStatus();
            if (shared->handlers.onDone) shared->handlers.onDone(std::move(status));
        };
        auto call = std::shared_ptr<ServerStreamCall>(new ServerStreamCall);
        call->call_ = channel.serverStream(path, request.SerializeAsString(), options, receiver, std::move(onMessage),
                                           std::move(onDone));
        shared->call = call->call_;
        return call;
    }

    // Ends the stream early; the status still follows, CANCELLED.
    void cancel() { call_->cancel(); }

private:
    ServerStreamCall() = default;

    std::shared_ptr<wire::Call> call_;
};

// A client stream: write() and finish() from the Qt thread; the response and status reach the Qt
// thread through onDone. The call stays open until finish() or cancel().
template <class Req, class Resp>
class ClientStreamCall {
public:
    using DoneHandler = std::function<void(grpc::Status, Resp)>;

    static std::shared_ptr<ClientStreamCall> start(wire::Channel& channel, const std::string& path,
                                                   const CallOptions& options, QObject* receiver, DoneHandler onDone) {
        auto call = std::shared_ptr<ClientStreamCall>(new ClientStreamCall);
        call->stream_ = channel.clientStream(path, options, receiver,
                                             [onDone = std::move(onDone)](grpc::Status status, std::string bytes) {
                                                 Resp response;
                                                 if (status.ok() && !response.ParseFromString(bytes))
                                                     status = unparsableMessageStatus();
                                                 if (onDone) onDone(std::move(status), std::move(response));
                                             });
        return call;
    }

    // Queues one message; ignored after finish() or cancel().
    void write(const Req& message) { stream_->write(message.SerializeAsString()); }
    // No more messages: the stream is half-closed once the queue has drained.
    void finish() { stream_->finish(); }
    // Writes the messages of `source`, each made only once the one before was written, then
    // half-closes. Ignored after finish() or cancel().
    void writeFrom(std::shared_ptr<MessageSource<Req>> source) {
        stream_->writeFrom(std::make_shared<Serializing>(std::move(source)));
    }
    // Drops the messages not yet handed to gRPC; the one in flight stays alive until it is done.
    void cancel() { stream_->cancel(); }

private:
    class Serializing final : public MessageSource<std::string> {
    public:
        explicit Serializing(std::shared_ptr<MessageSource<Req>> source) : source_(std::move(source)) {}
        std::optional<std::string> next() override {
            std::optional<Req> message = source_->next();
            if (!message) return std::nullopt;
            return message->SerializeAsString();
        }

    private:
        std::shared_ptr<MessageSource<Req>> source_;
    };

    ClientStreamCall() = default;

    std::shared_ptr<wire::ClientStream> stream_;
};

}  // namespace net
