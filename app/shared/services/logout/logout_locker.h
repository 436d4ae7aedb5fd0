#pragma once

#include "kit/async_mutex.h"

#include <qcoro/qcorotask.h>

#include <optional>

// The process-wide lock that serialises whole logouts: waiters get it in first-in-first-out
// order, each straight from the one releasing it.
class LogoutLocker {
public:
    LogoutLocker() = delete;

    // Returns once the caller holds the lock.
    static QCoro::Task<> acquire();
    // Hands the lock to the first waiter, or unlocks it when nobody waits.
    static void release();

    static bool locked();
    static int waiting();

private:
    static kit::AsyncMutex& mutex();
    static std::optional<kit::AsyncMutex::Lock>& held();
};
