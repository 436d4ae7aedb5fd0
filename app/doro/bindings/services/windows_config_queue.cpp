// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_config_queue.h"

#include "doro/bindings/services/windows_stream_teardown.h"
#include "doro/bindings/services/windows_tunnel_start_stop.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_support.h"
#include "shared/models/virtual_network.h"

#include "kit/async.h"
#include "kit/log.h"

using winvpn::errorText;
using winvpn::flag;
using winvpn::kCacheTag;
using winvpn::kConfigTag;

// Takes configurations pushed by the control stream and turns them into a running tunnel. A
// message goes into a single slot in the service state with a token, and one drain coroutine,
// serialized by the service's chain mutex, empties that slot. Each entry passes through prepare(),
// which writes the WireGuard text, then applyPrepared(), which keeps the tunnel or stops and
// starts it. Any await can let a newer message, a user stop or a new stream in, so the token,
// stream generation and session are checked again after it. The node switch calls prepare() and
// applyPrepared() directly because it already holds the chain.
void WindowsConfigQueue::receive(const ControlStreamMessage& message) {
    if (!s_.session().active()) {
        kit::logInfo(kConfigTag, QStringLiteral("gRPC config ignored, user disconnected"));
        return;
    }
    // The port health generation opens before the configuration is queued, so no report about the
    // previous configuration can go out while this one waits for the chain.
    s_.ports_.stream->beginPortHealthConfigGeneration(QStringLiteral("grpcOnlineConfigReceived"));
    const int token = s_.state_.queueLatestGrpcConfig(message);
    const ConnectionSession& session = s_.session();
    kit::logInfo(kConfigTag, QStringLiteral("gRPC config queued token=%1 lifecycle=%2 retrying=%3 startInProgress=%4 "
                                            "unhealthy=%5 recovery=%6")
                                 .arg(token)
                                 .arg(toText(s_.lifecycle()), flag(session.retrying), flag(s_.state_.startInProgress),
                                      flag(session.unhealthy()), flag(session.recovering())));
    scheduleDrain();
}

// When a stop or teardown is running this returns without scheduling, and the configuration stays
// in its slot. Nothing here tries again later, so whoever ends the stop has to call this once
// more.
void WindowsConfigQueue::scheduleDrain() {
    if (drainScheduled_ || s_.teardown_->inProgress() || s_.startStop_->pendingStops() > 0) return;
    // Set before the spawn and cleared only at the end of drainOnChain(), so messages that arrive
    // while the drain waits for the lock or works just replace the slot and are picked up by the
    // same drain.
    drainScheduled_ = true;
    kit::spawn(drainOnChain(), QStringLiteral("gRPC config drain"));
}

QCoro::Task<> WindowsConfigQueue::drainOnChain() {
    QPointer<WindowsVpnService> self(&s_);
    // The shared pointer is copied into the coroutine frame so the mutex outlives the service if
    // that is destroyed while this waits or holds the lock. The lock is declared after it and is
    // therefore released first.
    const std::shared_ptr<kit::AsyncMutex> chain = s_.chain_;
    const auto lock = co_await chain->lock();
    // The service may have gone while this waited for the chain; s_ is a plain reference, so it
    // must not be touched before this check. The same check follows the other awaits in this
    // class.
    if (!self) co_return;
    try {
        auto task = drain();
        co_await std::move(task);
    } catch (...) {
        kit::logError(
            kConfigTag,
            QStringLiteral("gRPC config drain failed error=%1 stack=").arg(errorText(std::current_exception())));
    }
    if (!self) co_return;
    drainScheduled_ = false;
    // A configuration can still be in the slot here, for example when one arrived after the loop's
    // last look or when drain() threw. It gets a new drain unless an unhealthy report is pending,
    // since that drain would only defer again and spin.
    if (s_.state_.pendingConfig && !s_.state_.unhealthyReportPending && s_.session().active()) {
        scheduleDrain();
    } else if (s_.canResumePortHealthReporting()) {
        s_.ports_.stream->resetPortHealthObservation(QStringLiteral("grpcConfigDrainComplete"));
    }
}

