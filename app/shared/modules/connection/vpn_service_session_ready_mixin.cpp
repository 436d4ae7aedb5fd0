/*
 * Keeps one session value in step with what the user asks, what the tunnel reports and what the
 * control stream does, and turns it into the display state. Transitions write flags in s_, then
 * call updateLifecycle or refreshVpnDisplayState, which derive the shown state from those flags,
 * and publish() hands a copy to the listeners. A connect starts in beginUserConnectAttempt and is
 * settled by onVpnStageChanged, markSessionReady, onConnectFailed or the timeout. The retrying and
 * health flags have to be set before a teardown is reported, as they decide whether a lost tunnel
 * ends the session or is part of a reconnect.
 */
#include "shared/modules/connection/vpn_service_session_ready_mixin.h"

#include "shared/base/common_ui.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QScopeGuard>

namespace {
const QString kStateTag = QStringLiteral("vpn.state");
const QString kReconnectTag = QStringLiteral("vpn.reconnect");
const QString kUnhealthyTag = QStringLiteral("vpn.unhealthy");
const QString kPortTag = QStringLiteral("vpn.port");

QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

VpnServiceSessionReadyMixin::VpnServiceSessionReadyMixin(ConnectionDisplay& display, VirtualNetwork& virtualNetwork,
                                                         doro::CommonUi* toasts, TrafficStatsManager& traffic,
                                                         QObject* parent)
    : QObject(parent), display_(display), virtualNetwork_(virtualNetwork), toasts_(toasts), traffic_(traffic) {}

VpnServiceSessionReadyMixin::~VpnServiceSessionReadyMixin() = default;

kit::Subscription VpnServiceSessionReadyMixin::listenSession(std::function<void(const ConnectionSession&)> fn) {
    return published_.listen(std::move(fn));
}

// A write to s_ has to be followed by this before the transition returns, or listeners keep an
// older session than session() reads. Methods with several exits use a scope guard for it. Nested
// transitions publish too, so listeners can see a state halfway through an outer one.
void VpnServiceSessionReadyMixin::publish() { published_.set(s_); }

void VpnServiceSessionReadyMixin::setConnectedSince(qint64 ms) { s_.connectedSinceMs = ms; }

void VpnServiceSessionReadyMixin::forgetConnectedSince() {
    setConnectedSince(0);
    publish();
}

void VpnServiceSessionReadyMixin::adoptConnectedSince(qint64 ms) {
    setConnectedSince(ms);
    publish();
}

void VpnServiceSessionReadyMixin::logFlags(const QString& tag, const QString& what) const {
    kit::logInfo(
        tag, QStringLiteral("%1 lifecycle=%2 intent=%3 retrying=%4 sessionReady=%5 tunnelConnected=%6 "
                            "unhealthy=%7 unhealthyRecovery=%8 grpcStreamReconnect=%9 display=%10")
                 .arg(what, toText(s_.lifecycle()), toText(s_.intent), flag(s_.retrying), flag(s_.sessionReady),
                      flag(s_.tunnelConnected), flag(s_.unhealthy()), flag(s_.recovering()), flag(s_.streamReconnect))
                 .arg(toText(display_.vpnDisplayState())));
}

void VpnServiceSessionReadyMixin::refreshVpnDisplayState() {
    const auto published = qScopeGuard([this] { publish(); });
    const VpnDisplayState next = displayStateOf(s_);
    const VpnDisplayState previous = display_.vpnDisplayState();
    if (next == previous) return;
    display_.vpnDisplayState.set(next);
    kit::logInfo(
        kStateTag,
        QStringLiteral("Display state %1 -> %2 reason=%3").arg(toText(previous), toText(next), displayReasonOf(s_)));
}

// Sets the display without asking displayStateOf. The value lasts only until the next
// refreshVpnDisplayState, which derives the state from the session again and replaces it if the
// flags say otherwise.
void VpnServiceSessionReadyMixin::writeDisplayStateDirectly(VpnDisplayState state, const QString& reason) {
    const auto published = qScopeGuard([this] { publish(); });
    const VpnDisplayState previous = display_.vpnDisplayState();
    if (display_.vpnDisplayState.set(state))
        kit::logInfo(kStateTag,
                     QStringLiteral("Display state %1 -> %2 reason=%3").arg(toText(previous), toText(state), reason));
}

void VpnServiceSessionReadyMixin::dropReconnectAndHealth() {
    s_.retrying = false;
    s_.streamReconnect = false;
    s_.health = SessionHealth::healthy;
}

void VpnServiceSessionReadyMixin::dropDeferredClear() {
    if (s_.health == SessionHealth::clearAtConnected) s_.health = SessionHealth::recovering;
}

void VpnServiceSessionReadyMixin::updateIntent(UserIntent value) {
    const auto published = qScopeGuard([this] { publish(); });
    if (value == UserIntent::userDisconnect) {
        s_.userDisconnectRequested = true;
        s_.streamReconnect = false;
        dropDeferredClear();
    } else if (value == UserIntent::userConnect || value == UserIntent::keepConnected) {
        s_.userDisconnectRequested = false;
    }
    s_.intent = value;
}

// An unchanged stage returns before anything is refreshed or published, which is why callers that
// changed other flags refresh the display themselves afterwards.
void VpnServiceSessionReadyMixin::updateLifecycle(VpnTunnelState value) {
    const SessionStage next = stageOf(value);
    if (next == s_.stage) return;
    kit::logInfo(kStateTag, QStringLiteral("Lifecycle %1 -> %2").arg(toText(s_.lifecycle()), toText(value)));
    s_.stage = next;
    if (next == SessionStage::connected) {
        if (s_.connectedSinceMs < 1) setConnectedSince(kit::Clock::instance().nowMs());
    } else if (next == SessionStage::disconnected || next == SessionStage::idle) {
        // A down stage ends the session only if nothing is bringing the tunnel back. With retrying
        // set, a drop from connected to disconnected leaves the connected time and the display's
        // connected data alone.
        if (!s_.retrying && !s_.unhealthy() && !s_.readinessRebuildActive()) {
            setConnectedSince(0);
            display_.clearConnected();
        }
    }
    refreshVpnDisplayState();
}

// Set the intent with updateIntent(userConnect) first: with another intent the traffic counters
// and the connected time are kept even if resetTrafficStats is true. The flags are reset before
// updateLifecycle, since that call already publishes them.
void VpnServiceSessionReadyMixin::beginUserConnectAttempt(bool resetTrafficStats, bool resetUiConfig) {
    const auto published = qScopeGuard([this] { publish(); });
    s_.userDisconnectRequested = false;
    s_.userStopCompleted = false;
    if (resetUiConfig) {
        s_.streamReconnect = false;
        dropDeferredClear();
    }
    // The counter only grows, while id falls back to 0 on a cancel. After attempt 5 is cancelled
    // the next one is 6, so a timer that captured 5 matches neither 0 nor 6.
    s_.attempt.id = ++s_.attempt.counter;
    s_.attempt.active = true;
    s_.attempt.configReRequests = 0;
    s_.tunnelConnected = false;
    s_.sessionReady = false;
    if (resetUiConfig) {
        virtualNetwork_.servingNetworks.set({});
        virtualNetwork_.clientVirtualIP.set({});
        virtualNetwork_.serviceVirtualIP.set({});
        s_.attempt.awaitingFreshUiConfig = true;
    }
    updateLifecycle(VpnTunnelState::connecting);
    if (resetTrafficStats && s_.intent == UserIntent::userConnect) {
        setConnectedSince(0);
        traffic_.resetForNewSession();
    }
    armConnectTimeout(kConnectTimeoutMs);
}

void VpnServiceSessionReadyMixin::armConnectTimeout(qint64 ms) {
    cancelConnectTimeout();
    const int attemptId = s_.attempt.id;
    connectTimeoutTimer_ = new kit::Timer(this);
    connectTimeoutTimer_->setSingleShot(true);
    connect(connectTimeoutTimer_, &kit::Timer::timeout, this, [this, attemptId] { onConnectTimeout(attemptId); });
    connectTimeoutTimer_->start(ms);
}

void VpnServiceSessionReadyMixin::cancelConnectTimeout() {
    if (!connectTimeoutTimer_) return;
    connectTimeoutTimer_->stop();
    connectTimeoutTimer_->deleteLater();
    connectTimeoutTimer_ = nullptr;
}

// Ends an attempt that did not get through in time. A tunnel that is up without a ready session
// gets one more chance: the configuration is requested again and 10 s are added to the first 30 s,
// so such an attempt can take 40 s.
void VpnServiceSessionReadyMixin::onConnectTimeout(int attemptId) {
    const auto published = qScopeGuard([this] { publish(); });
    if (connectTimeoutTimer_) {
        connectTimeoutTimer_->deleteLater();
        connectTimeoutTimer_ = nullptr;
    }
    // Some ways out of an attempt leave the timer running, so the state is tested again here. The
    // connected stage, for one, moves the lifecycle on without cancelling the timer, and the stage
    // test then ends this call.
    if (!s_.attempt.active || attemptId != s_.attempt.id || (s_.sessionReady && s_.tunnelConnected) ||
        s_.intent != UserIntent::userConnect || s_.stage != SessionStage::connecting || isPermissionPromptVisible())
        return;
    if (s_.tunnelConnected && s_.attempt.configReRequests < 1) {
        ++s_.attempt.configReRequests;
        logFlags(kStateTag, QStringLiteral("Connect timeout: configuration requested again"));
        requestConfigurationAgain();
        armConnectTimeout(kConnectTimeoutExtensionMs);
        return;
    }
    s_.attempt.active = false;
    // From here on the session counts as disconnected by the user, so a connected stage that still
    // arrives late is ignored by onVpnStageChanged.
    updateIntent(UserIntent::userDisconnect);
    updateLifecycle(VpnTunnelState::disconnecting);
    logFlags(kStateTag, QStringLiteral("Connect timeout"));
    if (toasts_) toasts_->showNormalToast(kit::tr(QStringLiteral("connectionVpnError")), std::nullopt);
    // Armed before stop(), because a QCoro task starts running at the call: a stop that reaches
    // onDisconnectComplete at once then finds the timer and cancels it.
    armFallback();
    kit::spawn(stop(), QStringLiteral("connect timeout stop"));
}

// Closes the session by force if the stop has brought no end within kFallbackMs (3 s). It acts
// only while the same attempt still hangs in connecting or disconnecting, in the lifecycle as well
// as on the display.
void VpnServiceSessionReadyMixin::armFallback() {
    cancelFallbackTimer();
    const int attemptId = s_.attempt.id;
    fallbackTimer_ = new kit::Timer(this);
    fallbackTimer_->setSingleShot(true);
    connect(fallbackTimer_, &kit::Timer::timeout, this, [this, attemptId] {
        fallbackTimer_->deleteLater();
        fallbackTimer_ = nullptr;
        const bool lifecycleOpen = s_.stage == SessionStage::disconnecting || s_.stage == SessionStage::connecting;
        const VpnDisplayState shown = display_.vpnDisplayState();
        const bool displayOpen = shown == VpnDisplayState::connecting || shown == VpnDisplayState::disconnecting;
        if (attemptId != s_.attempt.id || !lifecycleOpen || !displayOpen || s_.sessionReady || s_.tunnelConnected ||
            s_.connectedSinceMs > 0)
            return;
        dropReconnectAndHealth();
        s_.sessionReady = s_.tunnelConnected = s_.userDisconnectRequested = s_.attempt.active = false;
        s_.attempt.awaitingFreshUiConfig = false;
        s_.userStopCompleted = true;
        s_.intent = UserIntent::none;
        s_.stage = SessionStage::disconnected;
        writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("connect_timeout_fallback"));
    });
    fallbackTimer_->start(kFallbackMs);
}

