/*
 * Builds a small two-host network out of kernel namespaces and drives programs, servers and
 * forwarders inside it. A static object isolates the whole test binary before main, and
 * available() reports whether that worked. Each NetnsRig then creates a client and a server
 * namespace joined by a veth pair, and the other methods reach them either through child processes
 * that call setns before exec or through threads that call it for themselves. Tearing down goes
 * the other way round: threads are joined first, then the peer is stopped, leftover processes are
 * killed and the namespaces are deleted.
 */
#include "netns_rig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

namespace netns {

namespace {

bool g_isolated = false;
// Why isolation failed, kept for available() because nothing can be reported before main. It
// stands above g_isolation, whose constructor writes it: objects in one source file are
// constructed in order of declaration.
std::string g_isolateError;

// Set in the waiting parent only, before the signal handlers are installed; in the child it stays
// 0.
pid_t g_child = 0;

void forwardSignal(int) {
    // Killing pid 1 of the pid namespace takes everything else in it along. kill is among the
    // calls allowed in a signal handler.
    if (g_child > 0) ::kill(g_child, SIGKILL);
}

// Runs before main (and before any thread): a root test binary moves into fresh mount, pid and
// network namespaces and runs the tests in a child that is pid 1 there, with its own /proc and
// /run. When that child ends, or this parent is stopped, the kernel ends every process left in
// the pid namespace, and the namespaces go with them.
void isolate() {
    // Returns without an error text, since available() tests the same two conditions and words
    // them itself.
    if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0) return;
    if (::unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET) != 0) {
        g_isolateError = std::string("cannot make namespaces: ") + std::strerror(errno);
        return;
    }
    // unshare(CLONE_NEWPID) leaves the caller in its old pid namespace; the next child is the
    // first process in the new one, hence the fork.
    const pid_t child = ::fork();
    if (child < 0) {
        g_isolateError = std::string("cannot fork: ") + std::strerror(errno);
        return;
    }
    // The parent never goes on to main. It waits and passes the result on: a child that exits with
    // 3 gives 3, one killed by signal 9 gives 128 + 9 = 137.
    if (child > 0) {
        g_child = child;
        struct sigaction sa {};
        sa.sa_handler = forwardSignal;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
        int status = 0;
        // A handled signal interrupts waitpid with EINTR; waiting again then collects the child
        // that forwardSignal has just killed.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Private propagation comes first, so that the two mounts after it do not spread to the host.
    // A new /proc is needed to show the new pid namespace, and the empty /run keeps the namespace
    // names, sockets and key files made later apart from the host's.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0) {
        g_isolateError = std::string("cannot mount the private /proc and /run: ") + std::strerror(errno);
        return;
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    g_isolated = true;
}

struct Isolation {
    Isolation() { isolate(); }
} g_isolation;

// stat follows the link, so /proc/PID/ns/net and /run/netns/NAME give the same inode when they
// refer to the same namespace. 0 stands for a path that could not be read.
ino_t nsInode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_ino;
}

QList<int> processesInNs(ino_t inode) {
    QList<int> pids;
    // Without this, a missing namespace would match each process whose own lookup fails, as both
    // would be 0, and tearDown would kill them.
    if (inode == 0) return pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool isPid = false;
        const int pid = e.toInt(&isPid);
        // The test process itself is left out, because tearDown kills what this list contains.
        if (!isPid || pid == ::getpid()) continue;
        if (nsInode(QStringLiteral("/proc/%1/ns/net").arg(pid)) != inode) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        // The state letter follows the command name, which is in parentheses and may contain some
        // itself, so the last one counts. In "7 (sh) Z 1" it is at index 5 and the state at 7.
        const qsizetype close = s.lastIndexOf(')');
        if (close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z') continue;  // already dead
        pids << pid;
    }
    return pids;
}

std::atomic<int> g_counter{0};

