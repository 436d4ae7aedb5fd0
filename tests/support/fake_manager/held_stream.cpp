/*
 * Keeps server-stream calls open and lets test code write to them or end them later. The handle
 * holds the calls in arrival order and picks a target under its own mutex; each attachment then
 * queues bytes, and its nextLocked() decides under a second mutex whether to write, finish or
 * wait, with run() carrying that out unlocked. Completions come back through onWriteDone(),
 * onCancel() and onDone(), which start the next step. Locks are taken in the order handle, then
 * attachment, so an attachment must release its mutex before it calls notify().
 */
#include "held_stream.h"

namespace fake {

// ----- the handle -----

std::shared_ptr<HeldStream::Attachment> HeldStream::attach(grpc::ServerGenericBidiReactor* reactor) {
    // The attachment keeps plain pointers to this handle and to the reactor, so the handle must
    // outlive the calls it holds.
    return std::make_shared<Attachment>(this, reactor);
}

void HeldStream::publish(const std::shared_ptr<Attachment>& attachment) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(attachment);
    }
    notify();
}

// Needs mutex_ held. A call that is finishing counts as closed here, so a second end() reaches the
// next older open call.
std::shared_ptr<HeldStream::Attachment> HeldStream::newestOpenLocked() const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
        if ((*it)->open()) return *it;
    return nullptr;
}

bool HeldStream::push(const google::protobuf::Message& message) {
    std::shared_ptr<Attachment> a;
    {
        std::lock_guard lock(mutex_);
        a = newestOpenLocked();
    }
    if (!a) return false;
    a->enqueue(message.SerializeAsString());
    return true;
}

// Closed calls stay in calls_, so an index keeps naming the same call: after call 0 ends, the
// second arrival is still 1.
bool HeldStream::pushTo(int index, const google::protobuf::Message& message) {
    std::shared_ptr<Attachment> a;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(calls_.size())) return false;
        a = calls_[index];
    }
    if (!a->open()) return false;
    a->enqueue(message.SerializeAsString());
    return true;
}

int HeldStream::pushAll(const google::protobuf::Message& message) {
    std::vector<std::shared_ptr<Attachment>> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto& a : calls_)
            if (a->open()) open.push_back(a);
    }
    for (const auto& a : open) a->enqueue(message.SerializeAsString());
    return static_cast<int>(open.size());
}

// Only asks for the end: messages queued earlier go out first, and the status follows when the
// last write completes.
bool HeldStream::end(grpc::Status status) {
    std::shared_ptr<Attachment> a;
    {
        std::lock_guard lock(mutex_);
        a = newestOpenLocked();
    }
    if (!a) return false;
    a->finish(std::move(status));
    return true;
}

int HeldStream::callCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(calls_.size());
}

int HeldStream::openCount() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& a : calls_)
        if (a->open()) ++n;
    return n;
}

bool HeldStream::waitForCalls(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return static_cast<int>(calls_.size()) >= n; });
}

// Returns true at once when no call has arrived yet; pair it with waitForCalls() to wait for a
// call to come and go.
bool HeldStream::waitUntilNoneOpen(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const auto& a : calls_)
            if (a->open()) return false;
        return true;
    });
}

// A call's state changes under the attachment's mutex, not this one. Without passing through
// mutex_, a notice could fall between a waiter's check and its sleep and be lost.
void HeldStream::notify() {
    // Taking the lock orders the notice after a waiter's check.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

// ----- one call -----

bool HeldStream::Attachment::open() const {
    // False from the moment an end is requested, even while queued messages are still being
    // written.
    std::lock_guard lock(mutex_);
    return !finishing_ && !finished_ && !done_;
}

void HeldStream::Attachment::enqueue(std::string bytes) {
    Next next;
    {
        std::lock_guard lock(mutex_);
        if (finishing_ || finished_) return;
        // If A is queued on an idle call it starts at once; B queued meanwhile waits until
        // onWriteDone() for A picks it up.
        queue_.push_back(std::move(bytes));
        next = nextLocked();
    }
    run(next);
}

void HeldStream::Attachment::finish(grpc::Status status) {
    Next next;
    {
        std::lock_guard lock(mutex_);
        if (finishing_ || finished_) return;
        finishing_ = true;
        status_ = std::move(status);
        next = nextLocked();
    }
    run(next);
    owner_->notify();
}

void HeldStream::Attachment::onWriteDone(bool ok) {
    Next next;
    {
        std::lock_guard lock(mutex_);
        writing_ = false;
        if (!ok && !finished_) {
            // After a failed write the rest of the queue is dropped, so that nextLocked() moves
            // straight to Finish. A status already chosen by finish() or onCancel() is kept.
            queue_.clear();
            if (!finishing_) status_ = grpc::Status(grpc::StatusCode::CANCELLED, "write failed");
            finishing_ = true;
        }
        next = nextLocked();
    }
    run(next);
}

void HeldStream::Attachment::onCancel() {
    Next next;
    {
        std::lock_guard lock(mutex_);
        if (!finishing_) status_ = grpc::Status(grpc::StatusCode::CANCELLED, "cancelled");
        finishing_ = true;
        // With a write in flight this yields Nothing, and onWriteDone() issues the Finish later.
        queue_.clear();
        next = nextLocked();
    }
    run(next);
    owner_->notify();
}

void HeldStream::Attachment::onDone() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        // The reactor may be gone after this; the null pointer makes nextLocked() hand out no
        // further work.
        reactor_ = nullptr;
    }
    owner_->notify();
}

// A write is started only while none is in flight; Finish only once no write is in flight, so
// that OnDone (which frees the reactor) cannot come before a write this side still means to start.
HeldStream::Attachment::Next HeldStream::Attachment::nextLocked() {
    if (writing_ || finished_ || !reactor_) return Next::Nothing;
    if (!queue_.empty()) {
        grpc::Slice slice(queue_.front());
        queue_.pop_front();
        // The slice copies the bytes, so the string can be popped. The buffer is a member because
        // it has to live until the write completes.
        out_ = grpc::ByteBuffer(&slice, 1);
        writing_ = true;
        return Next::Write;
    }
    if (finishing_) {
        // Set under the lock together with the decision, so Finish is handed out once even when
        // several threads get here.
        finished_ = true;
        return Next::Finish;
    }
    return Next::Nothing;
}

// Runs unlocked so that a callback can take the mutex. out_ is not replaced while writing_ is set,
// and status_ does not change once finishing_ is set.
void HeldStream::Attachment::run(Next next) {
    if (next == Next::Write) reactor_->StartWrite(&out_);
    else if (next == Next::Finish) reactor_->Finish(status_);
}

}  // namespace fake
