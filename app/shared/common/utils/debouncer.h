#pragma once

#include <functional>
#include <memory>

namespace kit {
class Timer;
}

// Leading-edge throttle: the first call of a burst acts at once, calls within the next
// 800 ms are dropped. Timing follows kit::Clock, so tests drive it with a FakeClock.
class Debouncer {
public:
    static constexpr int kIntervalMs = 800;

    Debouncer();
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void call(const std::function<void()>& action);
    // Arms again at once and drops the pending timer.
    void cancel();

    bool isArmed() const { return armed_; }

private:
    bool armed_ = true;
    std::unique_ptr<kit::Timer> timer_;
};