// Runs `argv` inside the network namespace at `nsPath` with fork and exec, output dropped; its
// exit code, -1 when it could not run. Needs no event loop, so any thread may call it.
int spawnIn(const QString& nsPath, const QString& prog, const QStringList& args) {
    // All strings and pointers are prepared before the fork. In a process with several threads the
    // child may use only async-signal-safe calls until exec, which rules out allocating memory.
    const std::string ns = QFile::encodeName(nsPath).toStdString();
    std::vector<std::string> argv{QFile::encodeName(prog).toStdString()};
    for (const QString& a : args) argv.push_back(a.toStdString());
    std::vector<char*> ptrs;
    // Pointers are taken once argv is complete, since a growing vector would move the strings and
    // leave them dangling.
    for (std::string& a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    // The child reports its own failures as exit codes, 126 for the namespace and 127 for exec,
    // and spawnIn returns them like a program's own.
    if (pid == 0) {
        const int fd = ::open(ns.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(ptrs[0], ptrs.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Copies bytes from `from` to `to` until either side ends, then half-closes `to`.
void pump(int from, int to) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(from, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ssize_t done = 0;
        // send may take only part of the buffer, so the rest is offered again from where it
        // stopped.
        while (done < n) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the test binary.
            const ssize_t w = ::send(to, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ::shutdown(from, SHUT_RD);
                return;
            }
            done += w;
        }
    }
    ::shutdown(to, SHUT_WR);
}

}  // namespace

// One forwarded connection: its two sockets and a pump for each direction. Both pumps use both
// sockets, so stopForwarding closes them only after joining the two threads.
struct NetnsRig::Forwarded {
    int accepted = -1;
    int outgoing = -1;
    std::thread up;
    std::thread down;
};

QString program(const QString& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const QString path = QLatin1String(dir) + QLatin1Char('/') + name;
        if (QFileInfo(path).isExecutable()) return path;
    }
    // When no directory has it, the bare name is returned and QProcess searches PATH.
    return name;
}

// Writes to `why` only when it returns false. The first two tests repeat isolate()'s conditions,
// so the third is reached only when isolation was attempted or should have been.
bool available(QString* why) {
    if (::geteuid() != 0) {
        *why = QStringLiteral("network namespace tests need root");
        return false;
    }
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
        *why = QStringLiteral("network namespace tests need /dev/net/tun");
        return false;
    }
    if (!g_isolated) {
        *why = QString::fromStdString(g_isolateError.empty() ? "the test binary is not isolated" : g_isolateError);
        return false;
    }
    return true;
}

KeyPair makeKeyPair() {
    KeyPair k;
    QProcess gen;
    gen.start(program(QStringLiteral("wg")), {QStringLiteral("genkey")});
    gen.waitForFinished(5000);
    k.privateKey = QString::fromLatin1(gen.readAllStandardOutput()).trimmed();
    QProcess pub;
    pub.start(program(QStringLiteral("wg")), {QStringLiteral("pubkey")});
    pub.write(k.privateKey.toLatin1() + '\n');
    // `wg pubkey` reads until end of input, so the channel has to be closed before waiting.
    pub.closeWriteChannel();
    pub.waitForFinished(5000);
    k.publicKey = QString::fromLatin1(pub.readAllStandardOutput()).trimmed();
    return k;
}

// A failed setup is cleaned up at once and leaves its reason in error_; the destructor's second
// tearDown then finds nothing to stop.
NetnsRig::NetnsRig() {
    const int n = g_counter.fetch_add(1);
    // Keeps the third octet between 1 and 250: rig 0 gets 1, rig 249 gets 250 and rig 250 gets 1
    // again. Reuse does not clash, as each rig has its own namespaces.
    subnet_ = n % 250 + 1;
    // The counter followed by three hex digits: n = 7 and a random 0x2a give "702a". It has to
    // stay short because it also ends up in interface names, which Linux limits to 15 characters.
    id_ = QStringLiteral("%1%2").arg(n).arg(QRandomGenerator::global()->bounded(0x1000), 3, 16, QLatin1Char('0'));
    clientNs_ = QStringLiteral("doro-c-") + id_;
    serverNs_ = QStringLiteral("doro-s-") + id_;
    if (!setUp()) tearDown();
}

