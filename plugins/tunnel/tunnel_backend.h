#pragma once

#include "tunnel_stage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tunnel {

// What one tunnel start asks for. `config` is the WireGuard configuration text: it holds the
// private key and never goes to a log.
struct StartRequest {
    QString config;
    QString managerIp;
    QString serverIp;
    QStringList dnsServers;
    QStringList splitDomains;
};

struct TrafficTotals {
    qint64 sent = 0;
    qint64 received = 0;
};

// Runs the tunnel for the plug-in on one platform. The plug-in keeps the channel contract (one
// start or stop at a time, the stage it reports, traffic counting); the backend brings the
// tunnel up and down and reports what happens to it.
class TunnelBackend : public QObject {
    Q_OBJECT
public:
    enum class StartError { None, InvalidConfig, ServiceRunning, Denied, Failed };
    struct StartResult {
        StartError error = StartError::None;
        QString reason;
    };
    struct StopResult {
        bool stopped = true;
        QString reason;
    };

    using QObject::QObject;

    // The name of the service the tunnel runs as.
    virtual bool isValidServiceName(const QString& name) const = 0;
    virtual QString serviceName() const = 0;
    virtual void setServiceName(const QString& name) = 0;

    // True while this backend holds a tunnel (its own, or one it took over to stop it).
    virtual bool holdsTunnel() const = 0;

    // Resolves once the tunnel's service accepted the request; the tunnel comes up afterwards,
    // reported by stageChanged. Reports Preparing once the request passed its checks.
    virtual QCoro::Task<StartResult> start(StartRequest request) = 0;
    // Tears down this backend's tunnel, or one that an earlier client left running under the
    // same name; reports Disconnecting when there is one. Stopped when nothing runs.
    virtual QCoro::Task<StopResult> stop() = 0;
    // Byte totals of the running tunnel; none without one or when it does not answer.
    virtual QCoro::Task<std::optional<TrafficTotals>> statistics() = 0;
    // Takes over a service of this name that an earlier client left running, so that its stages
    // are reported from now on, and answers its stage. None when no such service runs or it does
    // not answer, and when this backend holds a tunnel already.
    virtual QCoro::Task<std::optional<Stage>> adoptRunningService() = 0;
    // The last part of the log that the last ended service left; empty when there is none.
    virtual QString keptServiceLog() const = 0;

signals:
    // `error` is set when the tunnel failed; `connectedAtMs` comes with Connected.
    void stageChanged(tunnel::Stage stage, const QString& error, qint64 connectedAtMs);
    void healthChanged(bool healthy, const QString& reason);
    // The tunnel's service went away (on its own or at the end of a stop).
    void lost();
};

// The backend of the platform this build is for. `servicePath` is the privileged helper program
// the backend runs the tunnel with.
std::unique_ptr<TunnelBackend> createTunnelBackend(const QString& servicePath);

}  // namespace tunnel
