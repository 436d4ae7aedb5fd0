#pragma once

#include "doro/bindings/services/tunnel_service_ports.h"
#include "doro/bindings/services/windows_vpn_state.h"
#include "shared/modules/connection/vpn_service_session_ready_mixin.h"

#include "kit/async.h"

#include <QPointer>
#include <QScopeGuard>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ConnectionFacade;
class TunnelPluginInterface;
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
// changes, node switches and system resume. Start, stop, node switch, configuration drain and
// the tunnel-touching report steps run one at a time on one chain.
class WindowsVpnService : public VpnServiceSessionReadyMixin {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "doro_client";
    static constexpr qint64 kTeardownGuardMs = 8'000;
    static constexpr qint64 kFailureDebounceMs = 10'000;
    static constexpr qint64 kRetryOwnedMs = 10'000;
    static constexpr qint64 kRetryLocalMs = 1'000;
    static constexpr qint64 kStopPollMs = 500;
    static constexpr qint64 kStopPollLimitMs = 6'000;
    static constexpr qint64 kKillWaitMs = 600;
    static constexpr qint64 kNodeSwitchSetupMs = 30'000;
    static constexpr qint64 kNodeRestoreSetupMs = 5'000;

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

    // Hold "connected" back while the readiness gate applies.
    void onConnectSuccess();
    void onVpnStageChanged(VpnTunnelState state);

    QCoro::Task<> onDisconnectCommand(int code);
    void onGrpcConfigReceived(const ControlStreamMessage& message);
    QCoro::Task<> onSystemResume() override;

    bool canResumePortHealthReporting() const;
    bool hasStablePortHealthSession() const;
    bool hasEstablishedConnection() const;

    // The native control-stream events, set once by the registrations.
    void setStreamEvents(TunnelStreamEvents* events) { ports_.events = events; }
    // The display state as written by the service, bypassing its rule.
    void setDisplay(VpnDisplayState state, const QString& reason);
    VpnDisplayState displayState() const { return display_.vpnDisplayState(); }

    const WindowsVpnState& state() const { return state_; }
    bool nodeSwitchInProgress() const { return nodeSwitchInProgress_; }
    bool streamTeardownApplied() const { return streamTeardownApplied_; }
    bool streamTeardownInProgress() const { return streamTeardownInProgress_; }
    bool teardownRetryArmed() const;
    qint64 teardownGuardUntilMs() const { return teardownGuardUntilMs_; }
    bool tunnelStoppedForRecovery() const { return tunnelStoppedForRecovery_; }
    bool configDrainScheduled() const { return configDrainScheduled_; }
    int pendingStops() const { return pendingStops_; }
    // Completes when every operation queued so far has run.
    QCoro::Task<> idle();

protected:
    QCoro::Task<bool> isTunnelStageConnected() override;

private:
    class MessageSink;

    template <class T>
    QCoro::Task<T> runSerialized(std::function<QCoro::Task<T>()> operation) {
        kit::Completer<> previous = tail_;
        kit::Completer<> mine;
        tail_ = mine;
        co_await previous;
        auto release = qScopeGuard([mine]() mutable { mine.complete(); });
        auto task = operation();
        co_return co_await std::move(task);
    }

    // Start and stop.
    QCoro::Task<bool> startInternal(bool isReconnect, int expectedConfigToken = 0, int expectedStreamGeneration = -1);
    QCoro::Task<bool> startBody(bool isReconnect, int expectedConfigToken, int expectedStreamGeneration);
    QCoro::Task<> stopInternal(bool isReconnect, bool startPendingAfterStop = true);
    QCoro::Task<bool> fetchConfigFromServer(bool isReconnect);
    QCoro::Task<bool> processAndCacheConfig(ControlStreamMessage message, int token, int generation);
    QCoro::Task<bool> establishVpnConnection();
    void handleStartFailed(bool isReconnect);
    void handleInitialConnectFailed();
    void initialConnectReset();
    void resetAttemptState();
    QString resolveRequestedServiceNodeId() const;
    bool effectiveAutoSelect() const;
    bool hasPreparedConfig() const;
    bool isExpectedConfigCurrent(int token, int generation) const;
    bool shouldGateInitialReadiness() const;

    // Readiness.
    QCoro::Task<bool> waitForInitialReadinessOrRecover();
    bool handleInitialReadinessFailed();
    void completeInitialReadiness(bool probePassed);

    // Service cleanup.
    struct QueryResult {
        std::optional<QString> state;
        std::optional<qint64> pid;
        QString raw;
    };
    QCoro::Task<std::optional<QueryResult>> queryService();
    QCoro::Task<> forceStopService();
    QCoro::Task<> cleanupWireGuardService();
    QCoro::Task<> cleanupResources();

    // Stream loss and reports.
    void handleStreamMessage(const ControlStreamMessage& message);
    void handleNodeSwitchStreamMessage(const ControlStreamMessage& message);
    void applyTrafficStats(const ControlStreamMessage& message);
    QCoro::Task<> teardownTunnelForGrpcReconnect(QString error);
    void scheduleGrpcReconnectTeardownRetry(const QString& error, qint64 delayMs, const QString& reason);
    void cancelGrpcReconnectTeardownRetry(const QString& reason);
    void armGrpcReconnectTeardownGuard(const QString& reason);
    void resetGrpcReconnectTeardown(bool cancelDeferred = true);
    bool isLocalReconnectInFlight() const;
    bool teardownGuardActive() const;
    QCoro::Task<> resumePortHealthAfterGrpcRecovered();

    // Configuration queue.
    void scheduleGrpcConfigDrain();
    QCoro::Task<> drainLatestGrpcConfigs();
    QCoro::Task<bool> applyPreparedGrpcConfig(int token, int generation, bool changed);
    QCoro::Task<> syncConnectedDisplayForConfig(const ControlStreamMessage& message, int token, int generation);

    // Node switch.
    QCoro::Task<DesktopNodeSwitchResult> switchNodeBody(bool autoSelect, QString networkId, QString nodeId);
    QCoro::Task<bool> applyNodeSwitchConfig(ControlStreamMessage message);
    QCoro::Task<bool> restoreNodeStream(bool previousAuto, QString networkId, QString previousNodeId);
    static bool matchesNodeSwitchResponse(const ControlStreamMessage& message, bool autoSelect,
                                          const QString& networkId, const QString& nodeId);

    QCoro::Task<> saveSelection();
    void showErrorToast(const QString& key);

    WindowsVpnServicePorts ports_;
    WindowsVpnState state_;
    std::unique_ptr<ConnectionFacade> connectionFacade_;
    bool facadeInitialized_ = false;
    kit::Completer<> tail_;
    std::unique_ptr<MessageSink> streamSink_;
    std::unique_ptr<MessageSink> switchSink_;
    int readinessProbeGeneration_ = 0;
    bool tunnelStoppedForRecovery_ = false;
    int pendingStops_ = 0;
    bool streamTeardownInProgress_ = false;
    bool streamTeardownApplied_ = false;
    qint64 teardownGuardUntilMs_ = 0;
    kit::Timer* teardownRetryTimer_ = nullptr;
    qint64 streamFailureStartedAtMs_ = 0;
    bool configDrainScheduled_ = false;
    bool nodeSwitchInProgress_ = false;
    std::optional<bool> nodeSwitchAutoSelect_;
    QString nodeSwitchNodeId_;
    std::optional<ControlStreamMessage> deferredNodeSwitchConfig_;
};
