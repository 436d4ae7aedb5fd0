// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include "doro/bindings/services/tunnel_service_ports.h"
#include "doro/bindings/services/windows_vpn_state.h"
#include "shared/modules/connection/vpn_service_session_ready_mixin.h"

#include "kit/async_mutex.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

class WindowsConfigQueue;
class WindowsNodeSwitch;
class WindowsPortReport;
class WindowsReadinessGate;
class WindowsStreamTeardown;
class WindowsTunnelStartStop;
namespace doro {
class ServiceControl;
}
namespace net {
class LogoutHandler;
}

// What the tunnel service works with. All but `toasts`, `events`, `logout` and `staleCleanup` must be set;
// everything outlives the service.
struct WindowsVpnServicePorts {
    ConnectionDisplay* display = nullptr;
    VirtualNetwork* network = nullptr;
    TrafficStatsManager* traffic = nullptr;
    doro::CommonUi* toasts = nullptr;
    TunnelSelection* selection = nullptr;
    TunnelStream* stream = nullptr;
    TunnelConfigProcessor* configs = nullptr;
    TunnelChannels* channels = nullptr;
    TunnelReadinessProbe* probe = nullptr;
    TunnelStreamEvents* events = nullptr;
    // The service control program ("sc") and the process killer ("taskkill").
    doro::ServiceControl* serviceControl = nullptr;
    doro::ServiceControl* taskkill = nullptr;
    // The global logout, through the manager client's seam.
    net::LogoutHandler* logout = nullptr;
    // Awaited before a start touches the tunnel service; none: nothing to wait for.
    StaleServiceCleanup* staleCleanup = nullptr;
};

// The desktop tunnel service: brings the tunnel up through the tunnel plug-in with the
// configuration the control stream delivers, holds "connected" back until a probe through the
// tunnel answers, and reacts to stream loss, server commands, port reports, configuration
// changes, node switches and system resume. Its parts (start and stop, readiness gate, stream-loss
// teardown, configuration queue, node switch, port report) share the session and one chain on
// which start, stop, node switch, configuration drain and the tunnel-touching report steps run one
// at a time.
class WindowsVpnService : public VpnServiceSessionReadyMixin {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "doro_client";

    explicit WindowsVpnService(WindowsVpnServicePorts ports, QObject* parent = nullptr);
    ~WindowsVpnService() override;

    // VpnService
    QCoro::Task<bool> start(bool isReconnect = false, bool userIntent = false) override;
    QCoro::Task<> stop(bool isReconnect = false, bool userIntent = false) override;
    void onGrpcStreamReconnecting(std::exception_ptr error) override;
    void onGrpcStreamRecovered() override;
    QCoro::Task<bool> prepareUnhealthyPortReport() override;
    QCoro::Task<> handleUnhealthyPortReported() override;
    void cancelUnhealthyPortReport(bool resumePendingConfig = false) override;
    QCoro::Task<DesktopNodeSwitchResult> switchNode(bool autoSelect, QString networkId, QString nodeId) override;
    QCoro::Task<> onSystemResume() override;

    // Hold "connected" back while the readiness gate applies.
    void onConnectSuccess();
    void onVpnStageChanged(VpnTunnelState state);

    QCoro::Task<> onDisconnectCommand(int code);
    void onGrpcConfigReceived(const ControlStreamMessage& message);

    bool canResumePortHealthReporting() const;
    bool hasStablePortHealthSession() const;
    bool hasEstablishedConnection() const;

    // The native control-stream events, set once by the registrations.
    void setStreamEvents(TunnelStreamEvents* events) { ports_.events = events; }
    // The display state as written by the service, bypassing its rule.
    void setDisplay(VpnDisplayState state, const QString& reason);
    VpnDisplayState displayState() const { return display_.vpnDisplayState(); }

    const WindowsVpnState& state() const { return state_; }
    bool nodeSwitchInProgress() const;
    bool streamTeardownApplied() const;
    bool teardownRetryArmed() const;
    bool tunnelStoppedForRecovery() const { return tunnelStoppedForRecovery_; }
    int pendingStops() const;
    // Completes when every operation queued so far has run.
    QCoro::Task<> idle();

protected:
    QCoro::Task<bool> isTunnelStageConnected() override;

private:
    friend class WindowsConfigQueue;
    friend class WindowsNodeSwitch;
    friend class WindowsPortReport;
    friend class WindowsReadinessGate;
    friend class WindowsStreamTeardown;
    friend class WindowsTunnelStartStop;
    class MessageSink;

    std::unique_ptr<OnlineConfigSink> makeMessageSink(bool nodeSwitch);
    void handleStreamMessage(const ControlStreamMessage& message);
    // Disconnect commands, traffic statistics and configurations of any of the service's streams.
    void dispatchStreamMessage(const ControlStreamMessage& message);
    void showErrorToast(const QString& key);

    WindowsVpnServicePorts ports_;
    WindowsVpnState state_;
    // The chain: one operation that touches the tunnel at a time, in the order they came.
    std::shared_ptr<kit::AsyncMutex> chain_ = std::make_shared<kit::AsyncMutex>();
    // The tunnel was stopped for a port report or an unhealthy rebuild and is not up again yet.
    bool tunnelStoppedForRecovery_ = false;
    std::unique_ptr<OnlineConfigSink> streamSink_;
    std::unique_ptr<WindowsReadinessGate> readiness_;
    std::unique_ptr<WindowsStreamTeardown> teardown_;
    std::unique_ptr<WindowsConfigQueue> configQueue_;
    std::unique_ptr<WindowsNodeSwitch> nodeSwitch_;
    std::unique_ptr<WindowsPortReport> portReport_;
    std::unique_ptr<WindowsTunnelStartStop> startStop_;
};
