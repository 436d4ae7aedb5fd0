#pragma once

#include <QObject>

#include <coroutine>
#include <deque>

namespace kit {

// Lets one awaited section run at a time; waiters get the lock in FIFO order and resume on the
// next event-loop turn of the UI thread, never inside unlock().
//
//   auto lock = co_await mutex.lock();   // released when `lock` goes out of scope
class AsyncMutex {
public:
    class Lock {
    public:
        Lock() = default;
        explicit Lock(AsyncMutex* m) : mutex_(m) {}
        Lock(Lock&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
        Lock& operator=(Lock&& o) noexcept {
            if (this != &o) {
                release();
                mutex_ = std::exchange(o.mutex_, nullptr);
            }
            return *this;
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { release(); }
        void release() {
            if (mutex_) std::exchange(mutex_, nullptr)->unlock();
        }
        bool owns() const { return mutex_ != nullptr; }

    private:
        AsyncMutex* mutex_ = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncMutex* m) : mutex_(m) {}
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        Lock await_resume() noexcept { return Lock(mutex_); }

    private:
        AsyncMutex* mutex_;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    Awaiter lock() { return Awaiter(this); }
    bool tryLock() {
        if (locked_) return false;
        locked_ = true;
        return true;
    }
    bool isLocked() const { return locked_; }
    int waiting() const { return static_cast<int>(waiters_.size()); }

private:
    friend class Lock;
    void unlock();

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    QObject context_;
};

}  // namespace kit
