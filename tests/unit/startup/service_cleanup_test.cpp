// The stale tunnel-service cleanup against the real service control program of the tunnel
// plug-in. The cases with a left-over service need root and this binary's private /run.
#include "doro/main/service_query.h"

#include "kit/log.h"
#include "tests/support/netns/netns_rig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

const QString kRunDir = QStringLiteral("/run/doro-tunnel");
const QString kLock = kRunDir + QStringLiteral("/doro_client.lock");
const QString kState = kRunDir + QStringLiteral("/doro_client.state");

class ServiceCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        program =
            QFileInfo(qEnvironmentVariable("DORO_OUT_DIR") + QStringLiteral("/doro-tunnel-sc")).absoluteFilePath();
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        isolated = netns::available(&why);
        kit::setLogSink([this](kit::LogLevel, const QString&, const QString& message) { lines << message; });
    }
    void TearDown() override {
        kit::setLogSink({});
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        if (isolated) QDir(kRunDir).removeRecursively();
    }
    void requireLeftOverService() {
        if (!isolated) GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(QDir().mkpath(kRunDir));
    }
    static void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // A process holding the service lock, as a running service does; returns once it holds it.
    // With `removesItself`, a stop makes it remove the service's files and end, as the service does.
    void startLockHolder(bool removesItself = false) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const QByteArray path = QFile::encodeName(kLock);
        holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) ::_exit(1);
            if (removesItself) {
                struct sigaction onStop {};
                onStop.sa_handler = [](int) {
                    ::unlink("/run/doro-tunnel/doro_client.state");
                    ::unlink("/run/doro-tunnel/doro_client.lock");
                    ::_exit(0);
                };
                ::sigaction(SIGTERM, &onStop, nullptr);
            }
            const char ok = 1;
            (void)!::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
    }

    QString program;
    QString why;
    bool isolated = false;
    pid_t holder = 0;
    QStringList lines;
};

TEST_F(ServiceCleanup, NoServiceGivesTheOneLine) {
    if (!isolated && (QFileInfo::exists(kLock) || QFileInfo::exists(kState)))
        GTEST_SKIP() << "a doro_client service exists on this machine";
    doro::ProcessServiceControl control(program);
    QCoro::waitFor(doro::serviceQuery(&control));
    EXPECT_EQ(lines, QStringList{"No service is not shut down properly"});
}

TEST_F(ServiceCleanup, StoppedLeftOverServiceIsDeletedWithoutAStop) {
    requireLeftOverService();
    writeFile(kState, R"({"state":"RUNNING"})");
    writeFile(kLock, {});  // no process holds it: the service is gone
    doro::ProcessServiceControl control(program);
    QCoro::waitFor(doro::serviceQuery(&control));
    EXPECT_EQ(lines, QStringList{"Service doro_client delete successfully"});
    EXPECT_FALSE(QFileInfo::exists(kState));
    EXPECT_FALSE(QFileInfo::exists(kLock));
}

TEST_F(ServiceCleanup, RunningLeftOverServiceIsStoppedThenDeleted) {
    requireLeftOverService();
    writeFile(kState, R"({"state":"RUNNING"})");
    startLockHolder();
    doro::ProcessServiceControl control(program);
    QCoro::waitFor(doro::serviceQuery(&control));
    EXPECT_EQ(lines, (QStringList{"Service doro_client is currently running. Attempting to stop it...",
                                  "Stop service doro_client stopped successfully",
                                  "Service doro_client delete successfully"}));
    // With no control socket to answer, the stop ends the process.
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    holder = 0;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// The service control program as the app runs it, waiting after a stop until the service process
// has ended, so that the delete comes after it.
class WaitingForTheStoppedService : public doro::ServiceControl {
public:
    WaitingForTheStoppedService(const QString& program, pid_t& service) : inner_(program), service_(service) {}
    QCoro::Task<doro::ServiceControlResult> run(const QStringList& arguments) override {
        const doro::ServiceControlResult r = co_await inner_.run(arguments);
        if (arguments.value(0) == QLatin1String("stop") && service_ > 0) {
            ::waitpid(service_, nullptr, 0);
            service_ = 0;
        }
        co_return r;
    }

private:
    doro::ProcessServiceControl inner_;
    pid_t& service_;
};

// A killed client's service still runs at the next start, and removes itself when stopped: the
// delete that finds it gone is no failure. The program's error numbers reach the app whole.
TEST_F(ServiceCleanup, AServiceThatRemovesItselfOnItsStopIsGoneWithoutAFailure) {
    requireLeftOverService();
    doro::ProcessServiceControl plain(program);
    for (const char* verb : {"queryex", "stop", "delete"})
        EXPECT_EQ(QCoro::waitFor(plain.run({QString::fromLatin1(verb), QStringLiteral("doro_client")})).exitCode, 1060)
            << verb;

    writeFile(kState, R"({"state":"RUNNING"})");
    startLockHolder(true);
    WaitingForTheStoppedService control(program, holder);
    QCoro::waitFor(doro::serviceQuery(&control));
    EXPECT_EQ(lines, (QStringList{"Service doro_client is currently running. Attempting to stop it...",
                                  "Stop service doro_client stopped successfully",
                                  "Service doro_client delete successfully"}));
    EXPECT_FALSE(QFileInfo::exists(kState));
}

}  // namespace
