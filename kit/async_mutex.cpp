#include "async_mutex.h"

#include <QMetaObject>

namespace kit {

bool AsyncMutex::Awaiter::await_ready() const noexcept {
    if (mutex_->locked_) return false;
    mutex_->locked_ = true;
    return true;
}

void AsyncMutex::Awaiter::await_suspend(std::coroutine_handle<> h) { mutex_->waiters_.push_back(h); }

void AsyncMutex::unlock() {
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    // Ownership passes straight to the next waiter, so nobody can slip in between.
    std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(
        &context_, [next]() { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace kit
