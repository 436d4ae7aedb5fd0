#include "plugins/tunnel/platform/linux/tunnel_ipc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

using tunnel::lockHolder;
using tunnel::ServicePaths;

namespace {

// Takes a lock on `path` in a child process running as `uid`; the child waits until killed.
pid_t holdLockAs(const QByteArray& path, uid_t uid, int ready[2]) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(1);
    const int fd = ::open(path.constData(), O_RDONLY);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? '1' : '0';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
}

struct ChildGuard {
    pid_t pid;
    ~ChildGuard() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// A lock on a readable service lock file taken by another user does not make that user "the
// service": query, stop and delete look at root holders only.
TEST(ServiceLock, OnlyARootHolderIsTheService) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write " << ServicePaths::runDir().toStdString();
    ASSERT_TRUE(QDir().mkpath(ServicePaths::runDir()));
    const QString name = QStringLiteral("doro_lktest%1").arg(::getpid() % 10000);
    const QByteArray path = QFile::encodeName(ServicePaths::lockFile(name));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);

    for (const uid_t uid : {uid_t(65534), uid_t(0)}) {
        SCOPED_TRACE(uid);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = holdLockAs(path, uid, ready);
        const ChildGuard guard{child};
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_EQ(ok, '1');
        const auto holder = lockHolder(name);
        if (uid == 0) {
            ASSERT_TRUE(holder.has_value());
            EXPECT_EQ(*holder, child);
        } else {
            EXPECT_EQ(holder, std::nullopt);
        }
    }
    ::close(fd);
    ::unlink(path.constData());
}

// What a user who is not root finds as the service: the process listening on the service's socket,
// if it is root running the service's program. `listenerUid` listens there, running `program`.
pid_t holderSeenByUser(const QString& name, const QString& program, uid_t listenerUid, pid_t* listener) {
    const QByteArray path = QFile::encodeName(ServicePaths::socketFile(name));
    ::unlink(path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return -1;
    // The socket belongs to the user the service runs for.
    if (::chown(path.constData(), 65534, 65534) != 0 || ::chmod(path.constData(), 0600) != 0) return -1;
    const QByteArray exe = QFile::encodeName(program);
    *listener = ::fork();
    if (*listener == 0) {
        // The peer credentials are those of the process that listens.
        if (listenerUid != 0 && (::setgid(65534) != 0 || ::setuid(listenerUid) != 0)) ::_exit(1);
        if (::listen(fd, 4) != 0) ::_exit(1);
        ::execl(exe.constData(), exe.constData(), "30", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ::close(fd);
    // Until the listener runs its program.
    for (int i = 0; i < 200; ++i) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(*listener));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(exe)) break;
        ::usleep(10000);
    }
    int answer[2];
    if (::pipe(answer) != 0) return -1;
    const pid_t asker = ::fork();
    if (asker == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const pid_t seen = tunnel::lockHolder(name).value_or(0);
        if (::write(answer[1], &seen, sizeof(seen)) != sizeof(seen)) ::_exit(1);
        ::_exit(0);
    }
    ::close(answer[1]);
    pid_t seen = -1;
    if (::read(answer[0], &seen, sizeof(seen)) != sizeof(seen)) seen = -1;
    ::close(answer[0]);
    ::waitpid(asker, nullptr, 0);
    return seen;
}

// Root's lock file is closed to the user; the user's side finds the service on its socket: root
// running the service's program. A socket held by anyone else, or by root running another
// program, is no service.
TEST(ServiceLock, AUserFindsTheServiceByItsSocketsPeer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write " << ServicePaths::runDir().toStdString();
    ASSERT_TRUE(QDir().mkpath(ServicePaths::runDir()));
    const QString name = QStringLiteral("doro_sktest%1").arg(::getpid() % 10000);
    const QByteArray lock = QFile::encodeName(ServicePaths::lockFile(name));
    const int lockFd = ::open(lock.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(lockFd, 0);
    ::close(lockFd);
    QTemporaryDir bin(QDir::tempPath() + QStringLiteral("/doro-sktest-XXXXXX"));
    ASSERT_TRUE(bin.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(bin.path()).constData(), 0755), 0);
    const QString service = bin.filePath(QString::fromLatin1(tunnel::kServiceProgram));
    const QString other = bin.filePath(QStringLiteral("other-program"));
    for (const QString& copy : {service, other}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0755), 0);
    }

    const struct {
        const char* what;
        QString program;
        uid_t listener;
        bool isService;
    } cases[] = {
        {"root running the service", service, 0, true},
        {"another user running the service's program", service, 65534, false},
        {"root running another program", other, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t listener = 0;
        const pid_t seen = holderSeenByUser(name, c.program, c.listener, &listener);
        const ChildGuard guard{listener};
        ASSERT_GE(seen, 0);
        EXPECT_EQ(seen, c.isService ? listener : 0);
    }
    ::unlink(QFile::encodeName(ServicePaths::socketFile(name)).constData());
    ::unlink(lock.constData());
}

}  // namespace
