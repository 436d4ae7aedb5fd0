#pragma once

#include <QObject>

#include <grpcpp/support/status.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The manager's calls as bytes on the wire. gRPC and the forty libraries it pulls in live in a
// module of their own (data/doro_wire) that the app loads after its first frame; the app module
// meets it only through these interfaces, so it links no gRPC library. grpc::Status is used as a
// plain value (its header needs no library).
//
// Every handler given here runs on the thread of the application object.

namespace net {

// Deadline and metadata of one call.
struct CallOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::vector<std::pair<std::string, std::string>> metadata;
};

// The messages of a client stream, made one at a time when the stream can take the next.
template <class Message>
class MessageSource {
public:
    virtual ~MessageSource() = default;
    // The next message, or none at the end. Called on the wire's own thread, one call at a time.
    virtual std::optional<Message> next() = 0;
};

namespace wire {

using Handler = std::function<void()>;
using StatusHandler = std::function<void(grpc::Status)>;
using ReplyHandler = std::function<void(grpc::Status, std::string)>;
using MessageHandler = std::function<void(std::string)>;

// A stream in flight.
class Call {
public:
    virtual ~Call() = default;
    // Ends the call early; its status still follows, CANCELLED.
    virtual void cancel() = 0;
};

// A client stream: write() and finish() from the Qt thread; the call stays open until finish() or
// cancel(). cancel() drops the messages not yet handed to gRPC.
class ClientStream : public Call {
public:
    // Queues one message; ignored after finish() or cancel().
    virtual void write(std::string message) = 0;
    // No more messages: the stream is half-closed once the queue has drained.
    virtual void finish() = 0;
    // Writes the messages of `source`, each made only once the one before was written, then
    // half-closes. Ignored after finish() or cancel().
    virtual void writeFrom(std::shared_ptr<MessageSource<std::string>> source) = 0;
};

enum class ChannelState { Idle, Connecting, Ready, TransientFailure, Shutdown };

// One HTTP/2 channel with the calls in flight on it. `path` is "/<service>/<method>".
class Channel {
public:
    virtual ~Channel() = default;

    virtual void unary(const std::string& path, std::string request, const CallOptions& options, ReplyHandler done) = 0;
    // The handlers run as long as `receiver` lives; the call holds itself until its status arrived.
    virtual std::shared_ptr<Call> serverStream(const std::string& path, std::string request, const CallOptions& options,
                                               QObject* receiver, MessageHandler onMessage, StatusHandler onDone) = 0;
    // The headers go out with the first message (or the half-close).
    virtual std::shared_ptr<ClientStream> clientStream(const std::string& path, const CallOptions& options,
                                                       QObject* receiver, ReplyHandler onDone) = 0;

    // The state now; `tryToConnect` starts a connect from Idle.
    virtual ChannelState state(bool tryToConnect) = 0;
    // `done(true)` once the state left `last`, `done(false)` at the deadline.
    virtual void notifyOnStateChange(ChannelState last, std::chrono::system_clock::time_point deadline,
                                     std::function<void(bool)> done) = 0;

    // The calls in flight on this channel.
    virtual int callCount() const = 0;
    // Runs `fn` once no call is in flight (posted at once when none is now).
    virtual void whenNoCalls(Handler fn) = 0;
    virtual void cancelCalls() = 0;
};

struct ChannelSettings {
    std::string target;  // "host:port"
    bool useTls = false;
    std::string rootCertificates;  // PEM; empty means the system's trusted roots
};

class Library {
public:
    // The version of these interfaces the program was built with. It changes with every change to
    // them that a module built before would not follow (a virtual function added, moved or changed,
    // a struct passed across changed).
    static constexpr int kAbiVersion = 1;

    // The version the library was built with: WireLoader uses no library of another. First of the
    // virtual functions, where every version has it.
    virtual int abiVersion() const = 0;

    // Does not connect; the first call or state(true) does.
    virtual std::shared_ptr<Channel> createChannel(const ChannelSettings& settings) = 0;
    // Cancels every call in flight and waits (bounded) until their completions have run; later
    // completions are dropped. Called once when the process quits.
    virtual void shutdownAll(std::chrono::milliseconds wait) = 0;
    virtual bool isShutDown() const = 0;

protected:
    ~Library() = default;
};

// The C entry the module exports: Library* doro_manager_wire().
using LibraryEntry = Library* (*)();
inline constexpr char kLibraryEntrySymbol[] = "doro_manager_wire";

}  // namespace wire
}  // namespace net
