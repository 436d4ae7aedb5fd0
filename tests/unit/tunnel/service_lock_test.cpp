#include "plugins/tunnel/platform/linux/tunnel_ipc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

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

}  // namespace
