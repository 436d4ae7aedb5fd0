// doro-tunnel-sc: query, stop, kill and delete of a tunnel service, answering with the output
// and exit codes of the Windows service control and taskkill commands:
//   doro-tunnel-sc queryex <name> | stop <name> | delete <name> | taskkill /PID <pid> /F [<name>]
#include "../net_tools.h"
#include "../service_control.h"

#include "../../../wg_config.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include <cstdio>

using tunnel::TunnelServiceControl;

namespace {

// Written with fputs, not printf, so a percent sign in the text stays plain text.
void print(const QString& text) { std::fputs(text.toLocal8Bit().constData(), stdout); }

// main returns the same numbers the messages show. Linux passes a parent the low eight bits of an
// exit status, so 1060 arrives there as 36 and 1062 as 38; the full number is in the printed text.
constexpr int kNotInstalled = 1060;
constexpr int kNotActive = 1062;

// `op` is the name of the failed call as it stands in the first line; a query gives a longer one
// than stop and delete do.
int notInstalled(const char* op) {
    print(QStringLiteral("[SC] %1 FAILED 1060:\n\nThe specified service does not exist as an installed service.\n\n")
              .arg(QLatin1String(op)));
    return kNotInstalled;
}

void printStatus(const QString& name, const TunnelServiceControl::Status& s, bool withPid) {
    // The enum's numeric value is printed as it is, so the numbers of TunnelServiceControl::State
    // are part of the output format.
    const int code = static_cast<int>(s.state);
    QString text = QStringLiteral("\nSERVICE_NAME: %1 \n").arg(name);
    text += QStringLiteral("        TYPE               : 10  WIN32_OWN_PROCESS  \n");
    text += QStringLiteral("        STATE              : %1  %2 \n")
                .arg(code)
                .arg(TunnelServiceControl::stateName(s.state));
    text += QStringLiteral("        WIN32_EXIT_CODE    : 0  (0x0)\n");
    text += QStringLiteral("        SERVICE_EXIT_CODE  : 0  (0x0)\n");
    text += QStringLiteral("        CHECKPOINT         : 0x0\n");
    text += QStringLiteral("        WAIT_HINT          : 0x0\n");
    // PID and FLAGS belong to queryex; plain query and stop leave them out.
    if (withPid) text += QStringLiteral("        PID                : %1\n").arg(s.pid);
    if (withPid) text += QStringLiteral("        FLAGS              : \n");
    print(text);
}

int accessDenied() {
    print(QStringLiteral("[SC] OpenService FAILED 5:\n\nAccess is denied.\n\n"));
    return 5;
}

// Stands for each failed removal that is not a refusal, whatever the cause: no elevator, a
// timeout, or a nonzero exit of the service program.
int deleteFailed() {
    print(QStringLiteral("[SC] DeleteService FAILED 1072:\n\nThe specified service has been marked for deletion.\n\n"));
    return 1072;
}

// A user cannot remove what a root service left (its files, routes and interface): the service
// program does it as root, reached through the same elevation as its start.
int removeElevated(const QString& name) {
    const QString elevator = tunnel::elevationProgram();
    // The service program is taken from this executable's own folder, which Qt knows only once
    // main has built the application object.
    const QString service = QCoreApplication::applicationDirPath() + QStringLiteral("/doro-tunnel-service");
    if (elevator.isEmpty()) return deleteFailed();
    QProcess p;
    p.setProcessEnvironment(tunnel::elevationEnvironment());
    // The child's errors pass through to our stderr, while its standard output stays in the pipe
    // and out of the answer printed here.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(elevator, {service, QStringLiteral("--name"), name, QStringLiteral("--cleanup")});
    // The cleanup run takes no request, so its standard input is closed at once.
    p.closeWriteChannel();
    // An elevation prompt may wait for the user.
    if (!p.waitForStarted(10000) || !p.waitForFinished(300000)) {
        // Reached on a failed start too. The short wait collects the killed child before `p` is
        // destroyed.
        p.kill();
        p.waitForFinished(1000);
        return deleteFailed();
    }
    // exitCode() has a meaning only after a normal exit; a crash becomes -1 and so ends as a
    // failed delete.
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // pkexec ends with 126 when the prompt is dismissed and 127 when authorization fails. The
    // service's own codes are 0, 2, 3 and 4, so the two sets do not clash.
    if (code == 126 || code == 127) return accessDenied();
    if (code != 0) return deleteFailed();
    print(QStringLiteral("[SC] DeleteService SUCCESS\n"));
    return 0;
}

int usage() {
    std::fputs(
        "usage: doro-tunnel-sc queryex|stop|delete <name>\n"
        "       doro-tunnel-sc taskkill /PID <pid> /F [<name>]\n",
        stderr);
    return 1639;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    // Taking the verb out leaves the operands starting at args[0]. Lower case makes QUERYEX and
    // queryex the same.
    const QString verb = args.takeFirst().toLower();

    // Handled before the check for a single name below, which its three or four operands would
    // fail.
    if (verb == QLatin1String("taskkill")) {
        // taskkill /PID <pid> /F [name]
        if (args.size() < 3 || args[0].compare(QLatin1String("/PID"), Qt::CaseInsensitive) != 0 ||
            args[2].compare(QLatin1String("/F"), Qt::CaseInsensitive) != 0)
            return usage();
        bool ok = false;
        const qint64 pid = args[1].toLongLong(&ok);
        // The default is the name the service program also uses when it gets no --name.
        const QString name = args.size() > 3 ? args[3] : QStringLiteral("doro_client");
        if (!ok || !tunnel::isValidInterfaceName(name)) return usage();
        const auto r = TunnelServiceControl(name).kill(static_cast<pid_t>(pid));
        if (r == TunnelServiceControl::Result::Ok) {
            print(QStringLiteral("SUCCESS: The process with PID %1 has been terminated.\n").arg(pid));
            return 0;
        }
        // Each result but Ok is told as "not found" with code 128, a refusal included.
        print(QStringLiteral("ERROR: The process \"%1\" not found.\n").arg(args[1]));
        return 128;
    }

    if (args.size() != 1 || !tunnel::isValidInterfaceName(args[0])) return usage();
    const QString name = args[0];
    const TunnelServiceControl control(name);

    if (verb == QLatin1String("queryex") || verb == QLatin1String("query")) {
        const auto s = control.query();
        if (!s.installed) return notInstalled("EnumQueryServicesStatus:OpenService");
        printStatus(name, s, verb == QLatin1String("queryex"));
        return 0;
    }
    if (verb == QLatin1String("stop")) {
        // Three results have their own answer; what remains besides Ok falls through to 1061.
        const auto r = control.stop();
        if (r == TunnelServiceControl::Result::NotInstalled) return notInstalled("OpenService");
        if (r == TunnelServiceControl::Result::Denied) return accessDenied();
        if (r == TunnelServiceControl::Result::NotRunning) {
            print(QStringLiteral("[SC] ControlService FAILED 1062:\n\nThe service has not been started.\n\n"));
            return kNotActive;
        }
        if (r != TunnelServiceControl::Result::Ok) {
            print(QStringLiteral(
                "[SC] ControlService FAILED 1061:\n\nThe service cannot accept control messages at this time.\n\n"));
            return 1061;
        }
        // Stop may return before the process is gone. While a pid is still there the state is
        // shown as StopPending, whatever the query said.
        auto s = control.query();
        if (s.pid > 0) s.state = TunnelServiceControl::State::StopPending;
        printStatus(name, s, false);
        return 0;
    }
    if (verb == QLatin1String("delete")) {
        const auto s = control.query();
        // Elevation is for one case: a caller who is not root, and an installed service with no
        // process. A running service, or a caller who is root, goes to control.remove() directly.
        if (::geteuid() != 0 && s.installed && s.pid <= 0) return removeElevated(name);
        const auto r = control.remove();
        if (r == TunnelServiceControl::Result::NotInstalled) return notInstalled("OpenService");
        if (r != TunnelServiceControl::Result::Ok) return deleteFailed();
        print(QStringLiteral("[SC] DeleteService SUCCESS\n"));
        return 0;
    }
    // An unknown verb gets here only with one valid name; otherwise the check above has already
    // answered.
    return usage();
}
