#pragma once

#include "../net_tools.h"
#include "../service_request.h"
#include "../tunnel_ipc.h"
#include "../uapi_client.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

class QLocalServer;

namespace tunnel {

// The privileged side of one tunnel: runs wireguard-go for the interface, configures it, keeps
// the routes to the manager and the endpoint outside it, answers its clients over a Unix socket
// that only the client's user may open, and undoes everything when it stops.
class TunnelService : public QObject {
    Q_OBJECT
public:
    static constexpr int kHandshakeDeadlineMs = 15000;
    static constexpr int kHandshakeExpiryMs = 180000;
    // How much of its log an ended service leaves behind.
    static constexpr qint64 kKeptLogBytes = 64 * 1024;

    TunnelService(QString name, uid_t clientUid, ServiceRequest request, QObject* parent = nullptr);
    ~TunnelService() override;

    bool listen(QString* error);
    // A client asks for the bring-up with "begin"; without one within this time the service ends.
    static constexpr int kBeginGraceMs = 5000;

    // Waits for a client's "begin" (see kBeginGraceMs).
    void begin();
    void requestStop(const QString& reason);

signals:
    void finished(int exitCode);

private:
    void bringUp();
    void abandon();
    bool bringUpSteps(QString* error);
    void fail(const QString& reason);
    void teardown();
    void setStage(const QString& stage, const QString& error = {});
    void broadcast(const QJsonObject& message);
    void onNewConnection();
    void onMessage(LineChannel* client, const QJsonObject& message);
    void onHealthTick();
    void writeState(const QString& state);
    void finish(int exitCode);
    void keepLog();
    qint64 nowMs() const;

    QString name_;
    uid_t clientUid_;
    ServiceRequest request_;
    UapiClient uapi_;
    QLocalServer* server_ = nullptr;
    QList<QPointer<LineChannel>> clients_;
    QProcess* wireguard_ = nullptr;
    QTimer startGrace_;
    QTimer health_;
    QString stage_ = QStringLiteral("prepare");
    QString lastError_;
    bool started_ = false;
    bool stopping_ = false;
    bool addedAddresses_ = false;
    LinkDns::Method dnsMethod_ = LinkDns::Method::none;
    bool logKept_ = false;
    int ifindex_ = 0;
    qint64 connectedAtMs_ = 0;
    int healthy_ = -1;   // -1 unknown, 0 unhealthy, 1 healthy
    QJsonArray pinned_;  // argument lists of the host routes added outside the tunnel
};

}  // namespace tunnel