NetnsRig::~NetnsRig() { tearDown(); }

QString NetnsRig::clientVethIp() const { return QStringLiteral("10.201.%1.1").arg(subnet_); }
QString NetnsRig::serverVethIp() const { return QStringLiteral("10.201.%1.2").arg(subnet_); }
// Lies outside the veth's /24, so the client reaches it through the default route that setUp adds
// last.
QString NetnsRig::endpointIp() const { return QStringLiteral("10.202.%1.1").arg(subnet_); }

Run NetnsRig::runIn(const QString& ns, const QString& prog, const QStringList& args, int timeoutMs) const {
    Run r;
    // Opened before the start, so a missing namespace is reported here and not as a failed child.
    // The descriptor stays open until the child has been started.
    const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.err = "no such namespace";
        return r;
    }
    QProcess p;
    // Runs in the child between fork and exec, so only the program changes namespace and the
    // calling thread stays where it is.
    p.setChildProcessModifier([fd] {
        if (::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
    });
    p.start(prog, args);
    // The limit applies to starting and to finishing separately. A program that cannot be started
    // takes the same failure path as one that runs too long.
    const bool done = p.waitForStarted(timeoutMs) && p.waitForFinished(timeoutMs);
    ::close(fd);
    if (!done) {
        p.kill();
        p.waitForFinished(1000);
        r.err = "timed out";
        return r;
    }
    // A crash is reported as -1; 126 can also mean that the child failed to enter the namespace.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Run NetnsRig::runInClient(const QString& prog, const QStringList& args, int timeoutMs) const {
    return runIn(clientNs_, prog, args, timeoutMs);
}

Run NetnsRig::runInServer(const QString& prog, const QStringList& args, int timeoutMs) const {
    return runIn(serverNs_, prog, args, timeoutMs);
}

// Returns without waiting for the start, and the caller owns the process. The namespace is
// therefore opened in the child, from a path encoded beforehand, so no descriptor in the parent
// has to outlive this call.
std::unique_ptr<QProcess> NetnsRig::startInClient(const QString& prog, const QStringList& args) const {
    auto p = std::make_unique<QProcess>();
    const QString path = QStringLiteral("/run/netns/") + clientNs_;
    p->setChildProcessModifier([path = QFile::encodeName(path)] {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
    });
    p->start(prog, args);
    return p;
}

