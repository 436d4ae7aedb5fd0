/*
 * Runs one WireGuard tunnel from a client's "begin" to its removal, and tells connected clients of
 * each stage over a local socket. The caller must call listen() and then begin(), which only
 * starts a grace timer; the client's message leads to bringUp(), and a timer then watches the
 * handshake. Failure, a stop request and an expired grace time all set stopping_ and meet in
 * teardown(), which undoes the changes and ends in finish(). The pins and the DNS method are kept
 * in members and in the state file, so that a cleanup after a crash can find them.
 */
#include "tunnel_service.h"

#include "../net_tools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QThread>

#include <fcntl.h>
#include <net/if.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <utility>

namespace tunnel {

namespace {

void logLine(const QString& text) {
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() +
                            text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    // keepLog() reads the log back by its path, so each line must have reached the file by then.
    std::fflush(stderr);
}

QString ipError(const ProgramResult& r) {
    const QString err = QString::fromUtf8(r.err).trimmed();
    // ip explains most failures on stderr; the exit code is the fallback when it stayed silent.
    return err.isEmpty() ? QStringLiteral("exit code %1").arg(r.exitCode) : err;
}

// The routes for one allowed network; a default route is split in two so that it wins over the
// existing default without replacing it.
QList<IpNetwork> routesFor(const IpNetwork& net) {
    const IpNetwork m = net.masked();
    if (m.prefix != 0) return {m};
    if (m.isIpv4())
        return {{QHostAddress(QStringLiteral("0.0.0.0")), 1}, {QHostAddress(QStringLiteral("128.0.0.0")), 1}};
    return {{QHostAddress(QStringLiteral("::")), 1}, {QHostAddress(QStringLiteral("8000::")), 1}};
}

}  // namespace

// uapi_ is built from the member name_, because the parameter `name` has been moved from by then;
// name_ must stay declared before uapi_.
TunnelService::TunnelService(QString name, uid_t clientUid, ServiceRequest request, QObject* parent)
    : QObject(parent), name_(std::move(name)), clientUid_(clientUid), request_(std::move(request)), uapi_(name_) {
    startGrace_.setSingleShot(true);
    startGrace_.setInterval(kBeginGraceMs);
    connect(&startGrace_, &QTimer::timeout, this, &TunnelService::abandon);
    health_.setInterval(1000);
    connect(&health_, &QTimer::timeout, this, &TunnelService::onHealthTick);
}

// The request stays in memory for the whole run, so its key is overwritten before that memory is
// released.
TunnelService::~TunnelService() { request_.config.privateKey.fill('\0'); }

// Wall clock time, not a monotonic clock: it is compared with WireGuard's handshake time, which
// counts from the Unix epoch, and is sent to clients as connectedAtMs.
qint64 TunnelService::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

bool TunnelService::listen(QString* error) {
    const QString path = ServicePaths::socketFile(name_);
    // A killed instance leaves its socket file behind, and listen() would fail on the used
    // address. The caller holds the service lock, so no live instance owns that file.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    // The mask leaves at most mode 0600 (0777 without 0177), so no other user can connect between
    // the creation of the socket and the chown below. It applies to the whole process and is
    // therefore put back at once.
    const mode_t old = ::umask(0177);
    const bool ok = server_->listen(path);
    ::umask(old);
    if (!ok) {
        *error = QStringLiteral("cannot listen on the service socket: ") + server_->errorString();
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // Root created the socket, so without the change of owner the client could not open it under
    // mode 0600. A gid of -1 leaves the group as it is.
    if (::chown(native.constData(), clientUid_, static_cast<gid_t>(-1)) != 0 ||
        ::chmod(native.constData(), 0600) != 0) {
        *error = QStringLiteral("cannot restrict the service socket");
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &TunnelService::onNewConnection);
    // The state file exists before the launcher hears "ready", so a query made right after the
    // start finds it.
    writeState(QStringLiteral("START_PENDING"));
    return true;
}

void TunnelService::begin() {
    logLine(QStringLiteral("service %1 started for uid %2").arg(name_).arg(clientUid_));
    // Nothing is brought up here. Unless a client sends "begin" in time, abandon() ends the
    // service.
    startGrace_.start();
}

void TunnelService::onNewConnection() {
    // One newConnection signal can stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        const auto cred = peerCredentials(static_cast<int>(socket->socketDescriptor()));
        // The client's own user and root may talk to the service. A peer whose credentials cannot
        // be read is refused and logged as uid -1.
        if (!cred || (cred->uid != clientUid_ && cred->uid != 0)) {
            logLine(QStringLiteral("refused a client of uid %1").arg(cred ? static_cast<qint64>(cred->uid) : -1));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The socket is a child of the server at first; the service takes it over because finish()
        // still uses it after closing the server.
        socket->setParent(this);
        // The channel is a child of its socket and goes with it, at which point the QPointer in
        // clients_ turns null.
        auto* channel = new LineChannel(socket, socket);
        // Clients that went away leave the list; it holds only the connections that are open.
        clients_.removeIf([](const QPointer<LineChannel>& c) { return c.isNull(); });
        clients_.append(channel);
        // deleteLater() frees the socket later, so the entry is taken out right away and no
        // broadcast goes to a closed connection.
        connect(socket, &QLocalSocket::disconnected, this,
                [this, channel] { clients_.removeIf([channel](const auto& c) { return c == channel; }); });
        connect(channel, &LineChannel::received, this,
                [this, channel](const QJsonObject& m) { onMessage(channel, m); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that connects late gets the current stage at once, in the same form as the
        // events setStage() sends.
        QJsonObject hello{{QStringLiteral("event"), QStringLiteral("stage")}, {QStringLiteral("stage"), stage_}};
        if (!lastError_.isEmpty()) hello[QLatin1String("error")] = lastError_;
        if (connectedAtMs_ > 0) hello[QLatin1String("connectedAtMs")] = connectedAtMs_;
        channel->send(hello);
    }
}

void TunnelService::onMessage(LineChannel* client, const QJsonObject& message) {
    const QString cmd = message.value(QLatin1String("cmd")).toString();
    // Command and id are echoed so that the client can match a reply to its request among the
    // events on the same socket.
    QJsonObject reply{{QStringLiteral("reply"), cmd}, {QStringLiteral("id"), message.value(QLatin1String("id"))}};
    if (cmd == QLatin1String("stats")) {
        // WireGuard is asked only while connected. In other stages, or when it gives no figures,
        // the reply has ok false but still carries connectedAtMs.
        const auto s = stage_ == QLatin1String("connected") ? uapi_.stats() : std::nullopt;
        reply[QLatin1String("ok")] = s.has_value();
        if (s) {
            // JSON numbers carry integers exactly up to 2^53.
            constexpr quint64 kMaxExact = quint64(1) << 53;
            // A counter above 9007199254740992 is sent as that number, because a JSON reader could
            // round it.
            reply[QLatin1String("rx")] = static_cast<qint64>(qMin(s->rxBytes, kMaxExact));
            reply[QLatin1String("tx")] = static_cast<qint64>(qMin(s->txBytes, kMaxExact));
            reply[QLatin1String("lastHandshakeSec")] = s->lastHandshakeSec;
        }
        reply[QLatin1String("connectedAtMs")] = connectedAtMs_;
        client->send(reply);
    } else if (cmd == QLatin1String("status")) {
        reply[QLatin1String("ok")] = true;
        reply[QLatin1String("stage")] = stage_;
        reply[QLatin1String("connectedAtMs")] = connectedAtMs_;
        reply[QLatin1String("pid")] = static_cast<qint64>(::getpid());
        client->send(reply);
    } else if (cmd == QLatin1String("begin")) {
        // A repeated "begin" is answered with ok but starts nothing more.
        reply[QLatin1String("ok")] = !stopping_;
        client->send(reply);
        if (!started_ && !stopping_) {
            startGrace_.stop();
            // bringUp() can block for seconds, so it runs from the event loop once this handler
            // has returned. A second "begin" may be queued before that, which is why bringUp()
            // tests the flags again.
            QTimer::singleShot(0, this, &TunnelService::bringUp);
        }
    } else if (cmd == QLatin1String("stop")) {
        reply[QLatin1String("ok")] = true;
        // The reply goes first, because requestStop() ends with this client being disconnected.
        client->send(reply);
        requestStop(QStringLiteral("stop requested"));
    } else {
        reply[QLatin1String("ok")] = false;
        reply[QLatin1String("error")] = QStringLiteral("unknown command");
        client->send(reply);
    }
}

void TunnelService::setStage(const QString& stage, const QString& error) {
    // A repeated stage is dropped unless it brings an error, which is passed on each time.
    if (stage == stage_ && error.isEmpty()) return;
    stage_ = stage;
    logLine(error.isEmpty() ? QStringLiteral("stage %1").arg(stage) : QStringLiteral("stage %1: %2").arg(stage, error));
    QJsonObject m{{QStringLiteral("event"), QStringLiteral("stage")}, {QStringLiteral("stage"), stage}};
    if (!error.isEmpty()) m[QLatin1String("error")] = error;
    // bringUp() must set connectedAtMs_ before it calls this, or clients would get the old value.
    if (stage == QLatin1String("connected")) m[QLatin1String("connectedAtMs")] = connectedAtMs_;
    broadcast(m);
}

void TunnelService::broadcast(const QJsonObject& message) {
    for (const QPointer<LineChannel>& c : std::as_const(clients_))
        if (c) c->send(message);
}

void TunnelService::bringUp() {
    if (started_ || stopping_) return;
    // Set before the steps, not after: teardown() deletes the interface only when this is true,
    // and a half-finished bring-up needs that too.
    started_ = true;
    setStage(QStringLiteral("connecting"));
    QString error;
    if (!bringUpSteps(&error)) {
        fail(error);
        return;
    }
    // The time comes first, since the stage event carries it and onHealthTick() counts from it.
    // The state file follows, so a client that reads it on hearing "connected" finds RUNNING.
    connectedAtMs_ = nowMs();
    writeState(QStringLiteral("RUNNING"));
    setStage(QStringLiteral("connected"));
    health_.start();
}

// Runs the steps in a fixed order and stops at the first failure. It undoes nothing itself:
// bringUp() hands the error to fail(), and teardown() reverts what the members record.
bool TunnelService::bringUpSteps(QString* error) {
    const WgConfig& cfg = request_.config;

    // Endpoint: a literal, or the first address of its name.
    QHostAddress endpoint(cfg.endpoint.host);
    if (endpoint.isNull()) {
        // A blocking lookup, made while the machine's own routes and DNS still apply; after the
        // tunnel routes it might need the very tunnel it is meant to reach.
        const QHostInfo info = QHostInfo::fromName(cfg.endpoint.host);
        if (info.addresses().isEmpty()) {
            *error = QStringLiteral("cannot resolve the endpoint host");
            return false;
        }
        endpoint = info.addresses().first();
    }

    // Hosts that must keep their present path: pinned before the tunnel routes exist.
    QList<QHostAddress> outside{endpoint};
    if (request_.managerIp) outside << *request_.managerIp;
    if (request_.serverIp) outside << *request_.serverIp;
    QList<QStringList> pins;
    for (const QHostAddress& host : outside) {
        bool inside = false;
        for (const IpNetwork& net : cfg.allowedIps) inside = inside || net.contains(host);
        if (!inside) continue;
        const auto path = IpTool::currentPath(host);
        if (!path) continue;
        // A route to a single host is longer than any route of a network, so it wins over the
        // tunnel's /1 halves.
        const QString dst = host.toString() + (host.protocol() == QHostAddress::IPv4Protocol ? "/32" : "/128");
        QStringList pin{dst};
        pin << *path;
        // Endpoint, manager and server may be the same host; it is then pinned once.
        if (!pins.contains(pin)) pins << pin;
    }

    // wireguard-go in the foreground; it goes down with this process.
    const QString wgGo = findSystemProgram(QStringLiteral("wireguard-go"));
    if (wgGo.isEmpty()) {
        *error = QStringLiteral("wireguard-go is not installed");
        return false;
    }
    // A control socket left by a WireGuard that was killed would pass for the new one's: no
    // interface of this name exists (checked at start), so any socket of its name is stale.
    QFile::remove(UapiClient::socketPath(name_));
    wireguard_ = new QProcess(this);
    // Starts empty, so wireguard-go sees just the two variables set here.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("error"));
    wireguard_->setProcessEnvironment(env);
    wireguard_->setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child before exec. The service blocks SIGTERM for its signalfd and a child
    // inherits that mask, so without the unblocking terminate() would have no effect. The death
    // signal ends wireguard-go even when this process is killed and cannot run teardown().
    wireguard_->setChildProcessModifier([] {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // With -f the process stays the one QProcess started; a daemon would detach, and its end would
    // go unnoticed.
    wireguard_->start(wgGo, {QStringLiteral("-f"), name_});
    if (!wireguard_->waitForStarted(5000)) {
        *error = QStringLiteral("cannot start wireguard-go");
        return false;
    }
    connect(wireguard_, &QProcess::finished, this, [this] {
        // During a stop the process is expected to end, so this counts as a failure only before
        // stopping_ is set.
        if (!stopping_) fail(QStringLiteral("wireguard-go ended"));
    });
    QElapsedTimer waited;
    waited.start();
    // Polls every 5 ms for about 5 s at most. The control socket must take requests before
    // configure() can send any.
    while (!uapi_.accepting()) {
        if (wireguard_->state() != QProcess::Running || waited.elapsed() > 5000) {
            *error = QStringLiteral("wireguard-go did not create the interface");
            return false;
        }
        QThread::msleep(5);
    }
    // The index exists only from here on; the DNS calls name the link by it.
    ifindex_ = static_cast<int>(::if_nametoindex(QFile::encodeName(name_).constData()));

    if (!uapi_.configure(cfg, endpoint, error)) return false;

    // Addresses keep their host bits, unlike the routes below, because they are this machine's
    // own.
    for (const IpNetwork& a : cfg.addresses) {
        const ProgramResult r =
            IpTool::run({QStringLiteral("address"), QStringLiteral("add"), a.text(), QStringLiteral("dev"), name_});
        if (!r.ok()) {
            *error = QStringLiteral("cannot set the address: ") + ipError(r);
            return false;
        }
    }
    addedAddresses_ = true;
    QStringList link{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), name_};
    // An mtu of 0 leaves the interface's default.
    if (cfg.mtu > 0) link << QStringLiteral("mtu") << QString::number(cfg.mtu);
    link << QStringLiteral("up");
    if (const ProgramResult r = IpTool::run(link); !r.ok()) {
        *error = QStringLiteral("cannot bring the interface up: ") + ipError(r);
        return false;
    }

    // Record the pins first so that a cleanup after a crash can remove them.
    for (const QStringList& pin : pins) pinned_.append(QJsonArray::fromStringList(pin));
    // The state is the same as before; the file is written again for its list of pins.
    writeState(QStringLiteral("START_PENDING"));
    for (const QStringList& pin : pins) {
        // "replace" also succeeds when such a route is already there, where "add" would fail.
        const ProgramResult r = IpTool::run(QStringList{QStringLiteral("route"), QStringLiteral("replace")} + pin);
        if (!r.ok()) {
            *error = QStringLiteral("cannot keep the route to %1 outside the tunnel: %2").arg(pin.first(), ipError(r));
            return false;
        }
        logLine(QStringLiteral("kept %1 outside the tunnel").arg(pin.join(QLatin1Char(' '))));
    }

    QList<IpNetwork> connected;
    for (const IpNetwork& a : cfg.addresses) connected << a.masked();
    for (const IpNetwork& net : cfg.allowedIps) {
        for (const IpNetwork& route : routesFor(net)) {
            bool isConnected = false;
            for (const IpNetwork& c : connected)
                isConnected = isConnected || (c.prefix == route.prefix && c.address == route.address);
            if (isConnected) continue;
            const ProgramResult r = IpTool::run(
                {QStringLiteral("route"), QStringLiteral("replace"), route.text(), QStringLiteral("dev"), name_});
            if (!r.ok()) {
                *error = QStringLiteral("cannot add the route %1: %2").arg(route.text(), ipError(r));
                return false;
            }
        }
    }

    // The configuration's servers keep their place at the front; those of the request follow
    // without duplicates.
    QList<QHostAddress> dns = cfg.dns;
    for (const QHostAddress& d : request_.dnsServers)
        if (!dns.contains(d)) dns << d;
    if (!dns.isEmpty()) {
        // A tunnel without its DNS resolves the network's names nowhere: that fails the connect.
        const LinkDns::Method method = LinkDns::available();
        QString dnsError;
        if (!LinkDns::set(method, ifindex_, name_, dns, request_.splitDomains, &dnsError)) {
            *error = QStringLiteral("cannot set the tunnel's DNS: ") + dnsError;
            return false;
        }
        // Noted only after success, and then written to the state file: teardown() reverts the
        // method named here, and `none` means there is nothing to revert.
        dnsMethod_ = method;
        writeState(QStringLiteral("START_PENDING"));
        logLine(QStringLiteral("DNS set through %1").arg(LinkDns::name(method)));
        if (method == LinkDns::Method::resolvconf && !request_.splitDomains.isEmpty())
            logLine(QStringLiteral("resolvconf keeps no split domains: the tunnel's servers answer every name"));
    }
    return true;
}

void TunnelService::fail(const QString& reason) {
    if (stopping_) return;
    // Kept for clients that connect later, for the final "disconnected" event and for the exit
    // code.
    lastError_ = reason;
    setStage(QStringLiteral("invalid"), reason);
    // Must precede teardown(): ending wireguard-go there fires its finished handler, which would
    // otherwise report a second failure.
    stopping_ = true;
    teardown();
}

void TunnelService::abandon() {
    if (started_ || stopping_) return;
    // The client that launched us went away or gave up before it asked for the tunnel: nobody
    // would watch it or take it down again.
    logLine(QStringLiteral("no client asked for the tunnel"));
    // No error is recorded, so the service ends with exit code 0.
    stopping_ = true;
    teardown();
}

// Shared by the "stop" command and the signal handler; a second request during a stop does
// nothing.
void TunnelService::requestStop(const QString& reason) {
    if (stopping_) return;
    logLine(QStringLiteral("stopping: ") + reason);
    stopping_ = true;
    setStage(QStringLiteral("disconnecting"));
    teardown();
}

// Expects the caller to have set stopping_. It may run after any step of the bring-up, so each
// part first looks at whether there is something to undo.
void TunnelService::teardown() {
    startGrace_.stop();
    health_.stop();
    writeState(QStringLiteral("STOP_PENDING"));
    // DNS is reverted while the link still exists, since both ways of setting it are tied to that
    // link. The exchange leaves `none` behind, so it is not reverted twice.
    LinkDns::revert(std::exchange(dnsMethod_, LinkDns::Method::none), ifindex_, name_);
    if (wireguard_ && wireguard_->state() != QProcess::NotRunning) {
        // wireguard-go gets 3 s to end by itself and remove its interface; after that it is
        // killed, which can leave the interface behind.
        wireguard_->terminate();
        if (!wireguard_->waitForFinished(3000)) {
            wireguard_->kill();
            wireguard_->waitForFinished(1000);
        }
    }
    // Removes an interface that outlived its process. The tunnel's own routes need no step here,
    // because the kernel drops them with the interface.
    if (started_ && IpTool::linkExists(name_))
        IpTool::run({QStringLiteral("link"), QStringLiteral("delete"), QStringLiteral("dev"), name_});
    // The pins lead through another device and would stay, so each is deleted with the arguments
    // it was added with. Results are ignored, so one failure does not keep the rest in place.
    for (const QJsonValue& v : std::as_const(pinned_)) {
        QStringList args{QStringLiteral("route"), QStringLiteral("delete")};
        for (const QJsonValue& a : v.toArray()) args << a.toString();
        IpTool::run(args);
    }
    pinned_ = {};
    // Kept before the client hears of the end, so that it finds the log when it asks.
    logLine(QStringLiteral("service %1 ended").arg(name_));
    keepLog();
    setStage(QStringLiteral("disconnected"), lastError_);
    // A recorded error gives exit code 1; a requested stop gives 0.
    finish(lastError_.isEmpty() ? 0 : 1);
}

void TunnelService::finish(int exitCode) {
    // The files that mark the service as running go before the clients are let go: a client that
    // sees its socket close and starts a new service at once must not find this one still there.
    if (server_) server_->close();
    QFile::remove(ServicePaths::socketFile(name_));
    QFile::remove(ServicePaths::stateFile(name_));
    if (!logKept_) logLine(QStringLiteral("service %1 ended").arg(name_));
    keepLog();
    // The lock file goes last of the service's files, after the socket and the state.
    QFile::remove(ServicePaths::lockFile(name_));
    for (const QPointer<LineChannel>& c : std::as_const(clients_)) {
        if (!c) continue;
        // The last events may still be queued; each client gets up to 500 ms to take them before
        // its connection closes.
        c->socket()->waitForBytesWritten(500);
        c->socket()->disconnectFromServer();
    }
    // The process's main connects this as a queued call, so the event loop ends only after the
    // handler that asked for the stop has returned.
    emit finished(exitCode);
}

// The log outlives the service, its last part only, owned by the client: what a failed bring-up
// wrote reaches the app's logs.
void TunnelService::keepLog() {
    // teardown() and finish() both call this; the first call does the work and the second returns
    // here.
    if (std::exchange(logKept_, true)) return;
    const QString log = ServicePaths::logFile(name_);
    QByteArray tail;
    QFile in(log);
    if (in.open(QIODevice::ReadOnly)) {
        // A longer log is read from kKeptLogBytes before its end, so the first kept line may be
        // cut.
        if (in.size() > kKeptLogBytes) in.seek(in.size() - kKeptLogBytes);
        tail = in.readAll();
        in.close();
    }
    // stderr still points at the removed file, so lines logged from now on, such as the
    // "disconnected" stage, are not in the kept copy.
    QFile::remove(log);
    const QByteArray kept = QFile::encodeName(ServicePaths::keptLogFile(name_));
    ::unlink(kept.constData());
    // The kept log of an earlier run is already gone here, so an empty log leaves none rather than
    // an old one.
    if (tail.isEmpty()) return;
    // O_EXCL and O_NOFOLLOW make the open fail if something has taken the name since the unlink, a
    // symbolic link included, so root writes only to a file it has just created.
    const int fd = ::open(kept.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = ::fchown(fd, clientUid_, static_cast<gid_t>(-1)) == 0;
    // write() may take only part of the data, so it continues at `done`. An error or a zero count
    // clears `ok`, and the partial file is removed below.
    for (qsizetype done = 0; ok && done < tail.size();) {
        const ssize_t n = ::write(fd, tail.constData() + done, static_cast<size_t>(tail.size() - done));
        ok = n > 0;
        done += ok ? n : 0;
    }
    ::close(fd);
    if (!ok) ::unlink(kept.constData());
}

// Reports the peer's health but does not stop the tunnel on a lost handshake. A tick without
// figures is skipped and changes nothing.
void TunnelService::onHealthTick() {
    const auto s = uapi_.stats();
    if (!s) return;
    const qint64 now = nowMs();
    const bool never = s->lastHandshakeSec == 0;
    // Handshake times are in seconds and the clock is in milliseconds: a handshake at second 1000,
    // seen at 1010500 ms, is 10500 ms old.
    const qint64 ageMs = never ? -1 : now - s->lastHandshakeSec * 1000;
    QString problem;
    if (never && now - connectedAtMs_ >= kHandshakeDeadlineMs) problem = QStringLiteral("no handshake with the peer");
    else if (!never && ageMs > kHandshakeExpiryMs) problem = QStringLiteral("the handshake with the peer expired");
    // A problem gives 0 and a recent handshake gives 1. Before the first handshake and its
    // deadline the old value stays, so the wait is not reported as either.
    const int healthy = problem.isEmpty() ? (never ? healthy_ : 1) : 0;
    // Clients hear of changes alone, not of each one-second tick.
    if (healthy == healthy_) return;
    healthy_ = healthy;
    if (healthy < 0) return;
    logLine(healthy ? QStringLiteral("peer answers") : QStringLiteral("unhealthy: ") + problem);
    QJsonObject m{{QStringLiteral("event"), QStringLiteral("health")}, {QStringLiteral("healthy"), healthy == 1}};
    if (!problem.isEmpty()) m[QLatin1String("reason")] = problem;
    broadcast(m);
}

// Also called when just the pins or the DNS method changed, because the file is what a later
// cleanup goes by.
void TunnelService::writeState(const QString& state) {
    QJsonObject o{{QStringLiteral("pid"), static_cast<qint64>(::getpid())},
                  {QStringLiteral("state"), state},
                  {QStringLiteral("interface"), name_},
                  {QStringLiteral("pinned"), pinned_},
                  {QStringLiteral("dns"), LinkDns::name(dnsMethod_)}};
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees the old
    // content or the new, not a part. If a step fails, the earlier file stays.
    QSaveFile f(ServicePaths::stateFile(name_));
    if (!f.open(QIODevice::WriteOnly)) return;
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Flushed before commit: a failed flush would otherwise commit a short file.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.cancelWriting();
        return;
    }
    // Readable by all, so that a user who is not root can query the service; writing stays with
    // the owner.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::ReadOther);
    f.commit();
}

}  // namespace tunnel
