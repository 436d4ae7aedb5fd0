#pragma once

#include <QObject>
#include <QPointer>

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/client_callback.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace net {

// Deadline and metadata of one call.
struct CallOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::vector<std::pair<std::string, std::string>> metadata;

    void applyTo(grpc::ClientContext* ctx) const;
};

// Hands gRPC completions (which run on gRPC's threads) to the Qt thread, and keeps the calls in
// flight so that they can be cancelled together.
//
// A call's state (its context, and through it the channel) is released on the Qt thread, never on
// a gRPC thread: the last channel released on gRPC's callback thread shuts down the completion
// queue that thread polls, cannot join itself, and the thread goes on polling the freed queue.
class GrpcBridge {
public:
    // Runs `fn` on the thread of the application object, queued. After shutdownAll() `fn` is
    // no longer run, but it is still released on that thread.
    static void post(std::function<void()> fn);

    // Cancels every tracked call and waits (bounded) until their completions have run; later
    // completions are dropped instead of posted. Called once when the process quits.
    static void shutdownAll(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
    static bool isShutDown();
};

// The calls in flight on one channel.
class CallTracker {
public:
    void add(const std::shared_ptr<grpc::ClientContext>& ctx);
    void remove(grpc::ClientContext* ctx);
    // Cancels outside the lock: a cancelled call may complete on this thread.
    void cancelAll();
    int size() const;
    // Runs `fn` on the Qt thread once no call is tracked (at once, posted, when none is now).
    void whenEmpty(std::function<void()> fn);

private:
    mutable std::mutex mutex_;
    std::unordered_map<grpc::ClientContext*, std::weak_ptr<grpc::ClientContext>> contexts_;
    std::vector<std::function<void()>> emptyWaiters_;
};

namespace detail {
// Registers a call process-wide and with its channel's tracker (which may be null), and removes
// it in the reverse order, so a call known to a tracker is always known process-wide: once the
// process-wide set is empty, so is every tracker. A call registered after shutdownAll() is
// cancelled at once.
void track(const std::shared_ptr<CallTracker>& tracker, const std::shared_ptr<grpc::ClientContext>& ctx);
void untrack(const std::shared_ptr<CallTracker>& tracker, grpc::ClientContext* ctx);
}  // namespace detail

template <class Resp>
struct UnaryResult {
    grpc::Status status;
    Resp response;
};

// A unary call started with the callback API and awaited on the Qt thread:
//
//   auto r = co_await unaryCall<Empty, Empty>(options, request, &tracker,
//       [stub](auto* ctx, auto* req, auto* resp, auto done) { stub->async()->Ping(ctx, req, resp, std::move(done)); });
//
// The context, request and response live in one shared state that outlives the call; the
// coroutine resumes on the Qt thread, never inside await_suspend.
template <class Req, class Resp>
class UnaryCall {
public:
    using Starter = std::function<void(grpc::ClientContext*, const Req*, Resp*, std::function<void(grpc::Status)>)>;

    struct State {
        grpc::ClientContext ctx;
        Req request;
        UnaryResult<Resp> result;
        std::coroutine_handle<> waiter;
        std::shared_ptr<CallTracker> tracker;
    };