// Empties the slot one configuration at a time. It leaves the slot untouched while an unhealthy
// report is pending or a stop runs, and ends when the slot is empty, the session is inactive or
// drainOne() returns false.
QCoro::Task<> WindowsConfigQueue::drain() {
    QPointer<WindowsVpnService> self(&s_);
    WindowsVpnState& state = s_.state_;
    if (state.unhealthyReportPending) {
        kit::logInfo(kConfigTag, QStringLiteral("defer gRPC config until unhealthy port report succeeds"));
        co_return;
    }
    const auto stopping = [this] { return s_.teardown_->inProgress() || s_.startStop_->pendingStops() > 0; };
    if (stopping()) {
        kit::logInfo(kConfigTag, QStringLiteral("defer gRPC config drain until pending tunnel stop completes "
                                                "streamTeardown=%1 pendingStops=%2")
                                     .arg(flag(s_.teardown_->inProgress()))
                                     .arg(s_.startStop_->pendingStops()));
        co_return;
    }
    // self is tested first because the other conditions, the stopping lambda included, read
    // through s_.
    while (self && s_.session().active() && !stopping()) {
        if (!state.pendingConfig) co_return;
        // The entry is moved out and the slot cleared before the await, so a configuration that
        // arrives during processing lands in an empty slot and is taken by the next pass instead
        // of being wiped by a later reset.
        WindowsPendingGrpcConfig pending = std::move(*state.pendingConfig);
        state.pendingConfig.reset();
        auto one = drainOne(std::move(pending));
        const bool goOn = co_await std::move(one);
        if (!goOn) co_return;
    }
}

// Processes one entry from preparation to tunnel start. True lets the loop look at the slot again,
// even when this entry was dropped or its start failed; false ends the drain because the session,
// the stream or a pending report makes going on pointless.
QCoro::Task<bool> WindowsConfigQueue::drainOne(WindowsPendingGrpcConfig pending) {
    QPointer<WindowsVpnService> self(&s_);
    WindowsVpnState& state = s_.state_;
    if (state.unhealthyReportPending) {
        state.restorePendingGrpcConfig(std::move(pending));
        kit::logInfo(kConfigTag, QStringLiteral("restore queued config because unhealthy report is still pending"));
        co_return false;
    }
    const int token = pending.token;
    const int generation = pending.generation;
    // A configuration belongs to the stream that delivered it. If it was queued under generation 3
    // and the state is now at 4, it is dropped and the loop goes on, since the slot may already
    // hold one from the new stream.
    if (generation != state.streamGeneration) {
        kit::logInfo(
            kConfigTag,
            QStringLiteral("discard queued config from old stream token=%1 generation=%2").arg(token).arg(generation));
        co_return true;
    }
    kit::logInfo(kConfigTag, QStringLiteral("process queued gRPC config token=%1").arg(token));
    bool changed = false;
    try {
        // The configuration is passed as a copy, because the entry has to stay whole: it may go
        // back into the slot below and is needed again for the display sync.
        auto process = prepare(pending.config, token, generation);
        changed = co_await std::move(process);
    } catch (...) {
        kit::logError(kConfigTag, QStringLiteral("process gRPC config failed token=%1 error=%2 stack=")
                                      .arg(token)
                                      .arg(errorText(std::current_exception())));
        // A configuration that fails to process is dropped, not retried. The loop continues with a
        // newer one as long as the service still exists.
        co_return static_cast<bool>(self);
    }
    if (!self) co_return false;
    // The same test as at the top, repeated because an unhealthy report can begin while prepare()
    // is suspended. The entry goes back so that it is processed again once the report has gone
    // through.
    if (state.unhealthyReportPending) {
        state.restorePendingGrpcConfig(std::move(pending));
        kit::logInfo(kConfigTag,
                     QStringLiteral("restore processed config until unhealthy report succeeds token=%1").arg(token));
        co_return false;
    }
    if (!s_.session().active()) {
        state.resetConfigState();
        co_return false;
    }
    // The stream was replaced during preparation. Clearing the prepared and pending tokens keeps a
    // later start from using what prepare() just recorded for the old stream.
    if (state.streamGeneration != generation) {
        state.preparedToken = 0;
        state.preparedGeneration = state.streamGeneration;
        state.pendingStartToken = 0;
        kit::logInfo(kConfigTag, QStringLiteral("discard config from expired stream session token=%1").arg(token));
        co_return false;
    }
    // If token 8 was queued while 7 was being prepared, 7 stops here and the loop takes 8, which
    // saves a tunnel restart that would be undone at once.
    if (state.queuedToken() > token) {
        kit::logInfo(kConfigTag, QStringLiteral("skip superseded gRPC config token=%1 before tunnel apply").arg(token));
        co_return true;
    }
    auto sync = syncConnectedDisplay(pending.config, token, generation);
    co_await std::move(sync);
    if (!self) co_return false;
    auto apply = applyPrepared(token, generation, changed);
    co_await std::move(apply);
    co_return true;
}

