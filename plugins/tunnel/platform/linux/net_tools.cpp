/*
 * Wraps the system programs that inspect routes and set a link's name servers. Programs are looked
 * up in fixed directories and run by runProgram(), which blocks the calling thread until they end
 * or time out. IpTool reads the output of ip, ResolvedDns builds busctl calls to systemd-resolved,
 * and LinkDns chooses between that and resolvconf. The Method given to LinkDns::set() should be
 * passed to revert() as well, since each method undoes only its own settings.
 */
#include "net_tools.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/socket.h>
#include <csignal>

namespace tunnel {

// The first match in the order of dirs wins, and the PATH of the process is not consulted. The
// result is an absolute path, or empty if there is none, which runProgram() answers by starting
// nothing.
QString findSystemProgram(const QString& name) {
    static const char* const dirs[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    for (const char* dir : dirs) {
        const QString path = QLatin1String(dir) + QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return path;
    }
    return {};
}

QString elevationProgram() {
    const QString stand = qEnvironmentVariable("DORO_TUNNEL_ELEVATOR");
    if (!stand.isEmpty()) {
        const QFileInfo info(stand);
        // An override that is set but is relative, missing or not executable gives an empty
        // string; there is no fall back to pkexec.
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? stand : QString();
    }
    return findSystemProgram(QStringLiteral("pkexec"));
}

QProcessEnvironment elevationEnvironment() {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
    // The new environment starts empty and takes over only these variables, through which a child
    // finds the user's display and session bus. One that is not set here stays absent instead of
    // becoming an empty string.
    for (const char* key : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
        if (mine.contains(QLatin1String(key))) env.insert(QLatin1String(key), mine.value(QLatin1String(key)));
    return env;
}

// timeoutMs applies to the start and to the run separately, and a killed program gets one more
// second to go. With 10000 a call can therefore block for about 21 seconds. After a timeout,
// started is true but no output is read.
ProgramResult runProgram(const QString& program, const QStringList& args, int timeoutMs, const QByteArray& input) {
    ProgramResult r;
    if (program.isEmpty()) return r;
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    // The C locale keeps the programs' messages untranslated, whatever the user's language.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    // This runs in the child between fork and exec. A blocked signal mask survives exec, so
    // without this the program would inherit signals blocked here and might not react to SIGTERM.
    // Only async-signal-safe calls may be added to it.
    p.setChildProcessModifier([] {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
    });
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) return r;
    r.started = true;
    if (!input.isEmpty()) p.write(input);
    // Closing the channel gives the program end of file once the input is written. A program that
    // reads standard input to its end would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    // The exit code has no meaning after a crash or a fatal signal, so -1 stands for both.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

ProgramResult IpTool::run(const QStringList& args) {
    // Looked up once per process, and an empty result is kept as well.
    static const QString ip = findSystemProgram(QStringLiteral("ip"));
    return runProgram(ip, args);
}

bool IpTool::linkExists(const QString& name) {
    return run({QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("dev"), name}).ok();
}

// Returns the present route to host as words for an ip route command. A route through gateway G on
// eth0 gives "via G dev eth0", and one without a gateway gives "dev eth0".
std::optional<QStringList> IpTool::currentPath(const QHostAddress& host) {
    const ProgramResult r =
        run({QStringLiteral("-j"), QStringLiteral("route"), QStringLiteral("get"), host.toString()});
    if (!r.ok()) return std::nullopt;
    const QJsonArray routes = QJsonDocument::fromJson(r.out).array();
    if (routes.isEmpty()) return std::nullopt;
    const QJsonObject route = routes.first().toObject();
    const QString dev = route.value(QLatin1String("dev")).toString();
    // A route over "lo" means that host is an address of this machine, so there is no outside path
    // to report.
    if (dev.isEmpty() || dev == QLatin1String("lo") || !isValidInterfaceName(dev)) return std::nullopt;
    QStringList path;
    const auto gateway = parseIpAddress(route.value(QLatin1String("gateway")).toString());
    if (gateway) path << QStringLiteral("via") << gateway->toString();
    path << QStringLiteral("dev") << dev;
    return path;
}

// Both are needed: the directory shows that systemd-resolved has been set up, and busctl is the
// means of calling it.
bool ResolvedDns::present() {
    return QFileInfo(QStringLiteral("/run/systemd/resolve")).isDir() &&
           !findSystemProgram(QStringLiteral("busctl")).isEmpty();
}

namespace {
// The order is the one busctl call expects: service, object, interface, method, signature. The
// callers append the values, which must match the signature one by one.
QStringList resolvedCall(const QString& method, const QString& signature) {
    return {QStringLiteral("call"),
            QStringLiteral("org.freedesktop.resolve1"),
            QStringLiteral("/org/freedesktop/resolve1"),
            QStringLiteral("org.freedesktop.resolve1.Manager"),
            method,
            signature};
}
}  // namespace

QStringList ResolvedDns::dnsArguments(int ifindex, const QList<QHostAddress>& servers) {
    QStringList dns = resolvedCall(QStringLiteral("SetLinkDNS"), QStringLiteral("ia(iay)"));
    // An array is passed as its length followed by its elements, and a byte array inside it
    // likewise. For interface 7 and one IPv4 server the values are 7, 1, 2 (AF_INET), 4 and then
    // the four address bytes.
    dns << QString::number(ifindex) << QString::number(servers.size());
    for (const QHostAddress& s : servers) {
        if (s.protocol() == QHostAddress::IPv4Protocol) {
            const quint32 v = s.toIPv4Address();
            dns << QString::number(AF_INET) << QStringLiteral("4");
            // The highest byte goes first, as in network order: 0x01020304 becomes 1 2 3 4.
            for (int shift = 24; shift >= 0; shift -= 8) dns << QString::number((v >> shift) & 0xff);
        } else {
            const Q_IPV6ADDR v = s.toIPv6Address();
            dns << QString::number(AF_INET6) << QStringLiteral("16");
            for (int i = 0; i < 16; ++i) dns << QString::number(v[i]);
        }
    }
    return dns;
}

QStringList ResolvedDns::domainArguments(int ifindex, const QStringList& routingDomains) {
    // Without split domains the link takes every query ("~.").
    QStringList domains = resolvedCall(QStringLiteral("SetLinkDomains"), QStringLiteral("ia(sb)"));
    const QStringList list = routingDomains.isEmpty() ? QStringList{QStringLiteral(".")} : routingDomains;
    domains << QString::number(ifindex) << QString::number(list.size());
    // "true" marks the domain as routing-only: it selects which queries go to this link and is not
    // used as a search suffix. Two domains on interface 7 give 7, 2, first, true, second, true.
    for (const QString& d : list) domains << d << QStringLiteral("true");
    return domains;
}

bool ResolvedDns::setLinkDns(int ifindex, const QList<QHostAddress>& servers, const QStringList& routingDomains,
                             QString* error) {
    const QString busctl = findSystemProgram(QStringLiteral("busctl"));
    // The calls run in this order and the first failure ends the loop. If the domains are refused,
    // the servers are already set; revertLink() takes back both.
    for (const QStringList& args : {dnsArguments(ifindex, servers), domainArguments(ifindex, routingDomains)}) {
        const ProgramResult r = runProgram(busctl, args);
        if (!r.ok()) {
            if (error) *error = QString::fromUtf8(r.err).trimmed();
            return false;
        }
    }
    return true;
}

void ResolvedDns::revertLink(int ifindex) {
    QStringList args = resolvedCall(QStringLiteral("RevertLink"), QStringLiteral("i"));
    args << QString::number(ifindex);
    runProgram(findSystemProgram(QStringLiteral("busctl")), args);
}

// systemd-resolved is preferred when both are there, as it is the one that can apply routing
// domains.
LinkDns::Method LinkDns::available() {
    if (ResolvedDns::present()) return Method::resolved;
    if (!findSystemProgram(QStringLiteral("resolvconf")).isEmpty()) return Method::resolvconf;
    return Method::none;
}

QString LinkDns::name(Method m) {
    switch (m) {
        case Method::resolved:
            return QStringLiteral("resolved");
        case Method::resolvconf:
            return QStringLiteral("resolvconf");
        case Method::none:
            break;
    }
    // Reached for Method::none and for a value outside the enumeration. The switch has no default,
    // so compilers can warn when a new method is not handled.
    return QStringLiteral("none");
}

std::optional<LinkDns::Method> LinkDns::fromName(const QString& name) {
    // Inverts name() by comparing with each method's name, so a new method must be added to this
    // list too. "none" gives Method::none, while an unknown name gives nullopt.
    for (Method m : {Method::none, Method::resolved, Method::resolvconf})
        if (LinkDns::name(m) == name) return m;
    return std::nullopt;
}

QByteArray LinkDns::resolvconfRecord(const QList<QHostAddress>& servers) {
    QByteArray record;
    for (const QHostAddress& s : servers) record += "nameserver " + s.toString().toLatin1() + '\n';
    return record;
}

bool LinkDns::set(Method m, int ifindex, const QString& link, const QList<QHostAddress>& servers,
                  const QStringList& routingDomains, QString* error) {
    if (m == Method::resolved) return ResolvedDns::setLinkDns(ifindex, servers, routingDomains, error);
    if (m == Method::resolvconf) {
        // The record goes in on standard input and is filed under the link's name, which revert()
        // must be given again. routingDomains is not used here: a resolvconf record of this form
        // has only name servers.
        const ProgramResult r = runProgram(findSystemProgram(QStringLiteral("resolvconf")),
                                           {QStringLiteral("-a"), link}, 10000, resolvconfRecord(servers));
        if (r.ok()) return true;
        if (error) {
            // When the program wrote nothing to standard error the exit code is reported instead,
            // as in "resolvconf failed: exit code 1".
            const QString err = QString::fromUtf8(r.err).trimmed();
            *error = QStringLiteral("resolvconf failed: ") +
                     (err.isEmpty() ? QStringLiteral("exit code %1").arg(r.exitCode) : err);
        }
        return false;
    }
    if (error) *error = QStringLiteral("neither systemd-resolved nor resolvconf is available");
    return false;
}

// systemd-resolved identifies the link by ifindex and resolvconf by name, so each branch uses one
// of the two. Method::none does nothing, and failures are not reported.
void LinkDns::revert(Method m, int ifindex, const QString& link) {
    if (m == Method::resolved) ResolvedDns::revertLink(ifindex);
    else if (m == Method::resolvconf)
        runProgram(findSystemProgram(QStringLiteral("resolvconf")), {QStringLiteral("-d"), link, QStringLiteral("-f")});
}

}  // namespace tunnel
