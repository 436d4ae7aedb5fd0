/*
 * Works out from the files under the run directory whether a named service exists and runs, and
 * acts on the answer. stop(), kill() and remove() each take a fresh query() first, so they never
 * rely on an earlier status. The lock holder decides whether the service runs; the state file only
 * refines that and lists what is left to undo.
 */
#include "service_control.h"

#include "net_tools.h"
#include "tunnel_ipc.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <unistd.h>
#include <csignal>

namespace tunnel {

namespace {
QJsonObject readState(const QString& name) {
    QFile f(ServicePaths::stateFile(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.read(64 * 1024)).object();
}
}  // namespace

TunnelServiceControl::TunnelServiceControl(QString name) : name_(std::move(name)) {}

QString TunnelServiceControl::stateName(State s) {
    switch (s) {
        case State::Stopped:
            return QStringLiteral("STOPPED");
        case State::StartPending:
            return QStringLiteral("START_PENDING");
        case State::StopPending:
            return QStringLiteral("STOP_PENDING");
        case State::Running:
            return QStringLiteral("RUNNING");
    }
    return QStringLiteral("STOPPED");
}

TunnelServiceControl::Status TunnelServiceControl::query() const {
    Status s;
    // The name becomes part of file paths, so it is checked before the first path is built. A bad
    // name reads as not installed.
    if (!isValidInterfaceName(name_)) return s;
    s.installed = QFileInfo::exists(ServicePaths::lockFile(name_)) ||
                  QFileInfo::exists(ServicePaths::stateFile(name_)) || QFileInfo::exists(ServicePaths::logFile(name_));
    if (!s.installed) return s;
    const HolderLookup holder = findLockHolder(name_);
    s.denied = holder.denied;
    if (!holder.pid) return s;
    s.pid = *holder.pid;
    // Looked at only once a live pid is known, so the state file of a killed service cannot make
    // it look running. A missing or unknown state counts as Running.
    const QString state = readState(name_).value(QLatin1String("state")).toString();
    if (state == QLatin1String("START_PENDING")) s.state = State::StartPending;
    else if (state == QLatin1String("STOP_PENDING")) s.state = State::StopPending;
    else s.state = State::Running;
    return s;
}

TunnelServiceControl::Result TunnelServiceControl::stop() const {
    const Status s = query();
    if (!s.installed) return Result::NotInstalled;
    if (s.denied) return Result::Denied;
    if (s.pid <= 0) return Result::NotRunning;
    if (s.state == State::StopPending) return Result::Ok;
    QLocalSocket socket;
    socket.connectToServer(ServicePaths::socketFile(name_));
    if (socket.waitForConnected(1000)) {
        const auto cred = peerCredentials(static_cast<int>(socket.socketDescriptor()));
        // The peer must be root and the very process that holds the lock; otherwise nothing is
        // sent and SIGTERM goes to the lock holder instead.
        if (cred && cred->uid == 0 && cred->pid == s.pid) {
            socket.write("{\"cmd\":\"stop\",\"id\":1}\n");
            socket.flush();
            // The arrival of a reply is enough; its content is not read. Connecting and waiting
            // block for up to three seconds together.
            if (socket.waitForReadyRead(2000)) return Result::Ok;
        }
    }
    return ::kill(s.pid, SIGTERM) == 0 ? Result::Ok : Result::Failed;
}

TunnelServiceControl::Result TunnelServiceControl::kill(pid_t pid) const {
    const Status s = query();
    // Without the first test, pid 0 would match a stopped service, whose s.pid is 0, and kill(0,
    // ...) signals the caller's whole process group.
    if (pid <= 0 || s.pid != pid) return Result::NotService;
    return ::kill(pid, SIGKILL) == 0 ? Result::Ok : Result::Failed;
}

TunnelServiceControl::Result TunnelServiceControl::remove() const {
    const Status s = query();
    if (!s.installed) return Result::NotInstalled;
    if (s.pid > 0) return Result::Ok;
    bool clean = true;
    removeStaleRoutes();
    if (LinkDns::fromName(readState(name_).value(QLatin1String("dns")).toString()) == LinkDns::Method::resolvconf)
        LinkDns::revert(LinkDns::Method::resolvconf, 0, name_);
    if (IpTool::linkExists(name_) &&
        !IpTool::run({QStringLiteral("link"), QStringLiteral("delete"), QStringLiteral("dev"), name_}).ok())
        clean = false;
    // The files go last because the route and DNS steps above read the state file. A failed
    // removal does not end the loop, so the rest still goes.
    for (const QString& f : {ServicePaths::socketFile(name_), ServicePaths::stateFile(name_),
                             ServicePaths::logFile(name_), ServicePaths::lockFile(name_)})
        if (QFileInfo::exists(f) && !QFile::remove(f)) clean = false;
    return clean ? Result::Ok : Result::Failed;
}

void TunnelServiceControl::removeStaleRoutes() const {
    for (const QJsonValue& v : readState(name_).value(QLatin1String("pinned")).toArray()) {
        QStringList args{QStringLiteral("route"), QStringLiteral("delete")};
        for (const QJsonValue& a : v.toArray()) args << a.toString();
        // An entry needs three words or more, the first a network: three words plus "route delete"
        // make the five counted here.
        if (args.size() < 5 || !parseIpNetwork(args[2])) continue;
        IpTool::run(args);
    }
}

}  // namespace tunnel
