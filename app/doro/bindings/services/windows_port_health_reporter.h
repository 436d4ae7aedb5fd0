// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include "shared/common/utils/tunnel_udp_probe_client.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <tuple>

namespace kit {
class Timer;
}
namespace net {
class NetError;
}

// What the reporter asks of the control stream client and, through it, of the tunnel service,
// the connection controller and the manager.
class PortHealthOwner {
public:
    virtual ~PortHealthOwner() = default;
    virtual qint64 tunnelRxBytes() const = 0;
    virtual void updateUdpProbeLatency(qint64 ms) = 0;
    virtual bool hasConnectionUnhealthyState() const = 0;
    // A silent stream reconnect when the stream has been quiet; not awaited.
    virtual void requestGrpcStreamReconnectBurstNow() = 0;
    virtual QString streamNetworkId() const = 0;
    virtual QString selectedServerId() const = 0;
    // The probe target and the node's real endpoint ("host:port").
    virtual QString serviceVirtualIp() const = 0;
    virtual qint64 probePort() const = 0;
    virtual QString nodeEndpoint() const = 0;
    virtual QString accessToken() const = 0;
    virtual QCoro::Task<bool> prepareUnhealthyPortReport() = 0;
    virtual QCoro::Task<> handleUnhealthyPortReported() = 0;
    virtual void cancelUnhealthyPortReport(bool resumePendingConfig) = 0;
    // `ClientReport` with a 3 s deadline and the raw "authorization"; throws its error.
    virtual QCoro::Task<> clientReport(QString networkId, QString serviceNodeId, qint64 port, QString token) = 0;
};

// Turns the tunnel probe's verdicts into the connection's health: an unhealthy path is announced
// once per episode, the tunnel is taken down and the node's port reported to the manager, retried
// with a growing delay; after one successful report it stays quiet until a newer configuration.
class WindowsPortHealthReporter : public QObject, private ProbeObserver {
    Q_OBJECT
public:
    enum class PauseState { active, pausedAfterReport };
    using Target = std::tuple<QString, QString, qint64>;  // network id, node id, port

    // The probes go through `tunnelInterface` only.
    WindowsPortHealthReporter(PortHealthOwner* owner, RealNetworkCache* network, QString tunnelInterface,
                              QObject* parent = nullptr);
    ~WindowsPortHealthReporter() override;

    void beginBackendConfigGeneration(const QString& reason);
    void resetObservationWindow(const QString& reason);
    void stop(bool keepProbe = false, bool preserveUnhealthy = false);
    static int reportRetryDelayMsForAttempt(int attempt);
    // The port of the node's endpoint; none when it has none.
    static std::optional<qint64> extractPort(const QString& endpoint);
    // The log's class of a failed report: "dns", "unavailable", "deadline", "auth" or "other".
    static QString errorClass(const net::NetError& error);

    std::optional<bool> lastProbeHealthy() const { return lastProbeHealthy_; }
    bool unhealthyActive() const { return unhealthyActive_; }
    PauseState pauseState() const { return pauseState_; }
    bool retryPending() const;
    TunnelUdpProbeClient* probe() const { return probe_; }
    // Runs the probe verdict handling as the probe would (the probe calls it on each change).
    void handleProbeStatus(bool healthy) { onStatusChanged(healthy); }

private:
    // ProbeObserver
    void onStatusChanged(bool healthy) override;
    void onFailureWindowStart() override;
    void onLatency(qint64 ms) override;
    void log(const QString& message, const QString& level) override;
    void consoleLog(const QString& message, const QString& level) override;

    void handleHealthy();
    QCoro::Task<> handleUnhealthy();
    QCoro::Task<> runReportAttempt();
    // False when the report is skipped: no active configuration, or this one was reported already.
    bool configReadyForReport() const;
    // False while the reporter pauses after a report to this same target.
    bool leavePauseFor(const QString& networkId, const QString& serverId);
    // Takes the tunnel down and reports the port: whether the report went through; none when it was
    // cancelled or the reporter is gone.
    QCoro::Task<std::optional<bool>> sendReport(QString networkId, qint64 port, QString serverId, quint64 run);
    QCoro::Task<bool> reportPortHealth(QString networkId, qint64 port, QString serverId);
    void scheduleRetry();
    std::optional<qint64> currentPort() const;

    PortHealthOwner* owner_;
    TunnelUdpProbeClient* probe_;
    PauseState pauseState_ = PauseState::active;
    std::optional<Target> pausedTarget_;
    std::optional<Target> lastAttemptTarget_;
    bool unhealthyActive_ = false;
    std::optional<bool> lastProbeHealthy_;
    kit::Timer* retryTimer_;
    int reportAttempt_ = 0;
    bool reportInFlight_ = false;
    bool reportQueued_ = false;
    bool reporterActive_ = false;
    quint64 runGeneration_ = 0;
    quint64 episodeGeneration_ = 0;
    quint64 configGeneration_ = 0;
    std::optional<quint64> activeConfigGeneration_;
    std::optional<quint64> reportedConfigGeneration_;
    std::optional<qint64> rxBaselineBytes_;
};
