/*
 * Doubles the delay per fired timer, not per delay requested.
 */
#include "shared/net/stream/grpc_stream_reconnect_backoff.h"

#include <algorithm>

qint64 GrpcStreamReconnectBackoff::nextDelay(qint64 nowMs) {
    const int n = std::clamp(attempt_, 0, 30);
    const qint64 delay = n >= 5 ? kMaxMs : std::min(kMaxMs, kBaseMs << n);
    scheduledFireAt_ = nowMs + delay;
    return delay;
}

void GrpcStreamReconnectBackoff::onTimerFired(qint64 nowMs) {
    // A late fire still counts itself: from attempt 3 it leaves 1, so the next delay is 4 s
    // instead of 32 s.
    if (scheduledFireAt_ && nowMs - *scheduledFireAt_ > kLateResetMs) {
        attempt_ = 0;
        scheduledFireAt_.reset();
    }
    ++attempt_;
}

void GrpcStreamReconnectBackoff::reset() {
    attempt_ = 0;
    scheduledFireAt_.reset();
}
