#include "shared/services/logout/logout_locker.h"

kit::AsyncMutex& LogoutLocker::mutex() {
    static kit::AsyncMutex m;
    return m;
}

std::optional<kit::AsyncMutex::Lock>& LogoutLocker::held() {
    static std::optional<kit::AsyncMutex::Lock> lock;
    return lock;
}

QCoro::Task<> LogoutLocker::acquire() {
    kit::AsyncMutex::Lock lock = co_await mutex().lock();
    held() = std::move(lock);
}

void LogoutLocker::release() {
    // Moved out first: the next holder may store its own lock before this one is gone.
    std::optional<kit::AsyncMutex::Lock> lock = std::move(held());
    held().reset();
    lock.reset();
}

bool LogoutLocker::locked() { return mutex().isLocked(); }

int LogoutLocker::waiting() { return mutex().waiting(); }
