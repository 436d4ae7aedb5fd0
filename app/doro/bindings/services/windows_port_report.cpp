// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_port_report.h"

#include "doro/bindings/services/windows_config_queue.h"
#include "doro/bindings/services/windows_stream_teardown.h"
#include "doro/bindings/services/windows_tunnel_start_stop.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_support.h"
#include "doro/channel/tunnel_plugin_channel.h"

#include "kit/async.h"
#include "kit/log.h"

using winvpn::errorText;
using winvpn::flag;
using winvpn::kPortTag;
using winvpn::kUnhealthyTag;

// Stops the tunnel before an unhealthy-port report goes out, and leaves it down afterwards until a
// configuration rebuilds it. prepare() raises unhealthyReportPending, then waits for the service's
// chain lock and stops the tunnel under it; reported() closes the report under the same lock.
// cancel() takes no lock: it only drops the flag, which a prepare() still waiting for the chain
// then notices. blocked() turns reports away while the session is inactive, the stream is
// reconnecting or a stream configuration is awaited, because the tunnel then belongs to those
// paths.
bool WindowsPortReport::blocked() const {
    return !s_.session().active() || s_.session().streamReconnect || s_.state_.awaitingGrpcConfig;
}

QCoro::Task<bool> WindowsPortReport::prepare() {
    if (blocked()) co_return false;
    if (!s_.state_.unhealthyReportPending)
        kit::logInfo(kUnhealthyTag, QStringLiteral("prepare unhealthy port report: stop tunnel before API request"));
    // Raised before the wait for the lock, so that a stream teardown which checks the flag
    // meanwhile already leaves the tunnel to this report.
    s_.state_.unhealthyReportPending = true;
    // The local shared_ptr keeps the mutex alive for the lock, even when the service is destroyed
    // while this coroutine is suspended.
    const std::shared_ptr<kit::AsyncMutex> chain = s_.chain_;
    const auto lock = co_await chain->lock();
    auto task = stopTunnelForReport();
    co_return co_await std::move(task);
}

QCoro::Task<bool> WindowsPortReport::stopTunnelForReport() {
    QPointer<WindowsVpnService> self(&s_);
    // Checked again because the wait for the chain can be long: the session may have ended, or
    // cancel() may have cleared the flag.
    if (blocked() || !s_.state_.unhealthyReportPending) co_return false;
    // An earlier attempt already took the tunnel down, so a retried report goes straight on
    // without a second stop.
    if (s_.tunnelStoppedForRecovery_) co_return true;
    s_.beginUnhealthyTunnelRecovery();
    // Set before the stop is awaited, so the stream teardown counts a local reconnect as in flight
    // from here on. A failed stop clears it again, otherwise the next attempt would skip the stop.
    s_.tunnelStoppedForRecovery_ = true;
    std::exception_ptr failure;
    try {
        auto stopTask = s_.startStop_->stopInternal(true);
        co_await std::move(stopTask);
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may have been destroyed during the stop, so this comes before any use of s_; a
    // stop error is then dropped with it.
    if (!self) co_return false;
    if (failure) {
        s_.tunnelStoppedForRecovery_ = false;
        std::rethrow_exception(failure);
    }
    kit::logInfo(kUnhealthyTag, QStringLiteral("unhealthy tunnel stopped; ordinary network ready for port report"));
    co_return true;
}

QCoro::Task<> WindowsPortReport::reported() {
    const std::shared_ptr<kit::AsyncMutex> chain = s_.chain_;
    const auto lock = co_await chain->lock();
    WindowsVpnState& state = s_.state_;
    if (!state.completeUnhealthyPortReport()) {
        kit::logInfo(kUnhealthyTag, QStringLiteral("ignore stale unhealthy port report success"));
        co_return;
    }
    if (!blocked()) {
        if (state.pendingConfig) {
            kit::logInfo(kUnhealthyTag,
                         QStringLiteral("report succeeded with queued config; config drain owns tunnel rebuild"));
            // Queued behind this step on the chain.
            s_.configQueue_->scheduleDrain();
        } else {
            kit::logInfo(
                kUnhealthyTag,
                QStringLiteral("port report succeeded; tunnel remains stopped while waiting for stream config"));
        }
        co_return;
    }
    kit::logInfo(kUnhealthyTag,
                 QStringLiteral("skip unhealthy recovery after report success intent=%1 "
                                "grpcStreamReconnect=%2 awaitingConfig=%3")
                     .arg(toText(s_.intent()), flag(s_.session().streamReconnect), flag(state.awaitingGrpcConfig)));
}

void WindowsPortReport::cancel(bool resumePendingConfig) {
    WindowsVpnState& state = s_.state_;
    if (state.unhealthyReportPending)
        kit::logInfo(
            kUnhealthyTag,
            QStringLiteral("cancel unhealthy port report gate resumePendingConfig=%1").arg(flag(resumePendingConfig)));
    // A prepare() that has not yet got the lock sees this and returns false; a stop already under
    // way runs to its end.
    state.unhealthyReportPending = false;
    if (resumePendingConfig && state.pendingConfig && !blocked()) s_.configQueue_->scheduleDrain();
}

QCoro::Task<> WindowsPortReport::resumeAfterStreamRecovered() {
    QPointer<WindowsVpnService> self(&s_);
    const WindowsVpnState& state = s_.state_;
    // In each of these states another path is about to stop, start or reconfigure the tunnel, and
    // a fresh observation would measure a tunnel that is being replaced.
    if (!s_.session().active() || s_.teardown_->inProgress() || s_.teardown_->applied() || state.awaitingGrpcConfig ||
        state.pendingConfig || state.pendingStartToken != 0 || state.startInProgress)
        co_return;
    try {
        auto stageTask = s_.ports_.channels->shared()->stage();
        const VpnStage stage = co_await std::move(stageTask);
        if (!self) co_return;
        // The session is judged after the await, since it can change while the stage is being
        // fetched.
        if (stage == VpnStage::connected && s_.hasStablePortHealthSession())
            s_.ports_.stream->resetPortHealthObservation(QStringLiteral("grpcStreamRecoveredTunnelConnected"));
    } catch (...) {
        kit::logWarning(kPortTag, QStringLiteral("skip port health resume after gRPC recovery error=") +
                                      errorText(std::current_exception()));
    }
}
