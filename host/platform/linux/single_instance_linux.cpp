/*
 * Keeps one running instance per runtime directory and passes the launch link of a later start to
 * it. acquire() secures the directory and then tries the lock: the winner opens the socket in
 * listen(), a loser sends its link with forward(). On the winner's side onNewConnection() collects
 * the frame, emits the link and answers with one ack byte, which forward() waits for. The lock
 * must be held before the socket path is touched, because listen() deletes whatever socket file it
 * finds there. Receiving needs a running event loop, while forward() blocks its thread for about
 * kForwardWindowMs at most.
 */
#include "host/platform/linux/single_instance_linux.h"

#include "host/platform/linux/deep_link_frame.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace host {

// An empty runtimeDir selects the session's runtime location. Lock and socket both live under the
// chosen base, so different bases give independent instances.
std::unique_ptr<SingleInstance> makeSingleInstance(const QString& runtimeDir) {
    const QString base =
        runtimeDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : runtimeDir;
    return std::make_unique<platform::LinuxSingleInstance>(base, ::getuid());
}

namespace platform {

namespace {

void logLine(const char* text) {
    std::fprintf(stderr, "[Host Debug] %s\n", text);
    std::fflush(stderr);
}

}  // namespace

// The kernel supplies these credentials, so the peer cannot choose them by what it writes. A
// failed lookup gives -1, which both callers compare with the expected uid and so refuse.
long peerUidOf(int socketDescriptor) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (socketDescriptor < 0 || ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return static_cast<long>(cred.uid);
}

LinuxSingleInstance::LinuxSingleInstance(QString runtimeDir, uid_t peerUid, QObject* parent)
    : SingleInstance(parent), dir_(QDir(runtimeDir).filePath(QStringLiteral("doro"))), peerUid_(peerUid) {}

// Members are destroyed after this body, so the socket closes while the lock is still held. A new
// start therefore cannot win the lock and open its own socket before this one is closed.
LinuxSingleInstance::~LinuxSingleInstance() {
    if (server_) server_->close();
}

QString LinuxSingleInstance::socketPath() const { return QDir(dir_).filePath(QStringLiteral("instance.sock")); }

// Creates just the last path component; a missing parent makes it fail. A directory that already
// exists is accepted if it passes the checks below.
bool LinuxSingleInstance::prepareDirectory() {
    const QByteArray path = QFile::encodeName(dir_);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    // lstat does not follow a symlink at the end of the path, so a link fails S_ISDIR even if it
    // leads to a directory of ours.
    struct stat st {};
    // Only a directory of ours that nobody else may enter holds the lock and the socket.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // An existing 0755 directory gives 0055 here and is narrowed to 0700; one that is already 0700
    // is left alone.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
}

// Forwarded means that another process holds the lock, not that the link arrived. With First the
// launch link is not used here and stays with the caller.
SingleInstance::Outcome LinuxSingleInstance::acquire(const std::string& launchLink) {
    if (!prepareDirectory()) {
        logLine("single instance: the runtime directory cannot be used");
        return Outcome::Failed;
    }
    lock_ = std::make_unique<QLockFile>(QDir(dir_).filePath(QStringLiteral("instance.lock")));
    // A lock is stale only when its process is gone, never because of its age.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return listen() ? Outcome::First : Outcome::Failed;
    // LockFailedError means that someone else holds the lock. Other errors, such as missing
    // permission, say nothing about a running instance, so nothing is forwarded.
    if (lock_->error() != QLockFile::LockFailedError) {
        logLine("single instance: the lock file cannot be used");
        return Outcome::Failed;
    }
    if (!forward(launchLink)) logLine("single instance: the running instance did not answer; the link is lost");
    return Outcome::Forwarded;
}

bool LinuxSingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A process that crashed leaves its socket file behind, and listen() would fail on it. Holding
    // the lock means that no running instance is using that file.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) {
        logLine("single instance: the instance socket cannot be opened");
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &LinuxSingleInstance::onNewConnection);
    return true;
}

void LinuxSingleInstance::onNewConnection() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUidOf(static_cast<int>(socket->socketDescriptor())) != static_cast<long>(peerUid_)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A frame may arrive in pieces, so each connection gathers its bytes in a buffer of its
        // own, kept alive by the lambda.
        auto buffer = std::make_shared<std::string>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer]() {
            const QByteArray bytes = socket->readAll();
            buffer->append(bytes.constData(), static_cast<size_t>(bytes.size()));
            std::string link;
            switch (decodeDeepLinkFrame(*buffer, link)) {
                case FrameStatus::Incomplete:
                    return;
                case FrameStatus::Invalid:
                    buffer->clear();
                    socket->abort();
                    return;
                case FrameStatus::Complete:
                    break;
            }
            buffer->clear();
            emit linkReceived(QByteArray::fromStdString(link));
            // The ack follows the signal, so the sender stops retrying only after the link has
            // been emitted.
            socket->write(&kDeepLinkFrameAck, 1);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool LinuxSingleInstance::forward(const std::string& link) {
    // An oversized link is replaced by an empty one, so the running instance is still contacted,
    // without the link.
    const std::string frame = encodeDeepLinkFrame(link.size() <= kMaxDeepLinkFramePayload ? link : std::string());
    const QDeadlineTimer deadline(kForwardWindowMs);
    // The lock holder may not have opened its socket yet, so a failed try is repeated with a fresh
    // socket until the window ends.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // The lower bound of 1 ms keeps the timeout positive when the deadline passes between the
        // loop test and this call.
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            // A peer with another uid ends the attempt for good, before any byte of the link is
            // written.
            if (peerUidOf(static_cast<int>(socket.socketDescriptor())) != static_cast<long>(peerUid_)) return false;
            socket.write(frame.data(), static_cast<qint64>(frame.size()));
            if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) continue;
            // The wait returns false on a timeout or a disconnect, which ends this loop; without a
            // valid ack the outer loop sends the frame again.
            while (socket.bytesAvailable() < 1 &&
                   socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {}
            char ack = 0;
            if (socket.read(&ack, 1) == 1 && ack == kDeepLinkFrameAck) return true;
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace platform
}  // namespace host
