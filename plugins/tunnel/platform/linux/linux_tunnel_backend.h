#pragma once

#include "plugins/tunnel/tunnel_backend.h"

#include <QPointer>
#include <QString>

namespace tunnel {

class TunnelServiceClient;

// The tunnel on Linux: a privileged service process (started directly as root, through pkexec
// otherwise) that runs wireguard-go for an interface named after the service, reached over its
// local socket.
class LinuxTunnelBackend : public TunnelBackend {
    Q_OBJECT
public:
    explicit LinuxTunnelBackend(QString servicePath, QObject* parent = nullptr);

    bool isValidServiceName(const QString& name) const override;
    QString serviceName() const override { return serviceName_; }
    void setServiceName(const QString& name) override { serviceName_ = name; }
    bool holdsTunnel() const override { return !client_.isNull(); }

    QCoro::Task<StartResult> start(StartRequest request) override;
    QCoro::Task<StopResult> stop() override;
    QCoro::Task<std::optional<TrafficTotals>> statistics() override;
    QCoro::Task<std::optional<Stage>> adoptRunningService() override;
    QString keptServiceLog() const override;

private:
    // Connects to the running service of this name; empty on success, else the reason.
    QCoro::Task<QString> adopt();
    void onServiceStage(const QString& code, const QString& error, qint64 connectedAtMs);
    void onServiceLost();
    void dropClient();

    QString servicePath_;
    QString serviceName_ = QStringLiteral("doro_client");
    QPointer<TunnelServiceClient> client_;
};

}  // namespace tunnel