// Called with the chain held, by the drain or by a node switch. The message is taken by value so
// it lives in the coroutine frame across the suspension.
QCoro::Task<bool> WindowsConfigQueue::prepare(ControlStreamMessage message, int token, int generation) {
    QPointer<WindowsVpnService> self(&s_);
    VirtualNetwork& network = s_.virtualNetwork_;
    // Kept before processOnlineConfig() runs, since the comparison below needs the text of the
    // configuration used until now.
    const QString old = network.config;
    auto process = s_.ports_.configs->processOnlineConfig(message);
    co_await std::move(process);
    if (!self) co_return false;
    s_.markSessionReady(QStringLiteral("grpc_action_connect_windows"));
    network.config = network.generateWireGuardConfig();
    // applyPrepared() and startPrepared() accept only this pair, so a later prepare() makes an
    // earlier token unusable.
    s_.state_.preparedToken = token;
    s_.state_.preparedGeneration = generation;
    // An empty old text counts as a change even if the new text is empty too, so the first
    // configuration always goes through the rebuild.
    const bool changed = old.isEmpty() || old != network.config;
    if (changed) s_.rebuildForNewConfiguration();
    kit::logInfo(kCacheTag, QStringLiteral("VPN config cached configSeq=%1 changed=%2").arg(token).arg(flag(changed)));
    co_return changed;
}

// An unchanged configuration is not enough to keep the tunnel: it must also be connected, healthy,
// not recovering, and neither in a teardown nor already taken down by one. Otherwise the same
// configuration is applied again through a restart.
bool WindowsConfigQueue::keepsCurrentTunnel(bool changed, bool tunnelDown) const {
    const ConnectionSession& session = s_.session();
    return !changed && !tunnelDown && session.stage == SessionStage::connected && !s_.teardown_->inProgress() &&
           !s_.teardown_->applied() && !session.unhealthy() && !session.recovering();
}

QCoro::Task<bool> WindowsConfigQueue::applyPrepared(int token, int generation, bool changed) {
    QPointer<WindowsVpnService> self(&s_);
    WindowsVpnState& state = s_.state_;
    const ConnectionSession& session = s_.session();
    // Preparation and display sync both suspend, so the token must still be the prepared one and
    // the generation must match both the prepared and the live stream. A mismatch returns false
    // and leaves the tunnel as it is.
    if (token != state.preparedToken || generation != state.preparedGeneration ||
        generation != state.streamGeneration || !session.active())
        co_return false;
    const bool tunnelDown = session.stage == SessionStage::disconnected || session.stage == SessionStage::idle ||
                            s_.tunnelStoppedForRecovery_;
    if (keepsCurrentTunnel(changed, tunnelDown)) {
        s_.keepTunnelForSameConfiguration();
        s_.teardown_->reset(true);
        if (s_.canResumePortHealthReporting())
            s_.ports_.stream->resetPortHealthObservation(QStringLiteral("grpcConfigUnchangedTunnelConnected"));
        kit::logInfo(kConfigTag, QStringLiteral("gRPC config unchanged, keep current tunnel token=%1").arg(token));
        co_return true;
    }
    // Recorded before the stop so that startPrepared() can tell afterwards whether this request
    // still owns the start. A different pending token by then makes it skip.
    state.pendingStartToken = token;
    if (!tunnelDown) {
        kit::logInfo(kConfigTag,
                     QStringLiteral("stop old tunnel before config token=%1 changed=%2 unhealthy=%3 recovery=%4")
                         .arg(token)
                         .arg(flag(changed), flag(session.unhealthy()), flag(session.recovering())));
        s_.ports_.stream->pausePortHealthReporting(session.unhealthy(), QStringLiteral("grpcConfigApply"));
        // Remembered across the stop: if the start does not follow, the next applyPrepared()
        // treats the tunnel as down and starts it without another stop.
        if (session.unhealthy() || session.recovering()) s_.tunnelStoppedForRecovery_ = true;
        auto stopTask = s_.startStop_->stopInternal(true, false);
        co_await std::move(stopTask);
        if (!self) co_return false;
    }
    auto start = startPrepared(token, generation, changed);
    co_return co_await std::move(start);
}

