// doro-tunnel-service: the privileged process behind one tunnel. It reads its request on standard
// input, checks it, detaches, and reports on the pipe to its launcher once its socket is ready.
#include "tunnel_service.h"

#include "../service_control.h"
#include "../tunnel_ipc.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <net/if.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tunnel;

namespace {

enum Exit { kOk = 0, kUsage = 2, kInvalid = 2, kRunning = 3, kFailed = 4 };

void report(int fd, int code, const QString& message) {
    const QByteArray line = QByteArray::number(code) + ' ' + message.toUtf8() + '\n';
    if (::write(fd, line.constData(), static_cast<size_t>(line.size())) < 0) {}
}

QByteArray readAllStdin(bool* tooLong) {
    QByteArray data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, n);
        if (data.size() > 256 * 1024) {
            *tooLong = true;
            break;
        }
    }
    return data;
}

bool ensureRunDir() {
    const QByteArray dir = QFile::encodeName(ServicePaths::runDir());
    if (::mkdir(dir.constData(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0) return false;
    return ::chmod(dir.constData(), 0755) == 0;
}

int lockFd(const QByteArray& path, int extraFlags) {
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
    if (fd < 0) return -1;
    // A file left by an older instance may be readable by others: only root may open it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Held until the process ends: the lock is what marks the service as running. A lock held by a
// process that is not root is no service: that file is replaced by a new one.
int takeLock(const QString& name) {
    const QByteArray path = QFile::encodeName(ServicePaths::lockFile(name));
    int fd = lockFd(path, 0);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) == 0) return fd;
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    const bool rootHolds = ::fcntl(fd, F_GETLK, &holder) != 0 || holder.l_type == F_UNLCK ||
                           processUid(holder.l_pid) == std::optional<uid_t>(0);
    ::close(fd);
    if (rootHolds) return -2;
    if (::unlink(path.constData()) != 0) return -1;
    fd = lockFd(path, O_EXCL);
    if (fd < 0) return -1;
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
        ::close(fd);
        return -2;
    }
    return fd;
}

// The user whose socket this is: the user of the process that started us. pkexec runs us in its
// own process, so that is the program that asked for elevation; an environment variable is
// never taken for it. A PKEXEC_UID that disagrees refuses the start.
std::optional<uid_t> socketOwner(const char* pkexecUid) {
    const std::optional<uid_t> parent = processUid(::getppid());
    if (!parent || *parent == static_cast<uid_t>(-1)) return std::nullopt;
    if (pkexecUid) {
        bool ok = false;
        const uint v = QByteArray(pkexecUid).toUInt(&ok);
        if (!ok || static_cast<uid_t>(v) != *parent) return std::nullopt;
    }
    return parent;
}

// Nothing of the caller's environment reaches the service or the programs it runs.
void cleanEnvironment() {
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("LC_ALL", "C", 1);
}

