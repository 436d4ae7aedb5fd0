#pragma once

#include <QObject>
#include <QPointer>

#include <grpcpp/grpcpp.h>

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

// One completion of an operation started on GrpcBridge::queue(); it frees itself once run.
class CompletionTag {
public:
    virtual ~CompletionTag() = default;
    // Runs on the queue's thread with the operation's outcome.
    virtual void complete(bool ok) = 0;
};

// A tag that runs `fn(ok)` once.
class FunctionTag final : public CompletionTag {
public:
    explicit FunctionTag(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
    void complete(bool ok) override { fn_(ok); }

private:
    std::function<void(bool)> fn_;
};

// Every call of the client runs on one completion queue polled by one thread of ours, which
// blocks until an operation completes: gRPC's callback API would poll its queue with a pool of
// threads (at least two) that wake every second each, even while nothing happens. Completions
// are handed to the Qt thread.
//
// A call's state (its context, and through it the channel) is released on the Qt thread, never on
// the queue's thread.
class GrpcBridge {
public:
    // The process-wide queue; its thread starts with the first use and runs until the process ends.
    // A tag given to an operation on it is a CompletionTag*, deleted once it has run.
    static grpc::CompletionQueue* queue();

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

// A unary call started on the bridge's queue and awaited on the Qt thread:
//
//   auto r = co_await unaryCall<Empty, Empty>(options, request, &tracker,
//       [stub](auto* ctx, const auto& req, auto* cq) { return stub->PrepareAsyncPing(ctx, req, cq); });
//
// The context, request and response live in one shared state that outlives the call; the
// coroutine resumes on the Qt thread, never inside await_suspend.
template <class Req, class Resp>
class UnaryCall {
public:
    using Reader = grpc::ClientAsyncResponseReader<Resp>;
    using Starter = std::function<std::unique_ptr<Reader>(grpc::ClientContext*, const Req&, grpc::CompletionQueue*)>;

    struct State {
        grpc::ClientContext ctx;
        Req request;
        UnaryResult<Resp> result;
        std::unique_ptr<Reader> reader;  // lives in the call's arena: released before the context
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
        s->reader = starter_(&s->ctx, s->request, GrpcBridge::queue());
        s->reader->StartCall();
        auto* tag = new FunctionTag([s](bool) mutable {
            detail::untrack(s->tracker, &s->ctx);
            GrpcBridge::post([state = std::move(s)] { std::exchange(state->waiter, {}).resume(); });
        });
        s->reader->Finish(&s->result.response, &s->result.status, tag);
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
// the handlers, as long as `receiver` lives. One operation is outstanding at a time: start, then
// reads until one fails, then the status. The call keeps itself alive until its status arrived.
template <class Req, class Resp>
class ServerStreamCall {
public:
    struct Handlers {
        std::function<void(Resp)> onMessage;
        std::function<void(grpc::Status)> onDone;
    };
    using Reader = grpc::ClientAsyncReader<Resp>;
    using Starter = std::function<std::unique_ptr<Reader>(grpc::ClientContext*, const Req&, grpc::CompletionQueue*)>;

    // Starts the stream; the returned handle can cancel it.
    static std::shared_ptr<ServerStreamCall> start(const CallOptions& options, Req request, QObject* receiver,
                                                   Handlers handlers, std::shared_ptr<CallTracker> tracker,
                                                   Starter starter) {
        std::shared_ptr<ServerStreamCall> call(
            new ServerStreamCall(std::move(request), receiver, std::move(handlers), std::move(tracker)));
        options.applyTo(&call->ctx_);
        call->self_ = call;
        detail::track(call->tracker_, std::shared_ptr<grpc::ClientContext>(call, &call->ctx_));
        call->reader_ = starter(&call->ctx_, call->request_, GrpcBridge::queue());
        call->reader_->StartCall(call->tag([](ServerStreamCall* self, bool ok) { self->onStarted(ok); }));
        return call;
    }

    // Ends the stream early; the status still follows, CANCELLED.
    void cancel() { ctx_.TryCancel(); }

private:
    ServerStreamCall(Req request, QObject* receiver, Handlers handlers, std::shared_ptr<CallTracker> tracker)
        : request_(std::move(request)),
          receiver_(receiver),
          handlers_(std::move(handlers)),
          tracker_(std::move(tracker)) {}

    // The call holds itself (self_) until its status arrived, so a tag needs no reference of its own.
    template <class Fn>
    CompletionTag* tag(Fn fn) {
        return new FunctionTag([this, fn](bool ok) { fn(this, ok); });
    }

    void onStarted(bool ok) {
        if (!ok) return finish();
        reader_->Read(&message_, tag([](ServerStreamCall* self, bool ok) { self->onRead(ok); }));
    }

    void onRead(bool ok) {
        if (!ok) return finish();  // the stream ended or broke: the status tells which
        GrpcBridge::post([keep = self_, msg = std::move(message_)]() mutable {
            if (keep->receiver_ && keep->handlers_.onMessage) keep->handlers_.onMessage(std::move(msg));
        });
        message_ = Resp();
        reader_->Read(&message_, tag([](ServerStreamCall* self, bool ok) { self->onRead(ok); }));
    }

    void finish() {
        reader_->Finish(&status_, tag([](ServerStreamCall* self, bool) { self->onDone(); }));
    }

    void onDone() {
        detail::untrack(tracker_, &ctx_);
        // The posted handler takes the call's own reference; the last reference frees it on the Qt
        // thread.
        GrpcBridge::post([keep = std::move(self_)] {
            if (keep->receiver_ && keep->handlers_.onDone) keep->handlers_.onDone(keep->status_);
        });
    }

