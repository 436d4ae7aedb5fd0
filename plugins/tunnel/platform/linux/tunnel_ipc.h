#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <sys/types.h>
#include <optional>

class QLocalSocket;

namespace tunnel {

// Where a tunnel service keeps its lock, state and socket: one set of files per service name.
struct ServicePaths {
    static QString runDir();  // /run/doro-tunnel
    static QString lockFile(const QString& name);
    static QString stateFile(const QString& name);
    static QString socketFile(const QString& name);
    static QString logFile(const QString& name);
    // The log an ended service leaves for its client: its last part, owned by the client.
    static QString keptLogFile(const QString& name);
};

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The credentials of the process at the other end of a connected Unix socket.
std::optional<PeerCredentials> peerCredentials(int fd);

// The user a process runs as (its real, effective and saved ids when they agree; -1 when not).
std::optional<uid_t> processUid(pid_t pid);

// The pid of the root process holding the service's lock, that is the running service, if any.
std::optional<pid_t> lockHolder(const QString& name);

// One JSON object a line over a local socket, in both directions.
class LineChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLine = 256 * 1024;

    explicit LineChannel(QLocalSocket* socket, QObject* parent = nullptr);
    QLocalSocket* socket() const { return socket_; }
    void send(const QJsonObject& message);

signals:
    void received(const QJsonObject& message);
    // Malformed or oversized input: the channel closes the socket.
    void broken(const QString& why);

private:
    void onReadyRead();

    QLocalSocket* socket_;
    QByteArray buffer_;
};

}  // namespace tunnel
