#pragma once

#include <QtGlobal>

#include <optional>

// The delay before each reconnect of the control stream: 2, 4, 8, 16, 32, 32, ... s. A timer
// that fires more than 60 s after its time (the machine slept) starts the series over.
class GrpcStreamReconnectBackoff {
public:
    static constexpr qint64 kBaseMs = 2'000;
    static constexpr qint64 kMaxMs = 32'000;
    static constexpr qint64 kLateResetMs = 60'000;

    // The delay for the next timer; remembers when it should fire. Does not count an attempt.
    qint64 nextDelay(qint64 nowMs);
    // A reconnect timer fired at `nowMs`.
    void onTimerFired(qint64 nowMs);
    void reset();

    int attempt() const { return attempt_; }
    std::optional<qint64> scheduledFireAt() const { return scheduledFireAt_; }

private:
    int attempt_ = 0;
    std::optional<qint64> scheduledFireAt_;
};