// After the old tunnel's stop: the start with `token`, unless the user stopped or a newer one came.
QCoro::Task<bool> WindowsConfigQueue::startPrepared(int token, int generation, bool changed) {
    // The checks of applyPrepared() are made again here because the stop in between may have taken
    // a while. If the session ended, the configuration state is cleared; if a newer token is
    // queued, the start is left to that one.
    WindowsVpnState& state = s_.state_;
    if (!s_.session().active()) {
        state.resetConfigState();
        co_return false;
    }
    if (state.queuedToken() > token) {
        kit::logInfo(kConfigTag,
                     QStringLiteral("defer tunnel start because newer config is queued token=%1").arg(token));
        co_return false;
    }
    if (token == state.preparedToken && token == state.pendingStartToken && generation == state.preparedGeneration &&
        generation == state.streamGeneration) {
        kit::logInfo(
            kConfigTag,
            QStringLiteral("start tunnel with prepared gRPC config token=%1 changed=%2").arg(token).arg(flag(changed)));
        // The guard is armed and the attempt put into its connecting state before startInternal(),
        // which suspends; other code that runs meanwhile then already sees a connect in progress.
        s_.teardown_->armGuard(QStringLiteral("grpc_config_apply"));
        s_.beginUserConnectAttempt(false, false);
        s_.holdConnecting();
        auto startTask = s_.startStop_->startInternal(true, token, generation);
        co_return co_await std::move(startTask);
    }
    kit::logInfo(kConfigTag, QStringLiteral("skip stale tunnel start token=%1 prepared=%2 pending=%3")
                                 .arg(token)
                                 .arg(state.preparedToken)
                                 .arg(state.pendingStartToken));
    co_return false;
}

QCoro::Task<> WindowsConfigQueue::syncConnectedDisplay(const ControlStreamMessage& message, int token, int generation) {
    QString networkId = message.config().networkId;
    // A message without a network id is taken to concern the selected network. Without a node id
    // there is nothing to show, so the display stays as it is.
    if (networkId.isEmpty()) networkId = s_.ports_.selection->selectedNetworkId();
    const QString nodeId = message.config().serviceNodeId;
    if (networkId.isEmpty() || nodeId.isEmpty()) co_return;
    QPointer<WindowsVpnService> self(&s_);
    // Lets the selection ask whether this configuration is still the current one before it writes
    // anything. It captures the guarded pointer and plain numbers, not this, so it can be called
    // after the service is gone and then answers false. With token 7 it turns false as soon as 8
    // is queued.
    auto isCurrent = [self, token, generation]() -> std::optional<bool> {
        if (!self) return false;
        const WindowsVpnState& s = self->state_;
        return self->session().active() && s.streamGeneration == generation && s.preparedGeneration == generation &&
               s.preparedToken == token && token >= s.queuedToken();
    };
    auto sync = s_.ports_.selection->syncConnectedDisplaySelection(s_.startStop_->effectiveAutoSelect(), networkId,
                                                                   nodeId, isCurrent);
    co_await std::move(sync);
}
