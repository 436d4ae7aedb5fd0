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

// The file name of the service's program.
inline constexpr char kServiceProgram[] = "doro-tunnel-service";

// What the service's lock file tells about its holder. Only root may open that file: for anyone
// else `readable` is false and the holder stays unknown.
struct LockState {
    bool readable = false;
    std::optional<pid_t> holder;  // a root process holding the lock
};
LockState lockState(const QString& name);

// The pid of the process at the other end of the connected Unix socket `fd` when it is the
// service: root (every id of the process) running the service's program.
std::optional<pid_t> serviceOnSocket(int fd);

// The pid of the running service, if any: for root the holder of the lock; for anyone else the
// process listening on the service's socket, taken from the socket's peer credentials (the socket
// belongs to the user the service runs for, so this is the service that user started).
std::optional<pid_t> lockHolder(const QString& name);
// The same, and whether the service's socket is closed to the caller (another user's service):
// then the caller cannot tell whether it runs.
struct HolderLookup {
    std::optional<pid_t> pid;
    bool denied = false;
};
HolderLookup findLockHolder(const QString& name);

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
