/*
 * Starts the tunnel service as a separate process or joins one that already runs, then exchanges
 * JSON messages with it over its local socket. A launch hands the request over on standard input,
 * waits for the started process to exit with 0, connects, and sends "begin". Connecting creates
 * the socket and the channel that the later calls depend on. Replies find their waiting request by
 * id, while "stage" and "health" events become signals. The client may be destroyed while a
 * coroutine is suspended, so the waits use a QPointer, to the client or to a child of it, before
 * they touch either again.
 */
#include "tunnel_service_client.h"

#include "net_tools.h"

#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include "kit/async.h"
#include "kit/clock.h"

#include <unistd.h>

#include <chrono>

namespace tunnel {

namespace {
QJsonObject stopCommand(int id) {
    return {{QStringLiteral("cmd"), QStringLiteral("stop")}, {QStringLiteral("id"), id}};
}
QJsonObject beginCommand(int id) {
    return {{QStringLiteral("cmd"), QStringLiteral("begin")}, {QStringLiteral("id"), id}};
}
}  // namespace

TunnelServiceClient::TunnelServiceClient(QString servicePath, QString name, QObject* parent)
    : QObject(parent), servicePath_(std::move(servicePath)), name_(std::move(name)) {}

// The socket is deleted after a disconnect, which turns this QPointer null, so a vanished socket
// and one that is not fully connected both count as not connected.
bool TunnelServiceClient::connected() const { return socket_ && socket_->state() == QLocalSocket::ConnectedState; }

QCoro::Task<QString> TunnelServiceClient::launch(QByteArray request, bool* denied) {
    QPointer<TunnelServiceClient> self(this);
    QString program = servicePath_;
    QStringList args{QStringLiteral("--name"), name_};
    const bool elevate = ::geteuid() != 0;
    if (elevate) {
        program = elevationProgram();
        if (program.isEmpty()) co_return QStringLiteral("pkexec is not installed");
        // The elevation program becomes the process to start, and the service path moves in front
        // as its first argument, followed by --name and the name.
        args.prepend(servicePath_);
    }
    auto process = std::make_unique<QProcess>();
    // A new QProcessEnvironment is empty, so a service started directly as root gets this fixed
    // PATH and nothing from the caller's environment.
    QProcessEnvironment env;
    if (elevate) env = elevationEnvironment();
    else env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    process->setProcessEnvironment(env);
    process->start(program, args);
    if (!co_await qCoro(process.get()).waitForStarted(10000))
        co_return QStringLiteral("cannot start the tunnel service");
    process->write(request);
    request.fill('\0');
    // Closing the channel gives the child an end of file after the request, which tells it that
    // the input is complete.
    process->closeWriteChannel();
    // An elevation prompt may wait for the user.
    const bool done = co_await qCoro(process.get()).waitForFinished(300000);
    if (!self) co_return QStringLiteral("cancelled");
    if (!done) {
        process->kill();
        co_return QStringLiteral("the tunnel service did not answer");
    }
    // A crashed process has no meaningful exit code, so it is mapped to -1 and takes the failure
    // path.
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    if (code != 0) {
        // These two codes come from pkexec itself: 126 when the user dismisses the prompt, 127
        // when authorization is not obtained. Without elevation they are ordinary failures.
        if (elevate && (code == 126 || code == 127)) {
            *denied = true;
            co_return QStringLiteral("elevation was refused");
        }
        QString err = QString::fromUtf8(process->readAllStandardError()).trimmed();
        // Only the first line is kept, without its prefix of 7 characters: "error: no
        // device\ndetails" becomes "no device".
        if (err.startsWith(QLatin1String("error: "))) err = err.mid(7);
        const qsizetype nl = err.indexOf(QLatin1Char('\n'));
        if (nl >= 0) err = err.left(nl);
        co_return err.isEmpty() ? QStringLiteral("the tunnel service failed (exit code %1)").arg(code) : err;
    }
    const QString error = co_await connectToService();
    if (!self) co_return QStringLiteral("cancelled");
    // A service that is not asked to begin ends by itself, with nothing brought up.
    if (error.isEmpty()) channel_->send(beginCommand(nextId_++));
    co_return error;
}

// Both launch() and attach() end here. The members are set only after the peer has passed its
// checks, so a failed attempt leaves them as they were.
QCoro::Task<QString> TunnelServiceClient::connectToService() {
    QPointer<TunnelServiceClient> self(this);
    auto* socket = new QLocalSocket(this);
    socket->connectToServer(ServicePaths::socketFile(name_));
    const bool ok = co_await qCoro(socket).waitForConnected(5000);
    // The socket is a child of this client and was deleted with it, so it must not be touched
    // here.
    if (!self) co_return QStringLiteral("cancelled");
    if (!ok) {
        socket->deleteLater();
        co_return QStringLiteral("cannot reach the tunnel service");
    }
    // Only root's service program may be on the other end, and for root (who can read the lock)
    // the process holding the service lock.
    const auto peer = serviceOnSocket(static_cast<int>(socket->socketDescriptor()));
    const LockState lock = lockState(name_);
    // The comparison is between optionals: a readable lock without a holder differs from a known
    // peer, and the connection is refused.
    if (!peer || (lock.readable && lock.holder != peer)) {
        socket->abort();
        socket->deleteLater();
        co_return QStringLiteral("the tunnel service socket is not held by the service");
    }
    socket_ = socket;
    // The channel is a child of the socket, so deleting the socket clears both QPointers together.
    channel_ = new LineChannel(socket, socket);
    connect(channel_, &LineChannel::received, this, &TunnelServiceClient::onMessage);
    // Queued, so that lost() is emitted from the event loop and not from inside the socket's own
    // signal: a receiver may delete this client, and the socket with it.
    connect(
        socket, &QLocalSocket::disconnected, this,
        [this, socket] {
            socket->deleteLater();
            emit lost();
        },
        Qt::QueuedConnection);
    co_return QString();
}

void TunnelServiceClient::onMessage(const QJsonObject& message) {
    const QString event = message.value(QLatin1String("event")).toString();
    if (message.contains(QLatin1String("reply"))) {
        // Ids start at 1, so a reply without an id reads as 0 and matches nothing. A reply that
        // comes after its request timed out is dropped as well.
        const QPointer<ReplyWaiter> w = waiters_.value(message.value(QLatin1String("id")).toInt());
        if (w) {
            // The reply is stored before done() is emitted, since that signal wakes the request
            // that reads it.
            w->reply = message;
            emit w->done();
        }
    } else if (event == QLatin1String("stage")) {
        const QString stage = message.value(QLatin1String("stage")).toString();
        // Once true this stays true. "prepare" and "connecting" leave it alone; any other stage,
        // failures included, ends the bring-up. It is updated before the signal because
        // waitForBringUp() reads it in its handler.
        bringUpDone_ = bringUpDone_ || (stage != QLatin1String("prepare") && stage != QLatin1String("connecting"));
        emit stageChanged(stage, message.value(QLatin1String("error")).toString(),
                          static_cast<qint64>(message.value(QLatin1String("connectedAtMs")).toDouble()));
    } else if (event == QLatin1String("health")) {
        emit healthChanged(message.value(QLatin1String("healthy")).toBool(),
                           message.value(QLatin1String("reason")).toString());
    }
}

QCoro::Task<std::optional<QJsonObject>> TunnelServiceClient::request(QJsonObject command, int timeoutMs) {
    if (!channel_ || !connected()) co_return std::nullopt;
    // The backend drops this client when the service goes away, also while a request waits.
    QPointer<TunnelServiceClient> self(this);
    const int id = nextId_++;
    command[QLatin1String("id")] = id;
    auto waiter = std::make_unique<ReplyWaiter>();
    QPointer<ReplyWaiter> guard(waiter.get());
    // Registered before the command is sent, so the reply has a waiter to find. The map does not
    // own the waiter; this coroutine does.
    waiters_.insert(id, guard);
    channel_->send(command);
    const auto got = co_await qCoro(waiter.get(), &ReplyWaiter::done, std::chrono::milliseconds(timeoutMs));
    if (!self) co_return std::nullopt;
    waiters_.remove(id);
    if (!got) co_return std::nullopt;
    co_return waiter->reply;
}

QCoro::Task<> TunnelServiceClient::waitForBringUp(int timeoutMs) {
    if (!connected() || bringUpDone_) co_return;
    kit::Completer<> settled;
    auto* watch = new QObject(this);
    connect(this, &TunnelServiceClient::stageChanged, watch, [this, settled]() mutable {
        if (bringUpDone_) settled.complete();
    });
    connect(this, &TunnelServiceClient::lost, watch, [settled]() mutable { settled.complete(); });
    // The watch object is a child of this client, so destroying the client destroys it too and
    // ends the wait.
    connect(watch, &QObject::destroyed, [settled]() mutable { settled.complete(); });
    kit::Timer::singleShot(timeoutMs, watch, [settled]() mutable { settled.complete(); });
    const QPointer<QObject> guard(watch);
    co_await settled;
    // Deleting the watch object also removes the connections made with it as context.
    if (guard) guard->deleteLater();
}

QCoro::Task<bool> TunnelServiceClient::stop(int timeoutMs) {
    if (!connected()) co_return true;
    // Settled by whichever comes first: the socket closing as the service exits, this client
    // going away, or the deadline.
    kit::Completer<bool> gone;
    auto* watch = new QObject(this);
    // Connected before the command is sent, so that a quick exit of the service is not missed.
    connect(socket_, &QLocalSocket::disconnected, watch, [gone]() mutable { gone.complete(true); });
    connect(this, &TunnelServiceClient::lost, watch, [gone]() mutable { gone.complete(true); });
    connect(watch, &QObject::destroyed, [gone]() mutable { gone.complete(true); });
    // The deadline is the one outcome that yields false: the service may still be running then.
    kit::Timer::singleShot(timeoutMs, watch, [gone]() mutable { gone.complete(false); });
    channel_->send(stopCommand(nextId_++));
    const QPointer<QObject> guard(watch);
    const bool stopped = co_await gone;
    if (guard) guard->deleteLater();
    co_return stopped;
}

}  // namespace tunnel