void redirectOutput(const QString& name) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) {
        ::dup2(in, STDIN_FILENO);
        ::close(in);
    }
    const QByteArray log = QFile::encodeName(ServicePaths::logFile(name));
    const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::close(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* pk = std::getenv("PKEXEC_UID");
    const QByteArray pkexecUid = pk ? QByteArray(pk) : QByteArray();
    cleanEnvironment();
    QString name = QStringLiteral("doro_client");
    bool cleanup = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            name = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--cleanup") == 0) {
            cleanup = true;
        } else {
            std::fprintf(stderr,
                         "usage: doro-tunnel-service [--name <interface>] < request\n"
                         "       doro-tunnel-service [--name <interface>] --cleanup\n");
            return kUsage;
        }
    }
    if (!isValidInterfaceName(name)) {
        std::fprintf(stderr, "error: invalid service name\n");
        return kUsage;
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "error: the tunnel service must run as root\n");
        return kFailed;
    }
    const std::optional<uid_t> owner = socketOwner(pk ? pkexecUid.constData() : nullptr);
    if (!owner) {
        std::fprintf(stderr, "error: cannot establish the user who started the service\n");
        return kFailed;
    }
    const uid_t clientUid = *owner;
    if (cleanup) {
        // What a service of this name that is no longer running left behind (for a user who cannot
        // remove root's files and routes).
        QCoreApplication app(argc, argv);
        const TunnelServiceControl control(name);
        // The user asked because they found no running service: one that runs is not removed,
        // and that is no success.
        if (control.query().pid > 0) {
            std::fprintf(stderr, "error: the tunnel service %s is running\n", name.toUtf8().constData());
            return kRunning;
        }
        const TunnelServiceControl::Result r = control.remove();
        if (r == TunnelServiceControl::Result::Ok || r == TunnelServiceControl::Result::NotInstalled) return kOk;
        std::fprintf(stderr, "error: cannot remove what the tunnel service %s left\n", name.toUtf8().constData());
        return kFailed;
    }

    bool tooLong = false;
    const QByteArray input = readAllStdin(&tooLong);
    if (tooLong) {
        std::fprintf(stderr, "error: the request is too long\n");
        return kInvalid;
    }
    QString error;
    auto request = ServiceRequest::decode(input, &error);
    if (!request) {
        std::fprintf(stderr, "error: %s\n", error.toUtf8().constData());
        return kInvalid;
    }

    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) return kFailed;
    const pid_t child = ::fork();
    if (child < 0) return kFailed;
    if (child > 0) {
        ::close(pipeFd[1]);
        QByteArray answer;
        char buf[512];
        ssize_t n;
        while ((n = ::read(pipeFd[0], buf, sizeof(buf))) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            answer.append(buf, n);
        }
        const qsizetype space = answer.indexOf(' ');
        const int code = space > 0 ? answer.left(space).toInt() : kFailed;
        const QByteArray message = space > 0 ? answer.mid(space + 1).trimmed() : QByteArray("the service ended early");
        if (code != kOk) std::fprintf(stderr, "error: %s\n", message.constData());
        return code;
    }

    ::close(pipeFd[0]);
    ::setsid();
    if (!ensureRunDir()) {
        report(pipeFd[1], kFailed, QStringLiteral("cannot prepare ") + ServicePaths::runDir());
        return kFailed;
    }
    const int lock = takeLock(name);
    if (lock < 0) {
        report(pipeFd[1], lock == -2 ? kRunning : kFailed,
               lock == -2 ? QStringLiteral("the tunnel service %1 is already running").arg(name)
                          : QStringLiteral("cannot create the service lock"));
        return kFailed;
    }
    if (::if_nametoindex(QFile::encodeName(name).constData()) != 0) {
        report(pipeFd[1], kRunning, QStringLiteral("an interface named %1 already exists").arg(name));
        QFile::remove(ServicePaths::lockFile(name));
        return kFailed;
    }
    // An earlier instance that was killed left its routes outside the tunnel.
    TunnelServiceControl(name).removeStaleRoutes();

    // Signals arrive through a descriptor on the event loop; blocked before any thread exists.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int sigFd = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    redirectOutput(name);
    QCoreApplication app(argc, argv);
    TunnelService service(name, clientUid, std::move(*request));
    if (!service.listen(&error)) {
        report(pipeFd[1], kFailed, error);
        QFile::remove(ServicePaths::lockFile(name));
        return kFailed;
    }
    QSocketNotifier notifier(sigFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &service, [&service, sigFd] {
        signalfd_siginfo info{};
        while (::read(sigFd, &info, sizeof(info)) == sizeof(info)) {}
        service.requestStop(QStringLiteral("signal"));
    });
    QObject::connect(
        &service, &TunnelService::finished, &app, [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    report(pipeFd[1], kOk, QStringLiteral("ready"));
    ::close(pipeFd[1]);
    service.begin();
    return app.exec();
}
