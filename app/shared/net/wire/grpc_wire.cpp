#include "shared/net/wire/grpc_wire.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <grpc/compression.h>
#include <grpc/grpc.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/async_stream.h>
#include <grpcpp/support/async_unary_call.h>
#include <grpcpp/support/byte_buffer.h>

#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace net::wire {
namespace {

// Every call runs on one completion queue polled by one thread of ours, which blocks until an
// operation completes: gRPC's callback API would poll its queue with a pool of threads (at least
// two) that wake every second each, even while nothing happens. Completions are handed to the Qt
// thread, and a call's state (its context, and through it the channel) is released there.

// One completion of an operation started on the queue; it frees itself once run.
class CompletionTag {
public:
    virtual ~CompletionTag() = default;
    virtual void complete(bool ok) = 0;
};

class FunctionTag final : public CompletionTag {
public:
    explicit FunctionTag(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
    void complete(bool ok) override { fn_(ok); }

private:
    std::function<void(bool)> fn_;
};

struct Global {
    std::mutex mutex;
    std::condition_variable drained;
    std::unordered_map<grpc::ClientContext*, std::weak_ptr<grpc::ClientContext>> contexts;
    bool shutDown = false;
};

Global& global() {
    static Global* g = new Global;  // outlives static destruction: completions may still arrive
    return *g;
}

// The queue and the thread that polls it. Neither is ever destroyed: completions may still
// arrive during static destruction.
class CompletionThread {
public:
    CompletionThread() {
        std::thread([cq = &cq_] {
            void* tag = nullptr;
            bool ok = false;
            while (cq->Next(&tag, &ok)) {
                std::unique_ptr<CompletionTag> t(static_cast<CompletionTag*>(tag));
                t->complete(ok);
            }
        }).detach();
    }
    grpc::CompletionQueue cq_;
};

grpc::CompletionQueue* queue() {
    static CompletionThread* thread = new CompletionThread;
    return &thread->cq_;
}

// Runs `fn` on the thread of the application object, queued. After shutdownAll() `fn` is no
// longer run, but it is still released on that thread.
void post(std::function<void()> fn) {
    Global& g = global();
    std::function<void()> orphan;  // released outside the lock: it may own a call's state
    std::lock_guard lock(g.mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        orphan = std::move(fn);
        return;
    }
    // The queued slot object is reference counted between this thread and the event: when the
    // event is handled before invokeMethod() returns, the last reference drops here. So the job
    // is moved out and released inside the handler, on the application's thread.
    const bool run = !g.shutDown;
    QMetaObject::invokeMethod(
        app,
        [job = std::move(fn), run]() mutable {
            auto taken = std::move(job);
            if (run) taken();
        },
        Qt::QueuedConnection);
}

template <class Map>
std::vector<std::shared_ptr<grpc::ClientContext>> liveContexts(const Map& map) {
    std::vector<std::shared_ptr<grpc::ClientContext>> out;
    for (const auto& [raw, weak] : map)
        if (auto ctx = weak.lock()) out.push_back(std::move(ctx));
    return out;
}

// The calls in flight on one channel.
class CallTracker {
public:
    void add(const std::shared_ptr<grpc::ClientContext>& ctx) {
        std::lock_guard lock(mutex_);
        contexts_.emplace(ctx.get(), ctx);
    }

    void remove(grpc::ClientContext* ctx) {
        std::vector<Handler> ready;  // run outside the lock, on the Qt thread
        {
            std::lock_guard lock(mutex_);
            contexts_.erase(ctx);
            if (contexts_.empty()) ready.swap(emptyWaiters_);
        }
        for (auto& fn : ready) post(std::move(fn));
    }

    // Cancels outside the lock: a cancelled call may complete on this thread.
    void cancelAll() {
        std::vector<std::shared_ptr<grpc::ClientContext>> live;
        {
            std::lock_guard lock(mutex_);
            live = liveContexts(contexts_);
        }
        for (const auto& ctx : live) ctx->TryCancel();
    }

