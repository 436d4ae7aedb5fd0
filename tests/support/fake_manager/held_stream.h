#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/support/server_callback.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fake {

// Server-stream calls held open under a test handle. A method answered with
// FakeManager::Reply::holdOpen(handle) writes the reply's stream messages, then stays open until
// the test pushes more, ends or fails it, or the client cancels. Every call so answered is
// attached here in arrival order; the test addresses the newest open one unless it names another.
// Dropping the connection is FakeManager::restart(). Thread-safe.
class HeldStream {
public:
    class Attachment;

    // Queues a message on the newest open call (false when none is open).
    bool push(const google::protobuf::Message& message);
    // The same, on the call with the given arrival index (0 = first).
    bool pushTo(int index, const google::protobuf::Message& message);
    // Queues a message on every open call; the number of calls reached.
    int pushAll(const google::protobuf::Message& message);
    // Ends the newest open call once its queued messages are written.
    bool end(grpc::Status status = grpc::Status::OK);
    bool fail(grpc::Status status) { return end(std::move(status)); }

    int callCount() const;
    int openCount() const;
    // Blocks until `n` calls have arrived (false when `timeout` passed first).
    bool waitForCalls(int n, std::chrono::milliseconds timeout) const;
    // Blocks until no call is open.
    bool waitUntilNoneOpen(std::chrono::milliseconds timeout) const;

    // Server side: takes over writing and finishing the call of `reactor`. The test sees the call
    // only once publish() lists it, so the reactor holds its attachment before any write the test
    // starts can complete.
    std::shared_ptr<Attachment> attach(grpc::ServerGenericBidiReactor* reactor);
    void publish(const std::shared_ptr<Attachment>& attachment);

private:
    friend class Attachment;
    std::shared_ptr<Attachment> newestOpenLocked() const;
    void notify();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::shared_ptr<Attachment>> calls_;
};

// One held call: the reactor's writes go through here, so that queueing from the test thread
// and completions on gRPC's threads never race.
class HeldStream::Attachment {
public:
    Attachment(HeldStream* owner, grpc::ServerGenericBidiReactor* reactor) : owner_(owner), reactor_(reactor) {}

    void enqueue(std::string bytes);
    void finish(grpc::Status status);
    bool open() const;

    // From the reactor.
    void onWriteDone(bool ok);
    void onCancel();
    void onDone();

private:
    // Called with mutex_ held; returns what to do outside the lock.
    enum class Next { Nothing, Write, Finish };
    Next nextLocked();
    void run(Next next);

    HeldStream* owner_;
    grpc::ServerGenericBidiReactor* reactor_;
    mutable std::mutex mutex_;
    std::deque<std::string> queue_;
    grpc::ByteBuffer out_;
    bool writing_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    bool done_ = false;
    grpc::Status status_;
};

}  // namespace fake