void VpnServiceSessionReadyMixin::cancelFallbackTimer() {
    if (!fallbackTimer_) return;
    fallbackTimer_->stop();
    fallbackTimer_->deleteLater();
    fallbackTimer_ = nullptr;
}

void VpnServiceSessionReadyMixin::cancelConnectAttempt() {
    const auto published = qScopeGuard([this] { publish(); });
    s_.attempt.active = false;
    s_.attempt.id = 0;
    s_.attempt.configReRequests = 0;
    s_.attempt.awaitingFreshUiConfig = false;
    s_.sessionReady = false;
    cancelConnectTimeout();
    cancelFallbackTimer();
}

void VpnServiceSessionReadyMixin::onConnectFailed() {
    cancelConnectAttempt();
    if (s_.intent == UserIntent::userConnect && s_.connectedSinceMs < 1) {
        dropReconnectAndHealth();
        updateIntent(UserIntent::none);
    }
    updateLifecycle(VpnTunnelState::disconnected);
    publish();
}

void VpnServiceSessionReadyMixin::onConnectSuccess() {
    if (s_.connectedSinceMs < 1) setConnectedSince(kit::Clock::instance().nowMs());
    if (!s_.retrying) updateLifecycle(VpnTunnelState::connected);
    refreshVpnDisplayState();
}

