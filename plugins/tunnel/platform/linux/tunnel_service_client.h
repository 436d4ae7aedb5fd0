#pragma once

#include "tunnel_ipc.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLocalSocket;

namespace tunnel {

class ReplyWaiter : public QObject {
    Q_OBJECT
public:
    QJsonObject reply;
signals:
    void done();
};

// The plug-in's handle on its tunnel service: starts it (directly as root, through pkexec
// otherwise), connects to its socket after checking that root's service process is on the other
// end, and relays its events.
class TunnelServiceClient : public QObject {
    Q_OBJECT
public:
    TunnelServiceClient(QString servicePath, QString name, QObject* parent = nullptr);

    // Empty on success, else the reason. `denied` is set when the elevation was refused.
    QCoro::Task<QString> launch(QByteArray request, bool* denied);
    // Connects to a service of this name that is already running (one left by an earlier client).
    QCoro::Task<QString> attach() { return connectToService(); }
    QCoro::Task<std::optional<QJsonObject>> request(QJsonObject command, int timeoutMs = 5000);
    // Waits until the service has finished bringing the tunnel up or has given up (or has gone,
    // or the deadline passed): a caller that sends through the tunnel at once then finds it up.
    QCoro::Task<> waitForBringUp(int timeoutMs);
    // Asks the service to stop and waits until it has gone.
    QCoro::Task<bool> stop(int timeoutMs = 15000);
    bool connected() const;

signals:
    void stageChanged(const QString& stage, const QString& error, qint64 connectedAtMs);
    void healthChanged(bool healthy, const QString& reason);
    void lost();

private:
    QCoro::Task<QString> connectToService();
    void onMessage(const QJsonObject& message);

    QString servicePath_;
    QString name_;
    QPointer<QLocalSocket> socket_;
    QPointer<LineChannel> channel_;
    QHash<int, QPointer<ReplyWaiter>> waiters_;
    int nextId_ = 1;
    bool bringUpDone_ = false;
};

}  // namespace tunnel
