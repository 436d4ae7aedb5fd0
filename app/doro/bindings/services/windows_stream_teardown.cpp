// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_stream_teardown.h"

#include "doro/bindings/services/windows_config_queue.h"
#include "doro/bindings/services/windows_tunnel_start_stop.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_support.h"
#include "shared/net/grpc_error_classifier.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

using winvpn::errorText;
using winvpn::flag;
using winvpn::kReconnectTag;

namespace {
// A lost stream whose host name no longer resolves: the runtime's own wording, as the classifier
// knows it.
bool isDnsLookupError(const QString& error) {
    // A match matters in deferred(), where a name resolution failure skips both the teardown guard
    // and the debounce.
    return !error.isEmpty() && net::GrpcErrorClassifier::classifyText(error) == net::GrpcErrorClass::NameResolution;
}
}  // namespace

// Keeps the time of the first failure, with 0 meaning none. Later failures in the same outage do
// not move it, so the debounce measures the whole outage.
void WindowsStreamTeardown::noteFailure() {
    if (failureStartedAtMs_ == 0) failureStartedAtMs_ = kit::Clock::instance().nowMs();
}

void WindowsStreamTeardown::onStreamLost(const QString& error) {
    kit::spawn(teardown(error), QStringLiteral("stream teardown"));
}

// Ends the outage for the timing only: applied_ stays as it is until reset() clears it.
void WindowsStreamTeardown::onStreamRecovered() {
    cancelRetry(QStringLiteral("stream_recovered"));
    failureStartedAtMs_ = 0;
}

bool WindowsStreamTeardown::guardActive() const { return kit::Clock::instance().nowMs() < guardUntilMs_; }

// True while some local step is starting, stopping or rebuilding the tunnel. A session that is
// merely disconnected or idle does not count; it must also be retrying.
bool WindowsStreamTeardown::isLocalReconnectInFlight() const {
    const WindowsVpnState& state = s_.state_;
    const ConnectionSession& session = s_.session();
    const bool down = session.stage == SessionStage::disconnected || session.stage == SessionStage::idle;
    return state.startInProgress || state.pendingStartToken != 0 || s_.startStop_->pendingStops() > 0 ||
           s_.tunnelStoppedForRecovery_ || session.stage == SessionStage::connecting ||
           session.stage == SessionStage::disconnecting || (session.retrying && down);
}

// Entry for both a fresh stream loss and the deferred retry, so each run passes all the checks
// again. The error is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> WindowsStreamTeardown::teardown(QString error) {
    if (!s_.session().active()) {
        cancelRetry(QStringLiteral("stream_terminal"));
        co_return;
    }
    // Set once per teardown: further losses do nothing until reset() or a failed stop clears it.
    if (applied_) {
        cancelRetry(QStringLiteral("teardown_already_applied"));
        co_return;
    }
    // The order matters: deferred() may arm a retry as a side effect, and that is not wanted while
    // a teardown is running.
    if (inProgress_ || deferred(error)) co_return;
    if (!s_.hasEstablishedConnection()) co_return;
    auto task = apply(error);
    co_await std::move(task);
}

// Returns true when the tunnel must stay up for now, after asking for a later retry. The ownership
// checks come first and hold for every error; the two time checks after them do not hold back a
// name resolution failure.
bool WindowsStreamTeardown::deferred(const QString& error) {
    const bool isDns = isDnsLookupError(error);
    const qint64 now = kit::Clock::instance().nowMs();
    if (s_.ports_.stream->isUdpProbeHealthy()) {
        kit::logInfo(kReconnectTag, QStringLiteral("skip teardown: UDP probe is healthy, tunnel is not the cause"));
        // A healthy probe only postpones the teardown: the retry looks at the probe again and goes
        // on if it has turned bad by then.
        scheduleRetry(error, kRetryOwnedMs, QStringLiteral("udp_probe_healthy"));
        return true;
    }
    if (s_.state_.unhealthyReportPending || s_.session().recovering()) {
        kit::logInfo(kReconnectTag, QStringLiteral("skip teardown: unhealthy report/recovery owns the tunnel "
                                                   "reportPending=%1 recovery=%2")
                                        .arg(flag(s_.state_.unhealthyReportPending), flag(s_.session().recovering())));
        scheduleRetry(error, kRetryOwnedMs, QStringLiteral("unhealthy_recovery_owns"));
        return true;
    }
    if (isLocalReconnectInFlight()) {
        kit::logInfo(kReconnectTag,
                     QStringLiteral("skip teardown: local reconnect in flight lifecycle=%1 pendingStops=%2")
                         .arg(toText(s_.lifecycle()))
                         .arg(s_.startStop_->pendingStops()));
        scheduleRetry(error, kRetryLocalMs, QStringLiteral("local_reconnect_in_flight"));
        return true;
    }
    if (guardActive() && !isDns) {
        kit::logInfo(kReconnectTag, QStringLiteral("skip teardown: guard active untilMs=%1").arg(guardUntilMs_));
        // With the guard ending at 10000 and now at 9400, the retry comes in 600 ms. guardActive()
        // reads the clock on its own, so the lower bound of 1 keeps the delay positive should the
        // two readings disagree.
        scheduleRetry(error, qMax<qint64>(1, guardUntilMs_ - now), QStringLiteral("teardown_guard_active"));
        return true;
    }
    // Without a noted failure the outage counts as starting now, which gives an elapsed time of 0
    // and the full debounce as the delay.
    const qint64 startedAt = failureStartedAtMs_ == 0 ? now : failureStartedAtMs_;
    const qint64 elapsed = now - startedAt;
    if (!isDns && elapsed < kFailureDebounceMs) {
        kit::logInfo(
            kReconnectTag,
            QStringLiteral("skip teardown: stream failure elapsed=%1 limit=%2").arg(elapsed).arg(kFailureDebounceMs));
        // Waits only for the rest, so the retry lands when the debounce runs out instead of
        // starting it afresh.
        scheduleRetry(error, kFailureDebounceMs - elapsed, QStringLiteral("failure_debounce"));
        return true;
    }
    return false;
}

