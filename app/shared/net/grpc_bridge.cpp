#include "shared/net/grpc_bridge.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <thread>

namespace net {
namespace {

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

// The queue every call of the process runs on, and the thread that polls it. Neither is ever
// destroyed: completions may still arrive during static destruction.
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

}  // namespace

void CallOptions::applyTo(grpc::ClientContext* ctx) const {
    if (timeout) ctx->set_deadline(std::chrono::system_clock::now() + *timeout);
    for (const auto& [key, value] : metadata) ctx->AddMetadata(key, value);
}

grpc::CompletionQueue* GrpcBridge::queue() {
    static CompletionThread* thread = new CompletionThread;
    return &thread->cq_;
}

void GrpcBridge::post(std::function<void()> fn) {
    Global& g = global();
    std::function<void()> orphan;  // released outside the lock: it may own a call's state
    {
        std::lock_guard lock(g.mutex);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            orphan = std::move(fn);
        } else {
            // The queued slot object is reference counted between this thread and the event: when
            // the event is handled before invokeMethod() returns, the last reference drops here.
            // So the job is moved out and released inside the handler, on the application's thread.
            // After shutdownAll() it is no longer run, only released there.
            const bool run = !g.shutDown;
            QMetaObject::invokeMethod(
                app,
                [job = std::move(fn), run]() mutable {
                    auto taken = std::move(job);
                    if (run) taken();
                },
                Qt::QueuedConnection);
        }
    }
}

namespace {
template <class Map>
std::vector<std::shared_ptr<grpc::ClientContext>> liveContexts(const Map& map) {
    std::vector<std::shared_ptr<grpc::ClientContext>> out;
    for (const auto& [raw, weak] : map)
        if (auto ctx = weak.lock()) out.push_back(std::move(ctx));
    return out;
}
}  // namespace

void GrpcBridge::shutdownAll(std::chrono::milliseconds wait) {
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

bool GrpcBridge::isShutDown() {
    Global& g = global();
    std::lock_guard lock(g.mutex);
    return g.shutDown;
}

void CallTracker::add(const std::shared_ptr<grpc::ClientContext>& ctx) {
    std::lock_guard lock(mutex_);
    contexts_.emplace(ctx.get(), ctx);
}

void CallTracker::remove(grpc::ClientContext* ctx) {
    std::vector<std::function<void()>> ready;  // run outside the lock, on the Qt thread
    {
        std::lock_guard lock(mutex_);
        contexts_.erase(ctx);
        if (contexts_.empty()) ready.swap(emptyWaiters_);
    }
    for (auto& fn : ready) GrpcBridge::post(std::move(fn));
}

void CallTracker::whenEmpty(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!contexts_.empty()) {
            emptyWaiters_.push_back(std::move(fn));
            return;
        }
    }
    GrpcBridge::post(std::move(fn));
}

void CallTracker::cancelAll() {
    std::vector<std::shared_ptr<grpc::ClientContext>> live;
    {
        std::lock_guard lock(mutex_);
        live = liveContexts(contexts_);
    }
    for (const auto& ctx : live) ctx->TryCancel();
}

int CallTracker::size() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(contexts_.size());
}

namespace detail {

void track(const std::shared_ptr<CallTracker>& tracker, const std::shared_ptr<grpc::ClientContext>& ctx) {
    Global& g = global();
    bool cancel = false;
    {
        std::lock_guard lock(g.mutex);
        g.contexts.emplace(ctx.get(), ctx);
        cancel = g.shutDown;
    }
    if (tracker) tracker->add(ctx);
    if (cancel) ctx->TryCancel();
}

void untrack(const std::shared_ptr<CallTracker>& tracker, grpc::ClientContext* ctx) {
    // The tracker first: a drain that sees the process-wide set empty finds every tracker empty.
    if (tracker) tracker->remove(ctx);
    Global& g = global();
    std::lock_guard lock(g.mutex);
    g.contexts.erase(ctx);
    if (g.contexts.empty()) g.drained.notify_all();
}

}  // namespace detail
}  // namespace net
