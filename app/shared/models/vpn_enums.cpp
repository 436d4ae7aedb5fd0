#include "shared/models/vpn_enums.h"

QString nameOf(VpnDisplayState state) {
    static const char* const names[] = {"idle",         "connecting",   "connected", "disconnecting",
                                        "disconnected", "reconnecting", "unhealthy"};
    return QLatin1String(names[static_cast<int>(state)]);
}

QString toText(VpnDisplayState state) { return QStringLiteral("VpnDisplayState.") + nameOf(state); }

QString nameOf(VpnTunnelState state) {
    static const char* const names[] = {"idle", "connecting", "connected", "disconnecting", "disconnected"};
    return QLatin1String(names[static_cast<int>(state)]);
}

QString toText(VpnTunnelState state) { return QStringLiteral("VpnTunnelState.") + nameOf(state); }

QString toText(UserIntent intent) {
    static const char* const names[] = {"none", "userConnect", "userDisconnect", "keepConnected"};
    return QStringLiteral("UserIntent.") + QLatin1String(names[static_cast<int>(intent)]);
}

bool locksNetworkNodeSelection(VpnDisplayState state) {
    return state != VpnDisplayState::idle && state != VpnDisplayState::disconnected;
}

bool isBusyDisplayState(VpnDisplayState state) { return locksNetworkNodeSelection(state); }

bool isConnectedLike(VpnDisplayState s) {
    return s == VpnDisplayState::connected || s == VpnDisplayState::reconnecting || s == VpnDisplayState::unhealthy;
}
