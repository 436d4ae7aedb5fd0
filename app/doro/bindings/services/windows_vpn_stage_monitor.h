// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include "doro/channel/vpn_stage.h"
#include "shared/services/stage_monitor/base_vpn_stage_monitor.h"

#include "kit/subscription.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

class ConnectionFacade;
class TrafficStatsManager;
class TunnelChannels;
class TunnelSelection;
class TunnelStream;
class WindowsVpnService;

// The desktop stage monitor: reports the plug-in's stages to the tunnel service, switches the
// traffic counter with them, and turns the app's health events into the unhealthy display.
class WindowsVpnStageMonitor : public QObject, public BaseVpnStageMonitor {
    Q_OBJECT
public:
    // Everything outlives the monitor.
    WindowsVpnStageMonitor(WindowsVpnService& service, TunnelSelection& selection, TunnelStream& stream,
                           TunnelChannels& channels, TrafficStatsManager& traffic, QObject* parent = nullptr);
    ~WindowsVpnStageMonitor() override;

    // Begins (or restarts) listening to the plug-in's stages.
    QCoro::Task<> startMonitoring();
    void handleStage(VpnStage stage) { handleStageChanged(vpnStageCode(stage)); }

    void handleStageChanged(const QString& code) override;
    VpnTunnelState mapLifeCycleFromStatusCode(const QString& code) const override;
    void sendLifeCycle(VpnTunnelState lifecycle) override;
    void afterHandlingStageChange() override;
    void resetUnhealthy() override;
    void showConnectionUnhealthy() override;
    void clearConnectionUnhealthy() override;

protected:
    QStringList ignoredStageCodes() const override;

private:
    QCoro::Task<> afterConnected();
    QCoro::Task<> afterDisconnected();
    // Writes what the ended tunnel service left of its log into the app's log, once per log.
    QCoro::Task<> logServiceLog();

    WindowsVpnService& service_;
    TunnelSelection& selection_;
    TunnelStream& stream_;
    TunnelChannels& channels_;
    TrafficStatsManager& traffic_;
    std::unique_ptr<ConnectionFacade> connection_;
    kit::Subscription stageSubscription_;
    kit::Subscriptions health_;
    QString lastServiceLog_;
};
