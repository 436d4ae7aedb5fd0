/*
 * Applies the platform's steps, such as the readiness gate, a configuration rebuild, a node switch
 * or a user's stop, to the shared session and answers which events it still accepts. Many steps
 * set retrying, streamReconnect or health ahead of a tunnel event, so that onVpnStageChanged and
 * updateLifecycle read that event as part of a reconnect or as an end.
 */
#include "shared/modules/connection/vpn_service_session_ready_mixin.h"

#include "shared/modules/connection/connection_display.h"

// The transitions of the platform's own sub-machines and the read-only questions.

// ----- the platform's transitions -----

void VpnServiceSessionReadyMixin::forgetAttempt() {
    s_.retrying = false;
    s_.sessionReady = false;
    s_.readinessCompleted = false;
    s_.readinessRebuildAttempted = false;
    s_.health = SessionHealth::healthy;
    setConnectedSince(0);
    publish();
}

// With the stream working, retrying falls and onConnectSuccess then moves the lifecycle to
// connected. With it lost, retrying stays and onConnectSuccess leaves the lifecycle alone.
void VpnServiceSessionReadyMixin::tunnelStarted() {
    s_.retrying = s_.streamReconnect;
    publish();
}

void VpnServiceSessionReadyMixin::rebuildForNewConfiguration() {
    if (s_.retrying || !s_.everConnected(display_.vpnDisplayState())) return;
    s_.retrying = true;
    publish();
}

void VpnServiceSessionReadyMixin::keepTunnelForSameConfiguration() {
    s_.retrying = false;
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::beginReadinessRebuild() {
    s_.readinessRebuildAttempted = true;
    s_.retrying = false;
    holdConnecting();
    refreshVpnDisplayState();
}

void VpnServiceSessionReadyMixin::completeReadiness() {
    s_.readinessCompleted = true;
    s_.retrying = false;
    publish();
}

void VpnServiceSessionReadyMixin::beginStreamLossTeardown() {
    s_.retrying = true;
    writeDisplayStateDirectly(VpnDisplayState::reconnecting, QStringLiteral("grpc_reconnect_teardown"));
}

// Does not set the intent: onDisconnectComplete takes the stop for a user's only if
// updateIntent(userDisconnect) has run too.
void VpnServiceSessionReadyMixin::beginUserStop() {
    s_.retrying = false;
    writeDisplayStateDirectly(VpnDisplayState::disconnecting, QStringLiteral("user_stop"));
}

void VpnServiceSessionReadyMixin::beginNodeSwitch() {
    s_.health = SessionHealth::healthy;
    s_.streamReconnect = true;
    publish();
}

void VpnServiceSessionReadyMixin::finishNodeSwitch(const QString& reason) {
    s_.streamReconnect = false;
    finishAutomaticReconnect(reason);
}

// beginNodeSwitch wiped the health, so an unhealthy mark is put back after a rollback. If
// reconnecting was shown before and streamReconnectBefore is false, a restored active session ends
// with streamReconnect false but retrying true; a failed rollback sets both.
void VpnServiceSessionReadyMixin::restoreAfterNodeSwitch(VpnDisplayState shownBefore, bool restored,
                                                         bool streamReconnectBefore) {
    if (restored && shownBefore != VpnDisplayState::reconnecting) {
        finishNodeSwitch(QStringLiteral("tray_node_switch_rollback_applied"));
        if (shownBefore == VpnDisplayState::unhealthy) markConnectionUnhealthy();
        return;
    }
    s_.streamReconnect = restored ? streamReconnectBefore : true;
    beginAutomaticReconnect(QStringLiteral("tray_node_switch_rollback_pending"));
}

void VpnServiceSessionReadyMixin::holdConnecting() {
    if (s_.stage != SessionStage::connecting) updateLifecycle(VpnTunnelState::connecting);
}

// ----- questions -----

bool VpnServiceSessionReadyMixin::canApplyNativeSessionStats() const {
    return s_.active() && !s_.userDisconnectRequested;
}

bool VpnServiceSessionReadyMixin::canAcceptRemoteConfigEvents() const {
    if (s_.userDisconnectRequested || !s_.active()) return false;
    // A retrying or unhealthy session accepts configuration even with its stage down, since a new
    // one may be what brings it back.
    if (s_.unhealthy() || s_.retrying) return true;
    if (s_.stage == SessionStage::connected || s_.stage == SessionStage::connecting) return true;
    return s_.attempt.active;
}

bool VpnServiceSessionReadyMixin::shouldIgnoreConnectedStageAfterUserDisconnect() const {
    return s_.userDisconnectRequested && s_.intent == UserIntent::userDisconnect;
}

bool VpnServiceSessionReadyMixin::shouldMaintainConnection() const { return s_.intent == UserIntent::userConnect; }
