#include "shared/modules/connection/vpn_service_session_ready_mixin.h"

#include "shared/base/common_ui.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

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

void VpnServiceSessionReadyMixin::logFlags(const QString& tag, const QString& what) const {
    kit::logInfo(
        tag, QStringLiteral("%1 lifecycle=%2 intent=%3 retrying=%4 sessionReady=%5 tunnelConnected=%6 "
                            "unhealthy=%7 unhealthyRecovery=%8 grpcStreamReconnect=%9 display=%10")
                 .arg(what, toText(lifecycle_), toText(intent_), flag(retrying_), flag(sessionReady_),
                      flag(tunnelConnected_), flag(unhealthy_), flag(unhealthyRecovery_), flag(grpcStreamReconnect_))
                 .arg(toText(display_.vpnDisplayState())));
}

VpnDisplayState VpnServiceSessionReadyMixin::computeDisplayState() const {
    const bool active = intent_ != UserIntent::userDisconnect;
    if (retrying_ && grpcStreamReconnect_ && active) return VpnDisplayState::reconnecting;
    if (unhealthy_ && active) return VpnDisplayState::unhealthy;
    if (retrying_ && active) return VpnDisplayState::reconnecting;
    // The one rebuild after a failed first readiness probe shows as part of the connect.
    if (active && isInitialReadinessRebuildActive() &&
        (lifecycle_ == VpnTunnelState::disconnecting || lifecycle_ == VpnTunnelState::disconnected ||
         lifecycle_ == VpnTunnelState::idle))
        return VpnDisplayState::connecting;
    switch (lifecycle_) {
        case VpnTunnelState::idle:
            return VpnDisplayState::idle;
        case VpnTunnelState::connecting:
            return VpnDisplayState::connecting;
        case VpnTunnelState::connected:
            return VpnDisplayState::connected;
        case VpnTunnelState::disconnecting:
            return VpnDisplayState::disconnecting;
        case VpnTunnelState::disconnected:
            return VpnDisplayState::disconnected;
    }
    return VpnDisplayState::idle;
}

void VpnServiceSessionReadyMixin::refreshVpnDisplayState() {
    const VpnDisplayState next = computeDisplayState();
    const VpnDisplayState previous = display_.vpnDisplayState();
    if (next == previous) return;
    const bool active = intent_ != UserIntent::userDisconnect;
    QString reason;
    if (retrying_ && grpcStreamReconnect_ && active) reason = QStringLiteral("retrying_priority");
    else if (unhealthy_ && active) reason = QStringLiteral("unhealthy_priority");
    else if (retrying_ && active) reason = QStringLiteral("retrying_priority");
    else reason = QStringLiteral("lifecycle_") + nameOf(lifecycle_);
    display_.vpnDisplayState.set(next);
    kit::logInfo(kStateTag,
                 QStringLiteral("Display state %1 -> %2 reason=%3").arg(toText(previous), toText(next), reason));
}

void VpnServiceSessionReadyMixin::writeDisplayStateDirectly(VpnDisplayState state, const QString& reason) {
    const VpnDisplayState previous = display_.vpnDisplayState();
    if (display_.vpnDisplayState.set(state))
        kit::logInfo(kStateTag,
                     QStringLiteral("Display state %1 -> %2 reason=%3").arg(toText(previous), toText(state), reason));
}

void VpnServiceSessionReadyMixin::updateIntent(UserIntent value) {
    if (value == UserIntent::userDisconnect) {
        userDisconnectRequested_ = true;
        grpcStreamReconnect_ = false;
        healthyClearDeferred_ = false;
    } else if (value == UserIntent::userConnect || value == UserIntent::keepConnected) {
        userDisconnectRequested_ = false;
    }
    intent_ = value;
}