    UnaryCall(const CallOptions& options, Req request, std::shared_ptr<CallTracker> tracker, Starter starter)
        : state_(std::make_shared<State>()), starter_(std::move(starter)) {
        state_->request = std::move(request);
        state_->tracker = std::move(tracker);
        options.applyTo(&state_->ctx);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto s = state_;
        s->waiter = h;
        detail::track(s->tracker, std::shared_ptr<grpc::ClientContext>(s, &s->ctx));
        starter_(&s->ctx, &s->request, &s->result.response, [s](grpc::Status status) mutable {
            s->result.status = std::move(status);
            detail::untrack(s->tracker, &s->ctx);
            // gRPC keeps this callback until after it returns: hand the reference over, so the
            // state is released on the Qt thread.
            GrpcBridge::post([state = std::move(s)] { std::exchange(state->waiter, {}).resume(); });
        });
    }
    UnaryResult<Resp> await_resume() { return std::move(state_->result); }

private:
    std::shared_ptr<State> state_;
    Starter starter_;
};

template <class Req, class Resp>
UnaryCall<Req, Resp> unaryCall(const CallOptions& options, Req request, std::shared_ptr<CallTracker> tracker,
                               typename UnaryCall<Req, Resp>::Starter starter) {
    return UnaryCall<Req, Resp>(options, std::move(request), std::move(tracker), std::move(starter));
}

// A server stream: every message and the final status reach the Qt thread, in order, through
// the handlers, as long as `receiver` lives. The reactor frees itself after OnDone.
template <class Req, class Resp>
class ServerStreamCall : public grpc::ClientReadReactor<Resp> {
public:
    struct Handlers {
        std::function<void(Resp)> onMessage;
        std::function<void(grpc::Status)> onDone;
    };
    using Starter = std::function<void(grpc::ClientContext*, const Req*, grpc::ClientReadReactor<Resp>*)>;

    // Starts the stream; the returned handle can cancel it.
    static std::shared_ptr<ServerStreamCall> start(const CallOptions& options, Req request, QObject* receiver,
                                                   Handlers handlers, std::shared_ptr<CallTracker> tracker,
                                                   Starter starter) {
        std::shared_ptr<ServerStreamCall> call(
            new ServerStreamCall(std::move(request), receiver, std::move(handlers), std::move(tracker)));
        options.applyTo(&call->ctx_);
        call->self_ = call;
        detail::track(call->tracker_, std::shared_ptr<grpc::ClientContext>(call, &call->ctx_));
        starter(&call->ctx_, &call->request_, call.get());
        call->StartRead(&call->message_);
        call->StartCall();
        return call;
    }

    // Ends the stream early; OnDone still follows with CANCELLED.
    void cancel() { ctx_.TryCancel(); }

    void OnReadDone(bool ok) override {
        if (!ok) return;  // the status follows in OnDone
        deliver([msg = std::move(message_)](ServerStreamCall* self) mutable {
            if (self->handlers_.onMessage) self->handlers_.onMessage(std::move(msg));
        });
        message_ = Resp();
        this->StartRead(&message_);
    }

    void OnDone(const grpc::Status& status) override {
        detail::untrack(tracker_, &ctx_);
        // The posted handler holds the reactor's own reference; the last reference frees it on
        // the Qt thread.
        GrpcBridge::post([keep = std::move(self_), status] {
            if (keep->receiver_ && keep->handlers_.onDone) keep->handlers_.onDone(status);
        });
    }

private:
    ServerStreamCall(Req request, QObject* receiver, Handlers handlers, std::shared_ptr<CallTracker> tracker)
        : request_(std::move(request)),
          receiver_(receiver),
          handlers_(std::move(handlers)),
          tracker_(std::move(tracker)) {}

    template <class Fn>
    void deliver(Fn fn) {
        GrpcBridge::post([keep = self_, fn = std::move(fn)]() mutable {
            if (keep->receiver_) fn(keep.get());
        });
    }

    grpc::ClientContext ctx_;
    Req request_;
    Resp message_;
    QPointer<QObject> receiver_;
    Handlers handlers_;
    std::shared_ptr<CallTracker> tracker_;
    std::shared_ptr<ServerStreamCall> self_;
};

// A client stream: write() and finish() from the Qt thread; the response and status reach the
// Qt thread through onDone. A hold keeps the call open until finish() or cancel().
// The messages of a client stream, made one at a time when the stream can take the next.
template <class Req>
class MessageSource {
public:
    virtual ~MessageSource() = default;
    // The next message, or none at the end. Called on gRPC's threads, one call at a time.
    virtual std::optional<Req> next() = 0;
};

template <class Req, class Resp>
class ClientStreamCall : public grpc::ClientWriteReactor<Req> {
public:
    using DoneHandler = std::function<void(grpc::Status, Resp)>;
    using Starter = std::function<void(grpc::ClientContext*, Resp*, grpc::ClientWriteReactor<Req>*)>;

