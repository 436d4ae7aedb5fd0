#pragma once

#include "shared/models/vpn_enums.h"

#include <QString>
#include <QStringList>

// Turns the tunnel plug-in's stage codes into the tunnel lifecycle: drops the codes a platform
// ignores and repeats, maps the rest and reports them. A platform monitor supplies the mapping,
// the report and what follows it, and the health display.
class BaseVpnStageMonitor {
public:
    virtual ~BaseVpnStageMonitor() = default;

    // One stage event, by its wire code.
    virtual void handleStageChanged(const QString& code);

    virtual VpnTunnelState mapLifeCycleFromStatusCode(const QString& code) const = 0;
    virtual void sendLifeCycle(VpnTunnelState lifecycle) = 0;
    virtual void afterHandlingStageChange() = 0;
    // Clears the tunnel service's unhealthy state without a display refresh.
    virtual void resetUnhealthy() = 0;
    virtual void showConnectionUnhealthy() = 0;
    virtual void clearConnectionUnhealthy() = 0;
    // A configuration was applied ("setUp", "getConfig", "updateConfig_data_b64") or an automatic
    // reconnect ended ("stopReconnect").
    virtual void onSessionConfigApplied(const QString& reason) { Q_UNUSED(reason); }
    // The plug-in started an automatic reconnect.
    virtual void onNativeReconnect() {}

    VpnTunnelState currentLifeCycle() const { return currentLifeCycle_; }
    const QString& lastStageCode() const { return lastStageCode_; }

protected:
    // The codes this platform drops.
    virtual QStringList ignoredStageCodes() const = 0;

    VpnTunnelState currentLifeCycle_ = VpnTunnelState::idle;
    QString lastStageCode_;
};
