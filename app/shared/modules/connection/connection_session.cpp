/*
 * Converts between session stages and tunnel states, and derives what the user sees.
 * displayStateOf() layers retry and health over the stage in a fixed priority, and
 * displayReasonOf() names the layer that won, so their first three tests must stay in step.
 */
#include "shared/modules/connection/connection_session.h"

SessionStage stageOf(VpnTunnelState state) {
    switch (state) {
        case VpnTunnelState::idle:
            return SessionStage::idle;
        case VpnTunnelState::connecting:
            return SessionStage::connecting;
        case VpnTunnelState::connected:
            return SessionStage::connected;
        case VpnTunnelState::disconnecting:
            return SessionStage::disconnecting;
        case VpnTunnelState::disconnected:
            return SessionStage::disconnected;
    }
    // A value outside the enumerators falls back to idle.
    return SessionStage::idle;
}

VpnTunnelState lifecycleOf(SessionStage stage) {
    switch (stage) {
        case SessionStage::idle:
            return VpnTunnelState::idle;
        case SessionStage::disconnected:
            return VpnTunnelState::disconnected;
        case SessionStage::disconnecting:
            return VpnTunnelState::disconnecting;
        case SessionStage::connecting:
            return VpnTunnelState::connecting;
        case SessionStage::connected:
            return VpnTunnelState::connected;
    }
    return VpnTunnelState::idle;
}

VpnTunnelState ConnectionSession::lifecycle() const { return lifecycleOf(stage); }

// A positive timestamp keeps this true after the tunnel drops, when stage and display may both be
// down.
bool ConnectionSession::everConnected(VpnDisplayState shown) const {
    return connectedSinceMs > 0 || stage == SessionStage::connected || isConnectedLike(shown);
}

VpnDisplayState displayStateOf(const ConnectionSession& s) {
    const bool active = s.active();
    // A stream reconnect outranks bad health, which outranks an ordinary retry: with unhealthy and
    // retrying both set, streamReconnect decides between reconnecting and unhealthy. A user
    // disconnect makes active false and skips all three.
    if (s.retrying && s.streamReconnect && active) return VpnDisplayState::reconnecting;
    if (s.unhealthy() && active) return VpnDisplayState::unhealthy;
    if (s.retrying && active) return VpnDisplayState::reconnecting;
    const bool down = s.stage == SessionStage::disconnecting || s.stage == SessionStage::disconnected ||
                      s.stage == SessionStage::idle;
    // Keeps a rebuild looking like one connect: stage disconnected with intent userConnect and no
    // connected time shows connecting, not disconnected.
    if (active && s.readinessRebuildActive() && down) return VpnDisplayState::connecting;
    switch (s.stage) {
        case SessionStage::idle:
            return VpnDisplayState::idle;
        case SessionStage::disconnected:
            return VpnDisplayState::disconnected;
        case SessionStage::disconnecting:
            return VpnDisplayState::disconnecting;
        case SessionStage::connecting:
            return VpnDisplayState::connecting;
        case SessionStage::connected:
            return VpnDisplayState::connected;
    }
    return VpnDisplayState::idle;
}

QString displayReasonOf(const ConnectionSession& s) {
    const bool active = s.active();
    if (s.retrying && s.streamReconnect && active) return QStringLiteral("retrying_priority");
    if (s.unhealthy() && active) return QStringLiteral("unhealthy_priority");
    if (s.retrying && active) return QStringLiteral("retrying_priority");
    // A readiness rebuild has no reason of its own; it reports the stage's name even while
    // connecting is shown.
    return QStringLiteral("lifecycle_") + nameOf(s.lifecycle());
}