void VpnServiceSessionReadyMixin::updateLifecycle(VpnTunnelState value) {
    if (value == lifecycle_) return;
    kit::logInfo(kStateTag, QStringLiteral("Lifecycle %1 -> %2").arg(toText(lifecycle_), toText(value)));
    lifecycle_ = value;
    if (value == VpnTunnelState::connected) {
        if (connectedAtMs() < 1) connectedAtMs.set(kit::Clock::instance().nowMs());
    } else if (value == VpnTunnelState::disconnected || value == VpnTunnelState::idle) {
        if (!retrying_ && !unhealthy_ && !isInitialReadinessRebuildActive()) {
            connectedAtMs.set(0);
            display_.clearConnected();
        }
    }
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::beginUserConnectAttempt(bool resetTrafficStats, bool resetUiConfig) {
    userDisconnectRequested_ = false;
    userStopCompleted_ = false;
    if (resetUiConfig) {
        grpcStreamReconnect_ = false;
        healthyClearDeferred_ = false;
    }
    currentConnectAttemptId_ = ++connectAttemptCounter_;
    connectAttemptActive_ = true;
    tunnelConnected_ = false;
    sessionReady_ = false;
    configReRequestCount_ = 0;
    if (resetUiConfig) {
        virtualNetwork_.servingNetworks.set({});
        virtualNetwork_.clientVirtualIP.set({});
        virtualNetwork_.serviceVirtualIP.set({});
        awaitingFreshUiConfig_ = true;
    }
    updateLifecycle(VpnTunnelState::connecting);
    if (resetTrafficStats && intent_ == UserIntent::userConnect) {
        connectedAtMs.set(0);
        traffic_.resetForNewSession();
    }
    armConnectTimeout(kConnectTimeoutMs);
}

void VpnServiceSessionReadyMixin::armConnectTimeout(qint64 ms) {
    cancelConnectTimeout();
    const int attemptId = currentConnectAttemptId_;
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

void VpnServiceSessionReadyMixin::onConnectTimeout(int attemptId) {
    if (connectTimeoutTimer_) {
        connectTimeoutTimer_->deleteLater();
        connectTimeoutTimer_ = nullptr;
    }
    if (!connectAttemptActive_ || attemptId != currentConnectAttemptId_ || (sessionReady_ && tunnelConnected_) ||
        intent_ != UserIntent::userConnect || lifecycle_ != VpnTunnelState::connecting || isPermissionPromptVisible())
        return;
    if (tunnelConnected_ && configReRequestCount_ < 1) {
        ++configReRequestCount_;
        logFlags(kStateTag, QStringLiteral("Connect timeout: configuration requested again"));
        requestConfigurationAgain();
        armConnectTimeout(kConnectTimeoutExtensionMs);
        return;
    }
    connectAttemptActive_ = false;
    updateIntent(UserIntent::userDisconnect);
    updateLifecycle(VpnTunnelState::disconnecting);
    logFlags(kStateTag, QStringLiteral("Connect timeout"));
    if (toasts_) toasts_->showNormalToast(kit::tr(QStringLiteral("connectionVpnError")), std::nullopt);
    armFallback();
    kit::spawn(stop(), QStringLiteral("connect timeout stop"));
}

void VpnServiceSessionReadyMixin::armFallback() {
    cancelFallbackTimer();
    connectTimeoutFallbackPending_ = false;
    const int attemptId = currentConnectAttemptId_;
    fallbackTimer_ = new kit::Timer(this);
    fallbackTimer_->setSingleShot(true);
    connect(fallbackTimer_, &kit::Timer::timeout, this, [this, attemptId] {
        fallbackTimer_->deleteLater();
        fallbackTimer_ = nullptr;
        const bool lifecycleOpen =
            lifecycle_ == VpnTunnelState::disconnecting || lifecycle_ == VpnTunnelState::connecting;
        const VpnDisplayState shown = display_.vpnDisplayState();
        const bool displayOpen = shown == VpnDisplayState::connecting || shown == VpnDisplayState::disconnecting;
        if (attemptId != currentConnectAttemptId_ || !lifecycleOpen || !displayOpen || sessionReady_ ||
            tunnelConnected_ || connectedAtMs() > 0)
            return;
        retrying_ = unhealthy_ = unhealthyRecovery_ = grpcStreamReconnect_ = healthyClearDeferred_ = false;
        sessionReady_ = tunnelConnected_ = userDisconnectRequested_ = connectAttemptActive_ = false;
        awaitingFreshUiConfig_ = false;
        userStopCompleted_ = true;
        intent_ = UserIntent::none;
        lifecycle_ = VpnTunnelState::disconnected;
        writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("connect_timeout_fallback"));
    });
    fallbackTimer_->start(kFallbackMs);
}

void VpnServiceSessionReadyMixin::cancelFallbackTimer() {
    if (connectTimeoutFallbackPending_) {
        connectTimeoutFallbackPending_ = false;
        return;
    }
    if (!fallbackTimer_) return;
    fallbackTimer_->stop();
    fallbackTimer_->deleteLater();
    fallbackTimer_ = nullptr;
}

void VpnServiceSessionReadyMixin::cancelConnectAttempt() {
    connectAttemptActive_ = false;
    currentConnectAttemptId_ = 0;
    sessionReady_ = false;
    awaitingFreshUiConfig_ = false;
    cancelConnectTimeout();
    cancelFallbackTimer();
    configReRequestCount_ = 0;
}

void VpnServiceSessionReadyMixin::onConnectFailed() {
    cancelConnectAttempt();
    if (intent_ == UserIntent::userConnect && connectedAtMs() < 1) {
        retrying_ = unhealthy_ = unhealthyRecovery_ = grpcStreamReconnect_ = healthyClearDeferred_ = false;
        updateIntent(UserIntent::none);
    }
    updateLifecycle(VpnTunnelState::disconnected);
}

void VpnServiceSessionReadyMixin::onConnectSuccess() {
    if (connectedAtMs() < 1) connectedAtMs.set(kit::Clock::instance().nowMs());
    if (!retrying_) updateLifecycle(VpnTunnelState::connected);
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::markSessionReady(const QString& reason) {
    if (userDisconnectRequested_ || intent_ == UserIntent::userDisconnect) {
        logFlags(kStateTag, QStringLiteral("Session ready ignored after a user disconnect (%1)").arg(reason));
        return;
    }
    sessionReady_ = true;
    awaitingFreshUiConfig_ = false;
    if (!tunnelConnected_) {
        logFlags(kStateTag, QStringLiteral("Session ready (%1), waiting for the tunnel").arg(reason));
    } else if (retrying_) {
        onGrpcStreamRecovered();
    } else {
        cancelConnectTimeout();
        connectAttemptActive_ = false;
        retrying_ = false;
        updateLifecycle(VpnTunnelState::connected);
        refreshVpnDisplayState();
    }
}

void VpnServiceSessionReadyMixin::onVpnStageChanged(VpnTunnelState state) {
    logFlags(kPortTag, QStringLiteral("Stage %1").arg(toText(state)));
    const bool active = intent_ != UserIntent::userDisconnect;
    if (userStopCompleted_ && (state == VpnTunnelState::connecting || state == VpnTunnelState::disconnecting)) return;
    if (state == VpnTunnelState::disconnected && active && !unhealthyRecovery_ && connectedAtMs() > 0 && !retrying_) {
        retrying_ = true;
        refreshVpnDisplayState();
    }
    if (state == VpnTunnelState::connected) {
        if (shouldIgnoreConnectedStageAfterUserDisconnect()) {
            logFlags(kPortTag, QStringLiteral("Connected stage ignored after a user disconnect"));
            return;
        }
        tunnelConnected_ = true;
        if (retrying_ && lifecycle_ != VpnTunnelState::connecting) {
            refreshVpnDisplayState();
            return;
        }
        retrying_ = grpcStreamReconnect_;
        updateLifecycle(VpnTunnelState::connected);
        if (healthyClearDeferred_) {
            healthyClearDeferred_ = false;
            clearNow();
        } else {
            refreshVpnDisplayState();
        }
        return;
    }
    if (state == VpnTunnelState::connecting && unhealthyRecovery_ && active) return;
    if (state == VpnTunnelState::disconnected || state == VpnTunnelState::idle) {
        userDisconnectRequested_ = false;
        tunnelConnected_ = false;
        sessionReady_ = false;
        cancelConnectTimeout();
        cancelFallbackTimer();
        if (unhealthyRecovery_ && active) return;
        if (isInitialReadinessRebuildActive() && active) return;
    }
    if (state == VpnTunnelState::disconnecting && ((unhealthyRecovery_ && active) || isInitialReadinessRebuildActive()))
        return;
    updateLifecycle(state);
    if (state != VpnTunnelState::disconnected) return;
    if (intent_ == UserIntent::userDisconnect) {
        retrying_ = unhealthy_ = unhealthyRecovery_ = grpcStreamReconnect_ = healthyClearDeferred_ = false;
        updateIntent(UserIntent::userDisconnect);
        writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("user_disconnect"));
    } else if (intent_ == UserIntent::userConnect && connectedAtMs() < 1) {
        if (isInitialReadinessRebuildActive()) {
            writeDisplayStateDirectly(VpnDisplayState::connecting, QStringLiteral("readiness_rebuild"));
        } else {
            updateIntent(UserIntent::none);
            writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("first_connect_failed"));
        }
    }
}