    grpc::ClientContext ctx_;
    Req request_;
    Resp message_;
    grpc::Status status_;
    std::unique_ptr<Reader> reader_;  // lives in the call's arena: released before the context
    QPointer<QObject> receiver_;
    Handlers handlers_;
    std::shared_ptr<CallTracker> tracker_;
    std::shared_ptr<ServerStreamCall> self_;
};

// The messages of a client stream, made one at a time when the stream can take the next.
template <class Req>
class MessageSource {
public:
    virtual ~MessageSource() = default;
    // The next message, or none at the end. Called on the queue's thread, one call at a time.
    virtual std::optional<Req> next() = 0;
};

// A client stream: write() and finish() from the Qt thread; the response and status reach the
// Qt thread through onDone. The call stays open until finish() or cancel(); one operation is
// outstanding at a time (each write, the half-close, then the status).

template <class Req, class Resp>
class ClientStreamCall {
public:
    using DoneHandler = std::function<void(grpc::Status, Resp)>;
    using Writer = grpc::ClientAsyncWriter<Req>;
    using Starter = std::function<std::unique_ptr<Writer>(grpc::ClientContext*, Resp*, grpc::CompletionQueue*)>;

    static std::shared_ptr<ClientStreamCall> start(const CallOptions& options, QObject* receiver, DoneHandler onDone,
                                                   std::shared_ptr<CallTracker> tracker, Starter starter) {
        std::shared_ptr<ClientStreamCall> call(new ClientStreamCall(receiver, std::move(onDone), std::move(tracker)));
        options.applyTo(&call->ctx_);
        call->self_ = call;
        detail::track(call->tracker_, std::shared_ptr<grpc::ClientContext>(call, &call->ctx_));
        // Corked: the headers go out with the first write (or the half-close), so a message can be
        // handed to gRPC at once instead of after a start operation of its own.
        call->ctx_.set_initial_metadata_corked(true);
        std::lock_guard lock(call->mutex_);
        call->writer_ = starter(&call->ctx_, &call->response_, GrpcBridge::queue());
        call->writer_->StartCall(nullptr);  // corked: performs nothing, so completes no tag
        return call;
    }

    // Queues one message; ignored after finish() or cancel().
    void write(Req message) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(message));
        if (!busy_) advanceLocked(true);
    }

    // No more messages: the stream is half-closed once the queue has drained.
    void finish() {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        if (!busy_) advanceLocked(true);
    }

    // Writes the messages of `source`, each made only once the one before was written, then
    // half-closes. Ignored after finish() or cancel().
    void writeFrom(std::shared_ptr<MessageSource<Req>> source) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        source_ = std::move(source);
        if (!busy_) advanceLocked(true);
    }

    // Drops the messages not yet handed to gRPC; the one in flight stays alive until it is done.
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            source_.reset();
            if (!finishing_) {
                closed_ = failed_ = true;
                if (busy_ && writing_) queue_.erase(std::next(queue_.begin()), queue_.end());
                else queue_.clear();
                if (!busy_) advanceLocked(true);
            }
        }
        ctx_.TryCancel();
    }

private:
    ClientStreamCall(QObject* receiver, DoneHandler onDone, std::shared_ptr<CallTracker> tracker)
        : receiver_(receiver), onDone_(std::move(onDone)), tracker_(std::move(tracker)) {}

    // The call holds itself (self_) until its status arrived, so a tag needs no reference of its own.
    CompletionTag* tag() {
        return new FunctionTag([this](bool ok) {
            std::unique_lock lock(mutex_);
            busy_ = false;
            if (finishing_) {
                // Unlocked first: the Qt thread may free the call as soon as onDone() has posted.
                lock.unlock();
                return onDone();
            }
            if (writing_) {
                writing_ = false;
                queue_.pop_front();
            }
            advanceLocked(ok);
        });
    }

    // Starts the next operation when none is outstanding: the next message, the half-close, or,
    // after the half-close or a failure, the status.
    void advanceLocked(bool ok) {
        if (!ok || failed_) {  // broken or cancelled; the status tells which
            failed_ = true;
            queue_.clear();
            source_.reset();
            closed_ = true;
            return startFinishLocked();
        }
        if (queue_.empty() && source_) {
            if (std::optional<Req> message = source_->next()) queue_.push_back(std::move(*message));
            else source_.reset();
        }
        if (!queue_.empty()) {
            busy_ = writing_ = true;
            writer_->Write(queue_.front(), tag());
        } else if (closed_ && !halfClosed_) {
            halfClosed_ = busy_ = true;
            writer_->WritesDone(tag());
        } else if (halfClosed_) {
            startFinishLocked();
        }
    }

    void startFinishLocked() {
        finishing_ = busy_ = true;
        writer_->Finish(&status_, tag());
    }

    void onDone() {
        detail::untrack(tracker_, &ctx_);
        GrpcBridge::post([keep = std::move(self_)] {
            if (keep->receiver_ && keep->onDone_) keep->onDone_(keep->status_, std::move(keep->response_));
        });
    }

    grpc::ClientContext ctx_;
    Resp response_;
    grpc::Status status_;
    std::unique_ptr<Writer> writer_;  // lives in the call's arena: released before the context
    QPointer<QObject> receiver_;
    DoneHandler onDone_;
    std::shared_ptr<CallTracker> tracker_;
    std::shared_ptr<ClientStreamCall> self_;
    std::mutex mutex_;
    std::deque<Req> queue_;  // the front is the message in flight while writing_
    std::shared_ptr<MessageSource<Req>> source_;
    bool busy_ = false;     // an operation is outstanding
    bool writing_ = false;  // that operation is the write of queue_.front()
    bool closed_ = false;   // no more messages are taken
    bool failed_ = false;
    bool halfClosed_ = false;
    bool finishing_ = false;
};

}  // namespace net