    int size() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(contexts_.size());
    }

    void whenEmpty(Handler fn) {
        {
            std::lock_guard lock(mutex_);
            if (!contexts_.empty()) {
                emptyWaiters_.push_back(std::move(fn));
                return;
            }
        }
        post(std::move(fn));
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<grpc::ClientContext*, std::weak_ptr<grpc::ClientContext>> contexts_;
    std::vector<Handler> emptyWaiters_;
};

// Registers a call process-wide and with its channel's tracker, and removes it in the reverse
// order, so a call known to a tracker is always known process-wide: once the process-wide set is
// empty, so is every tracker. A call registered after shutdownAll() is cancelled at once.
void track(CallTracker& tracker, const std::shared_ptr<grpc::ClientContext>& ctx) {
    Global& g = global();
    bool cancel = false;
    {
        std::lock_guard lock(g.mutex);
        g.contexts.emplace(ctx.get(), ctx);
        cancel = g.shutDown;
    }
    tracker.add(ctx);
    if (cancel) ctx->TryCancel();
}

void untrack(CallTracker& tracker, grpc::ClientContext* ctx) {
    // The tracker first: a drain that sees the process-wide set empty finds every tracker empty.
    tracker.remove(ctx);
    Global& g = global();
    std::lock_guard lock(g.mutex);
    g.contexts.erase(ctx);
    if (g.contexts.empty()) g.drained.notify_all();
}

void applyOptions(const CallOptions& options, grpc::ClientContext* ctx) {
    if (options.timeout) ctx->set_deadline(std::chrono::system_clock::now() + *options.timeout);
    for (const auto& [key, value] : options.metadata) ctx->AddMetadata(key, value);
}

grpc::ByteBuffer toBuffer(std::string bytes) {
    grpc::Slice slice(bytes);
    return grpc::ByteBuffer(&slice, 1);
}

std::string fromBuffer(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    std::string out;
    if (!buffer.Dump(&slices).ok()) return out;
    out.reserve(buffer.Length());
    for (const grpc::Slice& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return out;
}

struct ChannelCore {
    std::shared_ptr<grpc::Channel> channel;
    CallTracker calls;
};

// A unary call: the context, request and response live in one shared state that outlives the
// call; `done` runs on the Qt thread.
void startUnary(const std::shared_ptr<ChannelCore>& core, const std::string& path, std::string request,
                const CallOptions& options, ReplyHandler done) {
    struct State {
        std::shared_ptr<ChannelCore> core;
        grpc::ClientContext ctx;
        grpc::ByteBuffer request;
        grpc::ByteBuffer response;
        grpc::Status status;
        std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;  // released before the context
        ReplyHandler done;
    };
    auto s = std::make_shared<State>();
    s->core = core;
    s->request = toBuffer(std::move(request));
    s->done = std::move(done);
    applyOptions(options, &s->ctx);
    track(core->calls, std::shared_ptr<grpc::ClientContext>(s, &s->ctx));
    grpc::GenericStub stub(core->channel);
    s->reader = stub.PrepareUnaryCall(&s->ctx, path, s->request, queue());
    s->reader->StartCall();
    auto* tag = new FunctionTag([s](bool) mutable {
        untrack(s->core->calls, &s->ctx);
        post([state = std::move(s)] {
            auto fn = std::move(state->done);
            fn(state->status, state->status.ok() ? fromBuffer(state->response) : std::string());
        });
    });
    s->reader->Finish(&s->response, &s->status, tag);
}

// A server stream: every message and the final status reach the Qt thread, in order, as long as
// the receiver lives. One operation is outstanding at a time: start, then reads until one fails,
// then the status. The call keeps itself alive until its status arrived.
class ServerStream final : public Call {
public:
    static std::shared_ptr<ServerStream> start(std::shared_ptr<ChannelCore> core, const std::string& path,
                                               std::string request, const CallOptions& options, QObject* receiver,
                                               MessageHandler onMessage, StatusHandler onDone) {
        std::shared_ptr<ServerStream> call(
            new ServerStream(std::move(core), path, receiver, std::move(onMessage), std::move(onDone)));
        call->request_ = toBuffer(std::move(request));
        applyOptions(options, &call->ctx_);
        call->self_ = call;
        track(call->core_->calls, std::shared_ptr<grpc::ClientContext>(call, &call->ctx_));
        const grpc::internal::RpcMethod method(call->path_.c_str(), grpc::internal::RpcMethod::SERVER_STREAMING);
        call->reader_.reset(grpc::internal::ClientAsyncReaderFactory<grpc::ByteBuffer>::Create(
            call->core_->channel.get(), queue(), method, &call->ctx_, call->request_, false, nullptr));
        call->reader_->StartCall(call->tag([](ServerStream* self, bool ok) { self->onStarted(ok); }));
        return call;
    }

    void cancel() override { ctx_.TryCancel(); }

private:
    ServerStream(std::shared_ptr<ChannelCore> core, std::string path, QObject* receiver, MessageHandler onMessage,
                 StatusHandler onDone)
        : core_(std::move(core)),
          path_(std::move(path)),
          receiver_(receiver),
          onMessage_(std::move(onMessage)),
          onDone_(std::move(onDone)) {}

    // The call holds itself (self_) until its status arrived, so a tag needs no reference of its own.
    template <class Fn>
    CompletionTag* tag(Fn fn) {
        return new FunctionTag([this, fn](bool ok) { fn(this, ok); });
    }

    void onStarted(bool ok) {
        if (!ok) return finish();
        reader_->Read(&message_, tag([](ServerStream* self, bool ok) { self->onRead(ok); }));
    }

    void onRead(bool ok) {
        if (!ok) return finish();  // the stream ended or broke: the status tells which
        post([keep = self_, msg = fromBuffer(message_)]() mutable {
            if (keep->receiver_ && keep->onMessage_) keep->onMessage_(std::move(msg));
        });
        message_.Clear();
        reader_->Read(&message_, tag([](ServerStream* self, bool ok) { self->onRead(ok); }));
    }

    void finish() {
        reader_->Finish(&status_, tag([](ServerStream* self, bool) { self->onDone(); }));
    }

    void onDone() {
        untrack(core_->calls, &ctx_);
        // The posted handler takes the call's own reference; the last reference frees it on the Qt
        // thread.
        post([keep = std::move(self_)] {
            if (keep->receiver_ && keep->onDone_) keep->onDone_(keep->status_);
        });
    }

    std::shared_ptr<ChannelCore> core_;
    std::string path_;
    grpc::ClientContext ctx_;
    grpc::ByteBuffer request_;
    grpc::ByteBuffer message_;
    grpc::Status status_;
    std::unique_ptr<grpc::ClientAsyncReader<grpc::ByteBuffer>> reader_;  // released before the context
    QPointer<QObject> receiver_;
    MessageHandler onMessage_;
    StatusHandler onDone_;
    std::shared_ptr<ServerStream> self_;
};

// A client stream; one operation is outstanding at a time (each write, the half-close, then the
// status).
class ClientStreamCall final : public ClientStream {
public:
    static std::shared_ptr<ClientStreamCall> start(std::shared_ptr<ChannelCore> core, const std::string& path,
                                                   const CallOptions& options, QObject* receiver, ReplyHandler onDone) {
        std::shared_ptr<ClientStreamCall> call(
            new ClientStreamCall(std::move(core), path, receiver, std::move(onDone)));
        applyOptions(options, &call->ctx_);
        call->self_ = call;
        track(call->core_->calls, std::shared_ptr<grpc::ClientContext>(call, &call->ctx_));
        // Corked: the headers go out with the first write (or the half-close), so a message can be
        // handed to gRPC at once instead of after a start operation of its own.
        call->ctx_.set_initial_metadata_corked(true);
        std::lock_guard lock(call->mutex_);
        const grpc::internal::RpcMethod method(call->path_.c_str(), grpc::internal::RpcMethod::CLIENT_STREAMING);
        call->writer_.reset(grpc::internal::ClientAsyncWriterFactory<grpc::ByteBuffer>::Create(
            call->core_->channel.get(), queue(), method, &call->ctx_, &call->response_, false, nullptr));
        call->writer_->StartCall(nullptr);  // corked: performs nothing, so completes no tag
        return call;
    }

    void write(std::string message) override {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(toBuffer(std::move(message)));
        if (!busy_) advanceLocked(true);
    }

    void finish() override {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        if (!busy_) advanceLocked(true);
    }

    void writeFrom(std::shared_ptr<MessageSource<std::string>> source) override {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        source_ = std::move(source);
        if (!busy_) advanceLocked(true);
    }

    // The message in flight stays alive until it is done.
    void cancel() override {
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
    ClientStreamCall(std::shared_ptr<ChannelCore> core, std::string path, QObject* receiver, ReplyHandler onDone)
        : core_(std::move(core)), path_(std::move(path)), receiver_(receiver), onDone_(std::move(onDone)) {}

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
            if (std::optional<std::string> message = source_->next()) queue_.push_back(toBuffer(std::move(*message)));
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
        untrack(core_->calls, &ctx_);
        post([keep = std::move(self_)] {
            if (keep->receiver_ && keep->onDone_)
                keep->onDone_(keep->status_, keep->status_.ok() ? fromBuffer(keep->response_) : std::string());
        });
    }

    std::shared_ptr<ChannelCore> core_;
    std::string path_;
    grpc::ClientContext ctx_;
    grpc::ByteBuffer response_;
    grpc::Status status_;
    std::unique_ptr<grpc::ClientAsyncWriter<grpc::ByteBuffer>> writer_;  // released before the context
    QPointer<QObject> receiver_;
    ReplyHandler onDone_;
    std::shared_ptr<ClientStreamCall> self_;
    std::mutex mutex_;
    std::deque<grpc::ByteBuffer> queue_;  // the front is the message in flight while writing_
    std::shared_ptr<MessageSource<std::string>> source_;
    bool busy_ = false;     // an operation is outstanding
    bool writing_ = false;  // that operation is the write of queue_.front()
    bool closed_ = false;   // no more messages are taken
    bool failed_ = false;
    bool halfClosed_ = false;
    bool finishing_ = false;
};

ChannelState toState(grpc_connectivity_state s) {
    switch (s) {
        case GRPC_CHANNEL_IDLE:
            return ChannelState::Idle;
        case GRPC_CHANNEL_CONNECTING:
            return ChannelState::Connecting;
        case GRPC_CHANNEL_READY:
            return ChannelState::Ready;
        case GRPC_CHANNEL_TRANSIENT_FAILURE:
            return ChannelState::TransientFailure;
        case GRPC_CHANNEL_SHUTDOWN:
            break;
    }
    return ChannelState::Shutdown;
}

grpc_connectivity_state fromState(ChannelState s) {
    switch (s) {
        case ChannelState::Idle:
            return GRPC_CHANNEL_IDLE;
        case ChannelState::Connecting:
            return GRPC_CHANNEL_CONNECTING;
        case ChannelState::Ready:
            return GRPC_CHANNEL_READY;
        case ChannelState::TransientFailure:
            return GRPC_CHANNEL_TRANSIENT_FAILURE;
        case ChannelState::Shutdown:
            break;
    }
    return GRPC_CHANNEL_SHUTDOWN;
}

class GrpcChannel final : public Channel {
public:
    explicit GrpcChannel(std::shared_ptr<grpc::Channel> channel) : core_(std::make_shared<ChannelCore>()) {
        core_->channel = std::move(channel);
    }

    void unary(const std::string& path, std::string request, const CallOptions& options, ReplyHandler done) override {
        startUnary(core_, path, std::move(request), options, std::move(done));
    }

    std::shared_ptr<Call> serverStream(const std::string& path, std::string request, const CallOptions& options,
                                       QObject* receiver, MessageHandler onMessage, StatusHandler onDone) override {
        return ServerStream::start(core_, path, std::move(request), options, receiver, std::move(onMessage),
                                   std::move(onDone));
    }

    std::shared_ptr<ClientStream> clientStream(const std::string& path, const CallOptions& options, QObject* receiver,
                                               ReplyHandler onDone) override {
        return ClientStreamCall::start(core_, path, options, receiver, std::move(onDone));
    }

    ChannelState state(bool tryToConnect) override { return toState(core_->channel->GetState(tryToConnect)); }

    void notifyOnStateChange(ChannelState last, std::chrono::system_clock::time_point deadline,
                             std::function<void(bool)> done) override {
        auto* tag = new FunctionTag([done = std::move(done)](bool changed) mutable {
            post([done = std::move(done), changed] { done(changed); });
        });
        core_->channel->NotifyOnStateChange(fromState(last), deadline, queue(), tag);
    }

    int callCount() const override { return core_->calls.size(); }
    void whenNoCalls(Handler fn) override { core_->calls.whenEmpty(std::move(fn)); }
    void cancelCalls() override { core_->calls.cancelAll(); }

private:
    std::shared_ptr<ChannelCore> core_;
};

class GrpcLibrary final : public Library {
public:
    int abiVersion() const override { return kAbiVersion; }

    std::shared_ptr<Channel> createChannel(const ChannelSettings& settings) override {
        std::shared_ptr<grpc::ChannelCredentials> creds;
        if (settings.useTls) {
            grpc::SslCredentialsOptions ssl;
            ssl.pem_root_certs = settings.rootCertificates;
            creds = grpc::SslCredentials(ssl);
        } else {
            creds = grpc::InsecureChannelCredentials();
        }
        return wrapChannel(grpc::CreateCustomChannel(settings.target, creds, channelArguments()));
    }

    void shutdownAll(std::chrono::milliseconds wait) override {
        Global& g = global();
        std::vector<std::shared_ptr<grpc::ClientContext>> live;
        {
            std::lock_guard lock(g.mutex);
            g.shutDown = true;
            live = liveContexts(g.contexts);
        }
        for (const auto& ctx : live) ctx->TryCancel();
        live.clear();
        std::unique_lock lock(g.mutex);
        g.drained.wait_for(lock, wait, [&] { return g.contexts.empty(); });
    }

    bool isShutDown() const override {
        Global& g = global();
        std::lock_guard lock(g.mutex);
        return g.shutDown;
    }
};

}  // namespace

Library& grpcLibrary() {
    static GrpcLibrary* library = new GrpcLibrary;  // used until the process ends
    return *library;
}

grpc::ChannelArguments channelArguments() {
    constexpr int kConnectTimeoutMs = 15'000;
    constexpr int kKeepAliveMs = 15'000;
    constexpr int kKeepAliveTimeoutMs = 10'000;
    constexpr int kIdleTimeoutMs = 300'000;
    grpc::ChannelArguments args;
    // gRPC gives each connection attempt at least this long (its minimum connect timeout); the
    // backoff between attempts stays the library's.
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, kConnectTimeoutMs);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepAliveMs);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepAliveTimeoutMs);
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, kIdleTimeoutMs);
    args.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET,
                (1u << GRPC_COMPRESS_NONE) | (1u << GRPC_COMPRESS_GZIP));
    // Each channel keeps its own connections: probes and candidates never share the live one.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    args.SetUserAgentPrefix("doro-desktop");
    return args;
}

std::shared_ptr<Channel> wrapChannel(std::shared_ptr<grpc::Channel> channel) {
    return std::make_shared<GrpcChannel>(std::move(channel));
}

}  // namespace net::wire