void VpnServiceSessionReadyMixin::onDisconnectComplete() {
    tunnelConnected_ = false;
    sessionReady_ = false;
    cancelConnectTimeout();
    cancelFallbackTimer();
    connectAttemptActive_ = false;
    currentConnectAttemptId_ = 0;
    configReRequestCount_ = 0;
    const bool userStop = intent_ == UserIntent::userDisconnect;
    if (userStop) {
        retrying_ = unhealthy_ = unhealthyRecovery_ = grpcStreamReconnect_ = healthyClearDeferred_ = false;
        userStopCompleted_ = true;
    }
    if (!unhealthyRecovery_ || userStop) {
        updateLifecycle(VpnTunnelState::disconnected);
        if (userStop) writeDisplayStateDirectly(VpnDisplayState::disconnected, QStringLiteral("user_stop_complete"));
        if (!retrying_ && !unhealthy_) connectedAtMs.set(0);
    }
}

void VpnServiceSessionReadyMixin::beginAutomaticReconnect(const QString& reason) {
    if (intent_ == UserIntent::userDisconnect) return;
    retrying_ = true;
    sessionReady_ = false;
    logFlags(kReconnectTag, QStringLiteral("Automatic reconnect begins (%1)").arg(reason));
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::finishAutomaticReconnect(const QString& reason) {
    retrying_ = false;
    logFlags(kReconnectTag, QStringLiteral("Automatic reconnect ends (%1)").arg(reason));
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::onGrpcStreamReconnecting(std::exception_ptr) {
    if (intent_ == UserIntent::userDisconnect) return;
    const VpnDisplayState shown = display_.vpnDisplayState();
    const bool everConnected = connectedAtMs() >= 1 || lifecycle_ == VpnTunnelState::connected ||
                               shown == VpnDisplayState::connected || shown == VpnDisplayState::reconnecting ||
                               shown == VpnDisplayState::unhealthy;
    if (!everConnected) return;
    grpcStreamReconnect_ = true;
    beginAutomaticReconnect(QStringLiteral("grpc_stream_error"));
}

void VpnServiceSessionReadyMixin::onGrpcStreamRecovered() {
    if (intent_ == UserIntent::userDisconnect) return;
    grpcStreamReconnect_ = false;
    refreshVpnDisplayState();
    kit::spawn(checkStageAfterRecovery(), QStringLiteral("stage check after stream recovery"));
}

QCoro::Task<> VpnServiceSessionReadyMixin::checkStageAfterRecovery() {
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
        retrying_ = false;
        updateLifecycle(VpnTunnelState::connected);
    }
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::markConnectionUnhealthy() {
    if (intent_ == UserIntent::userDisconnect) {
        logFlags(kUnhealthyTag, QStringLiteral("Unhealthy signal ignored after a user disconnect"));
        return;
    }
    healthyClearDeferred_ = false;
    unhealthy_ = true;
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::beginUnhealthyTunnelRecovery() {
    if (intent_ == UserIntent::userDisconnect) {
        logFlags(kUnhealthyTag, QStringLiteral("Unhealthy recovery ignored after a user disconnect"));
        return;
    }
    healthyClearDeferred_ = false;
    unhealthy_ = true;
    unhealthyRecovery_ = true;
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::clearConnectionUnhealthyState() {
    if (!unhealthyRecovery_ || lifecycle_ == VpnTunnelState::connected || intent_ == UserIntent::userDisconnect) {
        healthyClearDeferred_ = false;
        clearNow();
        return;
    }
    healthyClearDeferred_ = true;
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::clearNow() {
    unhealthy_ = false;
    unhealthyRecovery_ = false;
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::resetConnectionUnhealthyState() {
    healthyClearDeferred_ = false;
    unhealthy_ = false;
    unhealthyRecovery_ = false;
}

QCoro::Task<bool> VpnServiceSessionReadyMixin::prepareUnhealthyPortReport() { co_return true; }

bool VpnServiceSessionReadyMixin::canApplyNativeSessionStats() const {
    return intent_ != UserIntent::userDisconnect && !userDisconnectRequested_;
}

bool VpnServiceSessionReadyMixin::canAcceptRemoteConfigEvents() const {
    if (userDisconnectRequested_ || intent_ == UserIntent::userDisconnect) return false;
    if (unhealthy_ || retrying_) return true;
    if (lifecycle_ == VpnTunnelState::connected || lifecycle_ == VpnTunnelState::connecting) return true;
    return connectAttemptActive_;
}

bool VpnServiceSessionReadyMixin::shouldIgnoreConnectedStageAfterUserDisconnect() const {
    return userDisconnectRequested_ && intent_ == UserIntent::userDisconnect;
}

bool VpnServiceSessionReadyMixin::shouldMaintainConnection() const { return intent_ == UserIntent::userConnect; }
