#include "tunnel_ipc.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tunnel {

QString ServicePaths::runDir() { return QStringLiteral("/run/doro-tunnel"); }
QString ServicePaths::lockFile(const QString& name) {
    return runDir() + QLatin1Char('/') + name + QLatin1String(".lock");
}
QString ServicePaths::stateFile(const QString& name) {
    return runDir() + QLatin1Char('/') + name + QLatin1String(".state");
}
QString ServicePaths::socketFile(const QString& name) {
    return runDir() + QLatin1Char('/') + name + QLatin1String(".sock");
}
QString ServicePaths::logFile(const QString& name) {
    return runDir() + QLatin1Char('/') + name + QLatin1String(".log");
}
QString ServicePaths::keptLogFile(const QString& name) {
    return runDir() + QLatin1String("/last-") + name + QLatin1String(".log");
}

std::optional<PeerCredentials> peerCredentials(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

std::optional<uid_t> processUid(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    // "Uid:" real, effective, saved and file-system ids; all of them must agree for a root process.
    // Files under /proc report no size: read until the end rather than asking for it.
    const QByteArray text = status.read(64 * 1024);
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (ids.isEmpty()) return std::nullopt;
        bool ok = false;
        const uint first = ids.first().toUInt(&ok);
        if (!ok) return std::nullopt;
        for (const QByteArray& id : ids)
            if (id.toUInt() != first) return static_cast<uid_t>(-1);
        return static_cast<uid_t>(first);
    }
    return std::nullopt;
}

LockState lockState(const QString& name) {
    LockState s;
    const QByteArray path = QFile::encodeName(ServicePaths::lockFile(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // No lock file: no service, whoever asks.
        s.readable = errno == ENOENT;
        return s;
    }
    s.readable = true;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const int rc = ::fcntl(fd, F_GETLK, &fl);
    ::close(fd);
    if (rc != 0 || fl.l_type == F_UNLCK || fl.l_pid <= 0) return s;
    // Only a root process is the service: anyone else holding a lock on the file is not.
    if (processUid(fl.l_pid) != std::optional<uid_t>(0)) return s;
    s.holder = fl.l_pid;
    return s;
}

namespace {

// The program a process runs: its executable where that can be read (root), else the first word
// of its command line, which only the process itself (here: root) can have set.
QString programOf(pid_t pid) {
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // A program replaced on disk while it runs (an update) is still the same program.
    if (exe.endsWith(QLatin1String(" (deleted)"))) exe.chop(10);
    if (!exe.isEmpty()) return exe;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = cmdline.read(4096);
    return QFile::decodeName(text.left(text.indexOf('\0')));
}

}  // namespace

std::optional<pid_t> serviceOnSocket(int fd) {
    const auto cred = peerCredentials(fd);
    if (!cred || cred->uid != 0 || cred->pid <= 0) return std::nullopt;
    if (processUid(cred->pid) != std::optional<uid_t>(0)) return std::nullopt;
    const QString program = programOf(cred->pid);
    if (program.section(QLatin1Char('/'), -1) != QLatin1String(kServiceProgram)) return std::nullopt;
    return cred->pid;
}

std::optional<pid_t> lockHolder(const QString& name) { return findLockHolder(name).pid; }

HolderLookup findLockHolder(const QString& name) {
    HolderLookup found;
    const LockState lock = lockState(name);
    if (lock.readable) {
        found.pid = lock.holder;
        return found;
    }
    const QByteArray path = QFile::encodeName(ServicePaths::socketFile(name));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof(addr.sun_path)) return found;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return found;
    // A local connect completes at once or fails: nobody listens, the socket is not ours, or its
    // queue is full (the holder stays unknown).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) found.pid = serviceOnSocket(fd);
    else found.denied = errno == EACCES || errno == EPERM;
    ::close(fd);
    return found;
}

LineChannel::LineChannel(QLocalSocket* socket, QObject* parent) : QObject(parent), socket_(socket) {
    connect(socket_, &QLocalSocket::readyRead, this, &LineChannel::onReadyRead);
}

void LineChannel::send(const QJsonObject& message) {
    if (socket_->state() != QLocalSocket::ConnectedState) return;
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    line.append('\n');
    socket_->write(line);
    socket_->flush();
}

void LineChannel::onReadyRead() {
    buffer_.append(socket_->readAll());
    for (;;) {
        const qsizetype nl = buffer_.indexOf('\n');
        if (nl < 0) break;
        const QByteArray line = buffer_.left(nl);
        buffer_.remove(0, nl + 1);
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            buffer_.clear();
            emit broken(QStringLiteral("malformed message"));
            socket_->abort();
            return;
        }
        emit received(doc.object());
    }
    if (buffer_.size() > kMaxLine) {
        buffer_.clear();
        emit broken(QStringLiteral("message too long"));
        socket_->abort();
    }
}

}  // namespace tunnel
