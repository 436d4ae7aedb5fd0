#pragma once

#include "../../wg_config.h"

#include <QJsonArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tunnel {

struct ProgramResult {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return started && exitCode == 0; }
};

// Programs are looked up in the system folders only, never through PATH.
QString findSystemProgram(const QString& name);

// What runs the tunnel service as root for a user who is not: pkexec, or the program named by
// DORO_TUNNEL_ELEVATOR (an absolute path; tests put a stand-in there). Empty when there is none.
QString elevationProgram();
// The environment an elevation prompt needs (the display and session bus), and a fixed PATH.
QProcessEnvironment elevationEnvironment();

// Runs a program with an argument list (no shell) and a minimal environment, writes `input` to its
// standard input, and waits for it.
ProgramResult runProgram(const QString& program, const QStringList& args, int timeoutMs = 10000,
                         const QByteArray& input = {});

// iproute2, by argument list.
class IpTool {
public:
    static ProgramResult run(const QStringList& args);
    static bool linkExists(const QString& name);

    // The route a host takes now, as "via <gw> dev <dev>" arguments; nothing for local or
    // unreachable hosts.
    static std::optional<QStringList> currentPath(const QHostAddress& host);
};

// DNS for one link through systemd-resolved, when it runs.
class ResolvedDns {
public:
    static bool present();
    static bool setLinkDns(int ifindex, const QList<QHostAddress>& servers, const QStringList& routingDomains,
                           QString* error);
    static void revertLink(int ifindex);
    // The busctl arguments of the two calls.
    static QStringList dnsArguments(int ifindex, const QList<QHostAddress>& servers);
    static QStringList domainArguments(int ifindex, const QStringList& routingDomains);
};

// The tunnel's DNS the way this machine offers it: systemd-resolved (the link's own servers and
// routing domains), else resolvconf (a record named after the link, servers only), else none.
class LinkDns {
public:
    enum class Method { none, resolved, resolvconf };
    static Method available();
    static QString name(Method m);
    static std::optional<Method> fromName(const QString& name);
    static bool set(Method m, int ifindex, const QString& link, const QList<QHostAddress>& servers,
                    const QStringList& routingDomains, QString* error);
    static void revert(Method m, int ifindex, const QString& link);
    // What resolvconf reads for the link: one "nameserver" line per server.
    static QByteArray resolvconfRecord(const QList<QHostAddress>& servers);
};

}  // namespace tunnel
