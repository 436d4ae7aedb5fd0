#pragma once

#include <QString>
#include <QVariant>

// The stages the tunnel plug-in reports, in wire order.
enum class VpnStage {
    connected,
    connecting,
    reasserting,
    disconnecting,
    disconnected,
    waitingConnection,
    authenticating,
    reconnect,
    noConnection,
    preparing,
    denied,
    invalid,
    exiting,
};

// The stage's wire code ("wait_connection" for waitingConnection, ...).
QString vpnStageCode(VpnStage stage);
// "VpnStage.<name>".
QString vpnStageText(VpnStage stage);
// A missing, empty, "denied" or unknown code reads as disconnected.
VpnStage vpnStageFromValue(const QVariant& value);