// Readiness and the tunnel may come in either order. Without a tunnel only the flags are kept, and
// the connected stage later moves the lifecycle. With a tunnel the attempt ends here or, in a
// reconnect, the stream counts as recovered and the tunnel is asked for its stage before retrying
// ends.
void VpnServiceSessionReadyMixin::markSessionReady(const QString& reason) {
    const auto published = qScopeGuard([this] { publish(); });
    if (s_.userDisconnectRequested || s_.intent == UserIntent::userDisconnect) {
        logFlags(kStateTag, QStringLiteral("Session ready ignored after a user disconnect (%1)").arg(reason));
        return;
    }
    s_.sessionReady = true;
    s_.attempt.awaitingFreshUiConfig = false;
    if (!s_.tunnelConnected) {
        logFlags(kStateTag, QStringLiteral("Session ready (%1), waiting for the tunnel").arg(reason));
    } else if (s_.retrying) {
        onGrpcStreamRecovered();
    } else {
        cancelConnectTimeout();
        s_.attempt.active = false;
        s_.retrying = false;
        updateLifecycle(VpnTunnelState::connected);
        refreshVpnDisplayState();
    }
}

void VpnServiceSessionReadyMixin::onVpnStageChanged(VpnTunnelState state) {
    const auto published = qScopeGuard([this] { publish(); });
    logFlags(kPortTag, QStringLiteral("Stage %1").arg(toText(state)));
    if (s_.userStopCompleted && (state == VpnTunnelState::connecting || state == VpnTunnelState::disconnecting)) return;
    // An unexpected drop becomes a reconnect before onStageDown runs. With connectedSinceMs at
    // 5000, setting retrying here makes updateLifecycle(disconnected) keep the 5000; without it
    // the time would be zeroed and the session taken as over.
    if (state == VpnTunnelState::disconnected && s_.active() && !s_.recovering() && s_.connectedSinceMs > 0 &&
        !s_.retrying) {
        s_.retrying = true;
        refreshVpnDisplayState();
    }
    if (state != VpnTunnelState::connected) {
        onStageDown(state);
        return;
    }
    if (shouldIgnoreConnectedStageAfterUserDisconnect()) {
        logFlags(kPortTag, QStringLiteral("Connected stage ignored after a user disconnect"));
        return;
    }
    s_.tunnelConnected = true;
    // The tunnel is back but the lifecycle has not passed through connecting, so finishing the
    // reconnect is left to markSessionReady or the stream recovery.
    if (s_.retrying && s_.stage != SessionStage::connecting) {
        refreshVpnDisplayState();
        return;
    }
    // The tunnel alone does not end a reconnect while the control stream is still lost.
    s_.retrying = s_.streamReconnect;
    updateLifecycle(VpnTunnelState::connected);
    // A healthy signal that came during the recovery takes effect now. Both branches refresh,
    // because updateLifecycle does nothing when the stage was already connected.
    if (s_.health == SessionHealth::clearAtConnected) clearNow();
    else refreshVpnDisplayState();
}