    static std::shared_ptr<ClientStreamCall> start(const CallOptions& options, QObject* receiver, DoneHandler onDone,
                                                   std::shared_ptr<CallTracker> tracker, Starter starter) {
        std::shared_ptr<ClientStreamCall> call(new ClientStreamCall(receiver, std::move(onDone), std::move(tracker)));
        options.applyTo(&call->ctx_);
        call->self_ = call;
        detail::track(call->tracker_, std::shared_ptr<grpc::ClientContext>(call, &call->ctx_));
        starter(&call->ctx_, &call->response_, call.get());
        call->AddHold();
        call->StartCall();
        return call;
    }

    // Queues one message; ignored after finish() or cancel().
    void write(Req message) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(message));
        if (!writing_) startNextLocked();
    }

    // No more messages: the stream is half-closed once the queue has drained.
    void finish() {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        if (!writing_) closeLocked();
    }

    // Writes the messages of `source`, each made only once the one before was written, then
    // half-closes. Ignored after finish() or cancel().
    void writeFrom(std::shared_ptr<MessageSource<Req>> source) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        source_ = std::move(source);
        if (!writing_) pullLocked();
    }

    // Drops the messages not yet handed to gRPC; the one in flight stays alive until OnWriteDone.
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            source_.reset();
            if (!closed_) {
                closed_ = true;
                cancelled_ = true;
                if (writing_) queue_.erase(std::next(queue_.begin()), queue_.end());
                else {
                    queue_.clear();
                    releaseHoldLocked();
                }
            }
        }
        ctx_.TryCancel();
    }

    void OnWriteDone(bool ok) override {
        std::lock_guard lock(mutex_);
        writing_ = false;
        if (!queue_.empty()) queue_.pop_front();
        if (!ok || cancelled_) {  // broken or cancelled; the status follows in OnDone
            queue_.clear();
            source_.reset();
            closed_ = true;
            releaseHoldLocked();
            return;
        }
        if (!queue_.empty()) startNextLocked();
        else if (source_) pullLocked();
        else if (closed_) closeLocked();
    }

    void OnDone(const grpc::Status& status) override {
        detail::untrack(tracker_, &ctx_);
        GrpcBridge::post([keep = std::move(self_), status] {
            if (keep->receiver_ && keep->onDone_) keep->onDone_(status, std::move(keep->response_));
        });
    }

private:
    ClientStreamCall(QObject* receiver, DoneHandler onDone, std::shared_ptr<CallTracker> tracker)
        : receiver_(receiver), onDone_(std::move(onDone)), tracker_(std::move(tracker)) {}

    void startNextLocked() {
        writing_ = true;
        this->StartWrite(&queue_.front());
    }
    void pullLocked() {
        std::optional<Req> message = source_->next();
        if (!message) {
            source_.reset();
            closeLocked();
            return;
        }
        queue_.push_back(std::move(*message));
        startNextLocked();
    }
    void closeLocked() {
        if (halfClosed_) return;
        halfClosed_ = true;
        this->StartWritesDone();
        releaseHoldLocked();
    }
    void releaseHoldLocked() {
        if (holdReleased_) return;
        holdReleased_ = true;
        this->RemoveHold();
    }

    grpc::ClientContext ctx_;
    Resp response_;
    QPointer<QObject> receiver_;
    DoneHandler onDone_;
    std::shared_ptr<CallTracker> tracker_;
    std::shared_ptr<ClientStreamCall> self_;
    std::mutex mutex_;
    std::deque<Req> queue_;  // the front is the message in flight while writing_
    std::shared_ptr<MessageSource<Req>> source_;
    bool writing_ = false;
    bool closed_ = false;
    bool cancelled_ = false;
    bool halfClosed_ = false;
    bool holdReleased_ = false;
};

}  // namespace net
