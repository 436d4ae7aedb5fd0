#pragma once

#include <QString>

// What the user sees of the connection.
enum class VpnDisplayState { idle, connecting, connected, disconnecting, disconnected, reconnecting, unhealthy };
// The tunnel lifecycle, in index order.
enum class VpnTunnelState { idle, connecting, connected, disconnecting, disconnected };
// The last user decision.
enum class UserIntent { none, userConnect, userDisconnect, keepConnected };
// Why the manager ended the connection: the message code of a disconnect.
enum class DisconnectCode : int {
    nodeOffline = 1,
    noInternetAccess = 2,
    noAccessTime = 3,
    insufficientData = 4,
    logout = 5,
    noAvailableNetwork = 7,
    noAvailableNode = 8,
    connectingDeviceExceeded = 9,
    connectionUnhealthy = 10,
    networkConfigChanged = 11,
};
constexpr bool isDisconnectCode(int code, DisconnectCode c) { return code == static_cast<int>(c); }

// "VpnDisplayState.<name>", "VpnTunnelState.<name>", "UserIntent.<name>" (log lines only).
QString toText(VpnDisplayState state);
QString toText(VpnTunnelState state);
QString toText(UserIntent intent);
QString nameOf(VpnTunnelState state);
// "idle", "connecting", ...
QString nameOf(VpnDisplayState state);

// True while the network and node selectors are locked.
bool locksNetworkNodeSelection(VpnDisplayState state);
// Connected, reconnecting, unhealthy, connecting or disconnecting: no passive refresh, no connect.
bool isBusyDisplayState(VpnDisplayState state);
// Connected, reconnecting or unhealthy: a tunnel is up.
bool isConnectedLike(VpnDisplayState state);