// Every stage but "connected".
void VpnServiceSessionReadyMixin::onStageDown(VpnTunnelState state) {
    const bool active = s_.active();
    // In a recovery or a readiness rebuild the tunnel goes down on purpose. This test and those
    // below return before updateLifecycle for such events, so the lifecycle does not report an
    // end; a full stop still resets the tunnel flags and timers first.
    if (state == VpnTunnelState::connecting && s_.recovering() && active) return;
    if (state == VpnTunnelState::disconnected || state == VpnTunnelState::idle) {
        s_.userDisconnectRequested = false;
        s_.tunnelConnected = false;
        s_.sessionReady = false;
        cancelConnectTimeout();
        cancelFallbackTimer();
        if (s_.recovering() && active) return;
        if (s_.readinessRebuildActive() && active) return;
    }
    if (state == VpnTunnelState::disconnecting && ((s_.recovering() && active) || s_.readinessRebuildActive())) return;
    updateLifecycle(state);
    if (state == VpnTunnelState::disconnected) onDisconnectedStage();
}

void VpnServiceSessionReadyMixin::onDisconnectedStage() {
    if (s_.intent == UserIntent::userDisconnect) {
        dropReconnectAndHealth();
        // onStageDown has just cleared userDisconnectRequested. Setting the same intent again
        // raises it, so a late connected stage is still ignored.
        updateIntent(UserIntent::userDisconnect);
        writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("user_disconnect"));
    } else if (s_.intent == UserIntent::userConnect && s_.connectedSinceMs < 1) {
        if (s_.readinessRebuildActive()) {
            writeDisplayStateDirectly(VpnDisplayState::connecting, QStringLiteral("readiness_rebuild"));
        } else {
            updateIntent(UserIntent::none);
            writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("first_connect_failed"));
        }
    }
}