bool NetnsRig::setUp() {
    const QString ip = program(QStringLiteral("ip"));
    // Runs one ip command and, if it fails, stores its arguments and error output in error_.
    const auto step = [&](const QStringList& args) {
        QProcess p;
        p.start(ip, args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            error_ = QStringLiteral("ip %1: %2")
                         .arg(args.join(QLatin1Char(' ')), QString::fromUtf8(p.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    };
    const QString c = clientNs_, s = serverNs_, vc = clientVeth(), vs = serverVeth();
    // The chain stops at the first failing step, so error_ names that one. Order matters: the
    // namespaces come before the veth pair that spans them, the address mode is set before the
    // links go up, since that is when link-local addresses are made, and the default route comes
    // last because its gateway must be reachable through a link that is up.
    return step({QStringLiteral("netns"), QStringLiteral("add"), c}) &&
           step({QStringLiteral("netns"), QStringLiteral("add"), s}) &&
           step({QStringLiteral("-n"), c, QStringLiteral("link"), QStringLiteral("add"), vc, QStringLiteral("type"),
                 QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), vs, QStringLiteral("netns"),
                 s}) &&
           step({QStringLiteral("-n"), c, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                 QStringLiteral("up")}) &&
           step({QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                 QStringLiteral("up")}) &&
           step({QStringLiteral("-n"), c, QStringLiteral("address"), QStringLiteral("add"),
                 clientVethIp() + QStringLiteral("/24"), QStringLiteral("dev"), vc}) &&
           step({QStringLiteral("-n"), s, QStringLiteral("address"), QStringLiteral("add"),
                 serverVethIp() + QStringLiteral("/24"), QStringLiteral("dev"), vs}) &&
           step({QStringLiteral("-n"), s, QStringLiteral("address"), QStringLiteral("add"),
                 endpointIp() + QStringLiteral("/32"), QStringLiteral("dev"), QStringLiteral("lo")}) &&
           // No link-local addresses on the veth pair: they would appear late and blur before/after.
           step({QStringLiteral("-n"), c, QStringLiteral("link"), QStringLiteral("set"), vc,
                 QStringLiteral("addrgenmode"), QStringLiteral("none")}) &&
           step({QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("set"), vs,
                 QStringLiteral("addrgenmode"), QStringLiteral("none")}) &&
           step({QStringLiteral("-n"), c, QStringLiteral("link"), QStringLiteral("set"), vc, QStringLiteral("up")}) &&
           step({QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("set"), vs, QStringLiteral("up")}) &&
           step({QStringLiteral("-n"), c, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                 QStringLiteral("via"), serverVethIp(), QStringLiteral("dev"), vc});
}

// Starts the WireGuard daemon in the server namespace, waits for its control socket, then sets
// keys, address and link state from outside. The process stays in peer_ until tearDown stops it.
bool NetnsRig::startPeer(const QString& clientPublicKey, QString* error) {
    peerKeys_ = makeKeyPair();
    if (peerKeys_.publicKey.isEmpty()) {
        *error = QStringLiteral("wg genkey failed");
        return false;
    }
    const QString iface = QStringLiteral("wp") + id_;
    peer_ = std::make_unique<QProcess>();
    const int fd =
        ::open(QFile::encodeName(QStringLiteral("/run/netns/") + serverNs_).constData(), O_RDONLY | O_CLOEXEC);
    // The child inherits the descriptor and can use it although the parent closes its own copy
    // after the start.
    peer_->setChildProcessModifier([fd] {
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("error"));
    peer_->setProcessEnvironment(env);
    peer_->setStandardOutputFile(QProcess::nullDevice());
    peer_->setStandardErrorFile(QProcess::nullDevice());
    peer_->start(program(QStringLiteral("wireguard-go")), {QStringLiteral("-f"), iface});
    const bool started = peer_->waitForStarted(5000);
    if (fd >= 0) ::close(fd);
    if (!started) {
        *error = QStringLiteral("cannot start wireguard-go");
        return false;
    }
    QElapsedTimer t;
    t.start();
    // The daemon answers `wg` through this socket, so its appearance is the sign that configuring
    // can begin. A daemon that exits early ends the wait before the five seconds are over.
    while (!QFileInfo::exists(QStringLiteral("/run/wireguard/") + iface + QStringLiteral(".sock"))) {
        if (t.elapsed() > 5000 || peer_->state() != QProcess::Running) {
            *error = QStringLiteral("wireguard-go made no interface");
            return false;
        }
        QThread::msleep(20);
    }
    const QString keyFile = QStringLiteral("/run/doro-netns-%1.key").arg(id_);
    {
        // The inner scope closes the file, and so flushes the key, before `wg` reads it.
        // Permissions are narrowed before the key is written.
        QFile f(keyFile);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(peerKeys_.privateKey.toLatin1() + '\n');
    }
    QStringList setArgs{QStringLiteral("set"),         iface,
                        QStringLiteral("private-key"), keyFile,
                        QStringLiteral("listen-port"), QString::number(kPeerPort)};
    // Without a client key the interface comes up with no peer, and replacePeerKey can add one
    // later.
    if (!clientPublicKey.isEmpty())
        setArgs << QStringLiteral("peer") << clientPublicKey << QStringLiteral("allowed-ips")
                << clientTunnelIp() + QStringLiteral("/32");
    const Run set = runInServer(program(QStringLiteral("wg")), setArgs);
    // `wg` has read the key by now, so the file goes whether or not the command succeeded.
    QFile::remove(keyFile);
    {
        std::lock_guard lock(peerMutex_);
        peerClientKey_ = clientPublicKey;
    }
    const QString ip = program(QStringLiteral("ip"));
    // The /16 also gives the kernel its route to the tunnel addresses, which `wg set` does not
    // add.
    const Run addr = runInServer(ip, {QStringLiteral("address"), QStringLiteral("add"),
                                      peerTunnelIp() + QStringLiteral("/16"), QStringLiteral("dev"), iface});
    const Run up = runInServer(ip, {QStringLiteral("link"), QStringLiteral("set"), iface, QStringLiteral("up")});
    if (!set.ok() || !addr.ok() || !up.ok()) {
        *error = QStringLiteral("cannot configure the peer: ") + QString::fromUtf8(set.err + addr.err + up.err);
        return false;
    }
    return true;
}

bool NetnsRig::startEchoServer(quint16 port, QString* error) {
    const int nsFd =
        ::open(QFile::encodeName(QStringLiteral("/run/netns/") + serverNs_).constData(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) {
        *error = QStringLiteral("no server namespace");
        return false;
    }
    // 0 means still starting, 1 bound and -1 failed. The thread holds a reference to this local,
    // so it must not touch it after storing a result, because the caller may then return.
    std::atomic<int> ready{0};
    echo_ = std::thread([this, nsFd, port, &ready] {
        // setns moves only this thread. The socket belongs to the namespace in which it is
        // created, so entering comes first.
        const bool entered = ::setns(nsFd, CLONE_NEWNET) == 0;
        ::close(nsFd);
        const int s = entered ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            if (s >= 0) ::close(s);
            ready = -1;
            return;
        }
        ready = 1;
        char buf[2048];
        while (!echoStop_) {
            pollfd p{s, POLLIN, 0};
            // The 100 ms limit lets the loop notice echoStop_ even when no datagram arrives.
            if (::poll(&p, 1, 100) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n = ::recvfrom(s, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0) ::sendto(s, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
        ::close(s);
    });
    while (ready == 0) QThread::msleep(5);
    if (ready < 0) {
        echo_.join();
        *error = QStringLiteral("cannot bind the echo server");
        return false;
    }
    return true;
}

bool NetnsRig::replacePeerKey(const QString& clientPublicKey) {
    // A WireGuard key: 32 bytes, base64.
    if (clientPublicKey.size() != 44 || QByteArray::fromBase64(clientPublicKey.toLatin1()).size() != 32) return false;
    // Held across the `wg` call, so two callers cannot both remove the same old key and leave two
    // peers behind.
    std::lock_guard lock(peerMutex_);
    if (clientPublicKey == peerClientKey_) return true;
    QStringList args{QStringLiteral("set"), QStringLiteral("wp") + id_};
    // Removing the old peer and adding the new one go into a single `wg` command.
    if (!peerClientKey_.isEmpty()) args << QStringLiteral("peer") << peerClientKey_ << QStringLiteral("remove");
    args << QStringLiteral("peer") << clientPublicKey << QStringLiteral("allowed-ips")
         << clientTunnelIp() + QStringLiteral("/32");
    if (spawnIn(QStringLiteral("/run/netns/") + serverNs_, program(QStringLiteral("wg")), args) != 0) return false;
    // Updated only after success; after a failure the next call still names the old key for
    // removal.
    peerClientKey_ = clientPublicKey;
    return true;
}

QString NetnsRig::peerClientKey() const {
    std::lock_guard lock(peerMutex_);
    return peerClientKey_;
}

// The address goes on the loopback device, where the server answers for it; the client's default
// route leads there. `error` is written only on failure.
bool NetnsRig::addServerAddress(const QString& addressWithPrefix, QString* error) {
    const Run r =
        runInServer(program(QStringLiteral("ip")), {QStringLiteral("address"), QStringLiteral("add"), addressWithPrefix,
                                                    QStringLiteral("dev"), QStringLiteral("lo")});
    if (!r.ok()) *error = QString::fromUtf8(r.err).trimmed();
    return r.ok();
}

// Rules are tried in ascending order of pref. A packet for a listed network that arrives on the
// veth meets rule 10 and is dropped, while one from the tunnel interface does not match it and
// reaches the local table at 100. The local rule is added at 100 before the one at 0 is deleted,
// so the namespace is never without it. This can succeed only once per rig, since the deleted rule
// is then gone; a failure leaves the earlier steps in place.
bool NetnsRig::acceptOnlyThroughTunnel(const QStringList& networks, QString* error) {
    const QString ip = program(QStringLiteral("ip"));
    // The local table moves behind the drop rules, which are looked at first.
    QList<QStringList> steps{
        {QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("pref"),
         QStringLiteral("100"), QStringLiteral("lookup"), QStringLiteral("local")},
        {QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("pref"),
         QStringLiteral("0")}};
    for (const QString& n : networks)
        steps.append({QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("pref"),
                      QStringLiteral("10"), QStringLiteral("iif"), serverVeth(), QStringLiteral("to"), n,
                      QStringLiteral("blackhole")});
    for (const QStringList& args : steps) {
        const Run r = runInServer(ip, args);
        if (!r.ok()) {
            *error = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromUtf8(r.err).trimmed());
            return false;
        }
    }
    return true;
}

quint16 NetnsRig::forwardToClient(quint16 targetPort, QString* error) {
    // One forwarder at a time; stopForwarding joins the thread and so makes room for another.
    if (forwarder_.joinable()) {
        *error = QStringLiteral("already forwarding");
        return 0;
    }
    const int nsFd =
        ::open(QFile::encodeName(QStringLiteral("/run/netns/") + serverNs_).constData(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) {
        *error = QStringLiteral("no server namespace");
        return 0;
    }
    // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
    sockaddr_in listenAddr{};
    listenAddr.sin_family = AF_INET;
    ::inet_pton(AF_INET, serverVethIp().toLatin1().constData(), &listenAddr.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(targetPort);
    ::inet_pton(AF_INET, clientVethIp().toLatin1().constData(), &target.sin_addr);
    // 0 means not ready and -1 failed; other values are the port. An int holds -1 as well as ports
    // up to 65535.
    std::atomic<int> port{0};
    forwardStop_ = false;
    // The thread and the sockets it makes live in the server namespace.
    forwarder_ = std::thread([this, nsFd, listenAddr, target, &port] {
        const bool entered = ::setns(nsFd, CLONE_NEWNET) == 0;
        ::close(nsFd);
        const int s = entered ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        const int one = 1;
        if (s >= 0) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&listenAddr), sizeof(listenAddr)) != 0 ||
            ::listen(s, 16) != 0) {
            if (s >= 0) ::close(s);
            port = -1;
            return;
        }
        sockaddr_in bound{};
        socklen_t len = sizeof(bound);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
        // Published after listen, so a caller can connect as soon as it has the number, even if
        // accept has not run yet. It is also the last use of the caller's local.
        port = ntohs(bound.sin_port);
        while (!forwardStop_) {
            pollfd p{s, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int in = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
            if (in < 0) continue;
            const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // If nothing listens on the client side, only this connection is dropped and the loop
            // goes on accepting.
            if (out < 0 || ::connect(out, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
                if (out >= 0) ::close(out);
                ::close(in);
                continue;
            }
            auto f = std::make_unique<Forwarded>();
            f->accepted = in;
            f->outgoing = out;
            f->up = std::thread(pump, in, out);
            f->down = std::thread(pump, out, in);
            std::lock_guard lock(forwardMutex_);
            forwarded_.push_back(std::move(f));
        }
        ::close(s);
    });
    while (port == 0) QThread::msleep(5);
    if (port < 0) {
        forwarder_.join();
        *error = QStringLiteral("cannot listen on %1 in the server namespace").arg(serverVethIp());
        return 0;
    }
    return static_cast<quint16>(port.load());
}

// The accept loop is joined first, so no connection can be added after the list is walked.
// Shutting the sockets down then wakes pumps blocked in read or send, and closing waits for the
// joins, because a freed descriptor number could be reused while a pump still reads from it. With
// nothing running it does nothing.
void NetnsRig::stopForwarding() {
    forwardStop_ = true;
    if (forwarder_.joinable()) forwarder_.join();
    std::lock_guard lock(forwardMutex_);
    for (const auto& f : forwarded_) {
        ::shutdown(f->accepted, SHUT_RDWR);
        ::shutdown(f->outgoing, SHUT_RDWR);
    }
    for (const auto& f : forwarded_) {
        if (f->up.joinable()) f->up.join();
        if (f->down.joinable()) f->down.join();
        ::close(f->accepted);
        ::close(f->outgoing);
    }
    forwarded_.clear();
}

QList<int> NetnsRig::clientProcesses() const {
    return processesInNs(nsInode(QStringLiteral("/run/netns/") + clientNs_));
}

QStringList NetnsRig::clientLinks() const {
    QStringList names;
    const Run r = runInClient(program(QStringLiteral("ip")), {QStringLiteral("-j"), QStringLiteral("link")});
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out).array())
        names << v.toObject().value(QLatin1String("ifname")).toString();
    // Sorted, so lists taken before and after an action can be compared directly.
    names.sort();
    return names;
}

QStringList NetnsRig::clientRoutes() const {
    QStringList routes;
    for (const char* family : {"-4", "-6"}) {
        const Run r = runInClient(program(QStringLiteral("ip")),
                                  {QStringLiteral("-j"), QLatin1String(family), QStringLiteral("route"),
                                   QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("all")});
        for (const QJsonValue& v : QJsonDocument::fromJson(r.out).array()) {
            const QJsonObject o = v.toObject();
            // A field that ip omits becomes an empty string, so a route without a gateway has
            // nothing between "via" and "table".
            routes << QStringLiteral("%1 %2 via %3 table %4")
                          .arg(o.value(QLatin1String("dst")).toString(), o.value(QLatin1String("dev")).toString(),
                               o.value(QLatin1String("gateway")).toString(),
                               o.value(QLatin1String("table")).toString());
        }
    }
    routes.sort();
    return routes;
}

// Runs in the destructor and after a failed setUp, so each step copes with parts that were never
// made.
void NetnsRig::tearDown() {
    stopForwarding();
    echoStop_ = true;
    if (echo_.joinable()) echo_.join();
    if (peer_) {
        peer_->terminate();
        if (!peer_->waitForFinished(2000)) {
            peer_->kill();
            peer_->waitForFinished(2000);
        }
        peer_.reset();
    }
    // Deleting a named namespace only removes its name; a process still inside would keep it and
    // its interfaces alive, so these are killed first.
    for (const QString& ns : {clientNs_, serverNs_}) {
        const ino_t inode = nsInode(QStringLiteral("/run/netns/") + ns);
        // Repeated because a process may fork between listing and killing, and because dying takes
        // a moment. 50 rounds of 20 ms bound the wait to about a second.
        for (int round = 0; round < 50; ++round) {
            const QList<int> pids = processesInNs(inode);
            if (pids.isEmpty()) break;
            for (int pid : pids) ::kill(pid, SIGKILL);
            QThread::msleep(20);
        }
        QProcess del;
        del.start(program(QStringLiteral("ip")), {QStringLiteral("netns"), QStringLiteral("delete"), ns});
        del.waitForFinished(5000);
    }
}

NetnsRig::ClientScope::ClientScope(const NetnsRig& rig) {
    // Uses thread-self because /proc/self would show the main thread's namespace, which may differ
    // from the caller's. It is opened before the switch, as the way back.
    saved_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd =
        ::open(QFile::encodeName(QStringLiteral("/run/netns/") + rig.clientNs()).constData(), O_RDONLY | O_CLOEXEC);
    // ok_ is true only if the thread has really moved; otherwise it is still in its old namespace.
    ok_ = saved_ >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
}

// Must run on the thread that made the scope, since setns affects the calling thread alone.
// Sockets opened in between stay in the client namespace.
NetnsRig::ClientScope::~ClientScope() {
    if (saved_ >= 0) {
        ::setns(saved_, CLONE_NEWNET);
        ::close(saved_);
    }
}

}  // namespace netns
