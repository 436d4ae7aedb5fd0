#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

QT_FORWARD_DECLARE_CLASS(QUdpSocket)

namespace kit {
class Clock;
class Timer;
}  // namespace kit

// What a probe client tells its owner. Log lines carry the level "INFO" or "WARN"; the console
// sink gets only the per-packet lines.
class ProbeObserver {
public:
    virtual ~ProbeObserver() = default;
    virtual void onStatusChanged(bool healthy) = 0;
    virtual void onFailureWindowStart() {}
    virtual void onLatency(qint64 ms) = 0;
    virtual void log(const QString& message, const QString& level) = 0;
    virtual void consoleLog(const QString& message, const QString& level) = 0;
};

// Whether the machine has a real network, as last seen; misses are not counted without one.
class RealNetworkCache {
public:
    virtual ~RealNetworkCache() = default;
    virtual bool hasRealNetworkCached() = 0;
};

// Sends probes through the tunnel to the node's service address and matches their echoes:
// continuously, publishing healthy or unhealthy on change and the latency, or once as a
// readiness check. Every socket is bound to the tunnel's interface, so no probe leaves by another
// route: while the interface is missing (the tunnel is down) the probes wait. Failures of this
// machine (lookup, socket, a timer run late) never count as misses: the transport is rebuilt
// after 2 s instead.
class TunnelUdpProbeClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTickMs = 1'000;
    static constexpr qint64 kReplyTimeoutMs = 3'000;
    static constexpr qint64 kLateTimeoutMs = 4'000;
    static constexpr qint64 kRecoveryBurstIntervalMs = 3'000;
    static constexpr int kRecoveryBurstAttempts = 2;
    static constexpr qint64 kTransportRecoveryMs = 2'000;
    static constexpr qint64 kSuspectIntervalMs = 2'000;
    static constexpr qint64 kSuspectWindowMs = 30'000;
    static constexpr qint64 kSteadyIntervalMs = 3'000;
    static constexpr int kReadinessPackets = 3;

    // The observer, the network cache and the clock (which times the probes and stamps each packet)
    // must outlive the client. `tunnelInterface` names the interface the probes go through.
    TunnelUdpProbeClient(ProbeObserver* observer, RealNetworkCache* network, kit::Clock& clock, QString tunnelInterface,
                         QObject* parent = nullptr);
    ~TunnelUdpProbeClient() override;

    QCoro::Task<> start(QString host, int missThreshold, int port);
    void stop();
    void startRecoveryProbeBurst(const QString& reason);
    // One readiness check on a socket of its own; true at the first matching echo.
    QCoro::Task<bool> probeOnce(QString host, int port);

    bool running() const { return running_; }
    std::optional<bool> lastStatus() const { return lastStatus_; }
    int missCount() const { return missCount_; }
    quint64 nextSequence() const { return nextSequence_; }

private:
    struct PendingProbe {
        quint64 sequence = 0;
        QByteArray nonce;
        qint64 firstSentAtMs = 0;
    };

    void sendProbe(bool forced);
    bool sendPacket(const QByteArray& packet);
    void onReplyTimeout(quint64 sequence);
    void handleMiss();
    void handleDatagram(const QByteArray& bytes);
    void publishLatency(const QByteArray& bytes);
    void publishStatus(bool healthy);
    void handleLocalTransportFailure(const QString& reason);
    void stopTransport();
    void resetProbeState();
    void cancelFailureWindow();
    void readDatagrams(quint64 generation, QUdpSocket* socket);
    bool openSocket(QUdpSocket& socket, const QHostAddress& target, const QString& what);
    void info(const QString& m) { observer_->log(m, QStringLiteral("INFO")); }
    void warn(const QString& m) { observer_->log(m, QStringLiteral("WARN")); }
    qint64 nowMs() const;

    ProbeObserver* observer_;
    RealNetworkCache* network_;
    kit::Clock& clock_;
    QString tunnelInterface_;

    QString targetHost_;
    int targetPort_ = 0;
    QHostAddress targetAddress_;
    QUdpSocket* socket_ = nullptr;

    int missThreshold_ = 1;
    bool running_ = false;
    quint64 nextSequence_ = 1;
    quint64 startGeneration_ = 0;
    std::optional<PendingProbe> pending_;
    int missCount_ = 0;
    int recoveryBurstRemaining_ = 0;
    std::optional<bool> lastStatus_;
    bool awaitingFirstResult_ = true;
    std::optional<qint64> lastSendAt_;
    std::optional<qint64> suspectSince_;

    kit::Timer* tick_;
    kit::Timer* recoveryBurst_;
    kit::Timer* replyTimeout_;
    kit::Timer* fastRetry_;
    kit::Timer* transportRecovery_;
    quint64 replyTimeoutSequence_ = 0;
    QString recoveryHost_;
    int recoveryPort_ = 0;
    int recoveryThreshold_ = 1;
};