// A stop during a recovery resets only the attempt and tunnel flags and leaves the lifecycle, as
// the tunnel is to come back. A user's stop closes the session even then.
void VpnServiceSessionReadyMixin::onDisconnectComplete() {
    const auto published = qScopeGuard([this] { publish(); });
    s_.tunnelConnected = false;
    s_.sessionReady = false;
    cancelConnectTimeout();
    cancelFallbackTimer();
    s_.attempt.active = false;
    s_.attempt.id = 0;
    s_.attempt.configReRequests = 0;
    const bool userStop = s_.intent == UserIntent::userDisconnect;
    if (userStop) {
        dropReconnectAndHealth();
        s_.userStopCompleted = true;
    }
    if (!s_.recovering() || userStop) {
        updateLifecycle(VpnTunnelState::disconnected);
        if (userStop) writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("user_stop_complete"));
        if (!s_.retrying && !s_.unhealthy()) setConnectedSince(0);
    }
}

void VpnServiceSessionReadyMixin::beginAutomaticReconnect(const QString& reason) {
    if (!s_.active()) {
        kit::logInfo(kReconnectTag,
                     QStringLiteral("Automatic reconnect refused after a user disconnect (%1)").arg(reason));
        return;
    }
    s_.retrying = true;
    s_.sessionReady = false;
    logFlags(kReconnectTag, QStringLiteral("Automatic reconnect begins (%1)").arg(reason));
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::finishAutomaticReconnect(const QString& reason) {
    s_.retrying = false;
    logFlags(kReconnectTag, QStringLiteral("Automatic reconnect ends (%1)").arg(reason));
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::setGrpcStreamReconnect(bool on) {
    s_.streamReconnect = on;
    publish();
}

// A stream loss before the session ever connected is no reconnect and changes nothing here.
// Afterwards streamReconnect is set as well as retrying, so that the tunnel coming up does not end
// the reconnect by itself.
void VpnServiceSessionReadyMixin::onGrpcStreamReconnecting(std::exception_ptr) {
    if (!s_.active()) {
        kit::logInfo(kReconnectTag, QStringLiteral("Stream reconnect refused after a user disconnect"));
        return;
    }
    if (!s_.everConnected(display_.vpnDisplayState())) return;
    s_.streamReconnect = true;
    beginAutomaticReconnect(QStringLiteral("grpc_stream_error"));
}

// Only the stream flag falls here. retrying stays until the tunnel has been asked for its stage,
// since a working stream says nothing about the tunnel.
void VpnServiceSessionReadyMixin::onGrpcStreamRecovered() {
    if (!s_.active()) return;
    s_.streamReconnect = false;
    refreshVpnDisplayState();
    kit::spawn(checkStageAfterRecovery(), QStringLiteral("stage check after stream recovery"));
}

QCoro::Task<> VpnServiceSessionReadyMixin::checkStageAfterRecovery() {
    // The service can be destroyed while the query is awaited, so self is tested before a member
    // is used again.
    QPointer<VpnServiceSessionReadyMixin> self(this);
    bool connected = false;
    try {
        connected = co_await isTunnelStageConnected();
    } catch (const std::exception& e) {
        if (!self) co_return;
        kit::logWarning(kReconnectTag, QStringLiteral("Stage query after stream recovery failed: ") + e.what());
        refreshVpnDisplayState();
        co_return;
    }
    if (!self) co_return;
    if (connected) {
        s_.retrying = false;
        updateLifecycle(VpnTunnelState::connected);
    }
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::markConnectionUnhealthy() {
    if (!s_.active()) {
        logFlags(kUnhealthyTag, QStringLiteral("Unhealthy signal ignored after a user disconnect"));
        return;
    }
    if (s_.health == SessionHealth::healthy) s_.health = SessionHealth::unhealthy;
    dropDeferredClear();
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::beginUnhealthyTunnelRecovery() {
    if (!s_.active()) {
        logFlags(kUnhealthyTag, QStringLiteral("Unhealthy recovery ignored after a user disconnect"));
        return;
    }
    s_.health = SessionHealth::recovering;
    refreshVpnDisplayState();
}

// A healthy signal in the middle of a recovery is put off. Clearing at once would let the down
// stages of the rebuild reach updateLifecycle and end the session; the connected stage clears the
// state instead.
void VpnServiceSessionReadyMixin::clearConnectionUnhealthyState() {
    if (!s_.recovering() || s_.stage == SessionStage::connected || !s_.active()) {
        clearNow();
        return;
    }
    s_.health = SessionHealth::clearAtConnected;
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::clearNow() {
    s_.health = SessionHealth::healthy;
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::resetConnectionUnhealthyState() {
    s_.health = SessionHealth::healthy;
    publish();
}

QCoro::Task<bool> VpnServiceSessionReadyMixin::prepareUnhealthyPortReport() { co_return true; }