QCoro::Task<> WindowsStreamTeardown::apply(QString error) {
    QPointer<WindowsVpnService> self(&s_);
    // Both flags are set before the first suspension, so a stream loss reported during the stop
    // cannot begin a second teardown.
    inProgress_ = true;
    applied_ = true;
    cancelRetry(QStringLiteral("teardown_start"));
    s_.beginStreamLossTeardown();
    kit::logWarning(
        kReconnectTag,
        QStringLiteral("gRPC stream reconnecting, teardown VPN tunnel and keep stream alive error=") + error);
    std::exception_ptr failure;
    try {
        auto stopTask = s_.stop(true);
        co_await std::move(stopTask);
    } catch (...) {
        failure = std::current_exception();
    }
    // The stop can outlast the service, and this object's members are used below, so nothing may
    // be touched once the service is gone.
    if (!self) co_return;
    if (failure) {
        // Must be cleared before the retry is requested, because scheduleRetry() refuses while
        // applied_ is true.
        applied_ = false;
        kit::logWarning(kReconnectTag,
                        QStringLiteral("teardown tunnel for grpc reconnect failed: ") + errorText(failure));
        scheduleRetry(error, kRetryLocalMs, QStringLiteral("teardown_failed"));
    }
    inProgress_ = false;
    // A configuration that is waiting once the stop has ended is picked up here, after a failed
    // stop as well as a good one.
    if (s_.state_.pendingConfig && s_.session().active()) s_.configQueue_->scheduleDrain();
}

bool WindowsStreamTeardown::retryArmed() const { return retryTimer_ && retryTimer_->isActive(); }

void WindowsStreamTeardown::scheduleRetry(const QString& error, qint64 delayMs, const QString& reason) {
    // Asked twice, when the retry is requested and again when the timer fires, since the stream
    // may have recovered or the session ended in between.
    const auto wanted = [this] { return s_.session().active() && s_.session().streamReconnect && !applied_; };
    // An armed retry wins: a later request changes neither its delay nor its error text, so
    // repeated losses cannot keep pushing the teardown back.
    if (!wanted() || retryArmed()) return;
    kit::logInfo(kReconnectTag,
                 QStringLiteral("schedule deferred tunnel teardown reason=%1 delayMs=%2").arg(reason).arg(delayMs));
    if (!retryTimer_) {
        // Created on first use and then reused; the service is its parent and deletes it.
        retryTimer_ = new kit::Timer(&s_);
        retryTimer_->setSingleShot(true);
    }
    // Drops the connection of the previous use. Without this, each firing would also start a
    // teardown for every earlier request, with its old error text.
    retryTimer_->disconnect();
    QObject::connect(retryTimer_, &kit::Timer::timeout, retryTimer_, [this, wanted, error] {
        if (!wanted()) return;
        kit::spawn(teardown(error), QStringLiteral("deferred stream teardown"));
    });
    retryTimer_->start(delayMs);
}

void WindowsStreamTeardown::cancelRetry(const QString& reason) {
    // Does nothing, and logs nothing, when no retry is waiting. That includes a teardown started
    // by the timer itself, which is single-shot and no longer active then.
    if (!retryArmed()) return;
    retryTimer_->stop();
    kit::logInfo(kReconnectTag, QStringLiteral("cancel deferred tunnel teardown reason=") + reason);
}

void WindowsStreamTeardown::armGuard(const QString& reason) {
    const qint64 until = kit::Clock::instance().nowMs() + kTeardownGuardMs;
    // The guard only moves forward, so arming it again can extend it but not shorten it.
    if (until <= guardUntilMs_) return;
    guardUntilMs_ = until;
    kit::logInfo(kReconnectTag, QStringLiteral("arm teardown guard reason=%1 untilMs=%2").arg(reason).arg(until));
}

// Lets the next stream loss tear the tunnel down again. The guard and the noted failure time are
// kept, and with cancelDeferred false an armed retry stays armed.
void WindowsStreamTeardown::reset(bool cancelDeferred) {
    inProgress_ = false;
    applied_ = false;
    if (cancelDeferred) cancelRetry(QStringLiteral("teardown_state_reset"));
}
