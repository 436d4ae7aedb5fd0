/*
 * Drives doro::serviceQuery and doro::ProcessServiceControl against a shell script named sc, which
 * is written into a temporary directory and put first on PATH. Environment variables set by a test
 * decide what the script prints and how it exits. The script appends its arguments to a log file,
 * so a test can compare the commands that ran as well as the messages caught by the log sink. The
 * last test puts in a fake kit clock, so that time limits pass by advance() and not by waiting.
 * Environment, log sink and clock are process-wide and are therefore put back afterwards.
 */
#include "doro/main/service_query.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

namespace {

// A stand-in service control program: records its arguments and answers as the environment says.
const char* kFakeSc = R"(#!/bin/sh
echo "$*" >> "$FAKE_SC_LOG"
case "$1" in
  query) [ -n "$FAKE_SC_QUERY_SLEEP" ] && sleep "$FAKE_SC_QUERY_SLEEP"
    [ -n "$FAKE_SC_QUERY_OUT" ] && printf '%s\n' "$FAKE_SC_QUERY_OUT"; exit "${FAKE_SC_QUERY_EXIT:-0}" ;;
  stop) [ -n "$FAKE_SC_STOP_ERR" ] && printf '%s' "$FAKE_SC_STOP_ERR" >&2; exit "${FAKE_SC_STOP_EXIT:-0}" ;;
  DELETE) exit "${FAKE_SC_DELETE_EXIT:-0}" ;;
esac
exit 1
)";

class ServiceQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile sc(dir.filePath("sc"));
        ASSERT_TRUE(sc.open(QIODevice::WriteOnly));
        sc.write(kFakeSc);
        // Closed before any run: this flushes the script to disk, and Linux refuses to execute a
        // file that is still open for writing.
        sc.close();
        sc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedPath = qgetenv("PATH");
        // Goes in front, so that this sc is found before one the machine may have. The old PATH
        // stays behind it because the script needs the sleep program.
        qputenv("PATH", dir.path().toUtf8() + ":" + savedPath);
        qputenv("FAKE_SC_LOG", dir.filePath("calls.log").toUtf8());
        kit::setLogSink([this](kit::LogLevel level, const QString& tag, const QString& message) {
            EXPECT_EQ(level, kit::LogLevel::Auto);  // the logger infers the level
            EXPECT_TRUE(tag.isEmpty());
            lines << message;
        });
    }
    void TearDown() override {
        // The sink captures this, so it has to go before the fixture does.
        kit::setLogSink({});
        qputenv("PATH", savedPath);
        for (const char* v : {"FAKE_SC_LOG", "FAKE_SC_QUERY_SLEEP", "FAKE_SC_QUERY_OUT", "FAKE_SC_QUERY_EXIT",
                              "FAKE_SC_STOP_ERR", "FAKE_SC_STOP_EXIT", "FAKE_SC_DELETE_EXIT"})
            qunsetenv(v);
    }
    // One entry per run of the script, its arguments joined by spaces. No log file means that the
    // script never ran, and gives an empty list.
    QStringList calls() const {
        QFile f(dir.filePath("calls.log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
    QByteArray savedPath;
    QStringList lines;
};

TEST_F(ServiceQueryTest, CleansUpAsTheServiceStateRequires) {
    struct Case {
        const char* name;
        // Variables not named here are unset for the case, and the script then prints nothing and
        // exits with 0.
        QList<QPair<const char*, QByteArray>> env;
        QStringList expectedCalls;
        QStringList expectedLines;
    };
    const QString running = "SERVICE_NAME: doro_client\n        STATE              : 4  RUNNING";
    const QString stopped = "SERVICE_NAME: doro_client\n        STATE              : 1  STOPPED";
    // An exit status keeps only its low 8 bits, so the script's 1060 arrives as 1060 - 1024 = 36.
    // These cases therefore rest on zero against non-zero, not on the exact number.
    const Case cases[] = {
        {"no service",
         {{"FAKE_SC_QUERY_EXIT", "1060"}},
         {"query doro_client"},
         {"No service is not shut down properly"}},
        {"stopped, delete ok",
         {{"FAKE_SC_QUERY_OUT", stopped.toUtf8()}},
         {"query doro_client", "DELETE doro_client"},
         {"Service doro_client delete successfully"}},
        {"stopped, delete fails",
         {{"FAKE_SC_QUERY_OUT", stopped.toUtf8()}, {"FAKE_SC_DELETE_EXIT", "5"}},
         {"query doro_client", "DELETE doro_client"},
         {"Failed to delete service doro_client "}},
        {"running, both ok",
         {{"FAKE_SC_QUERY_OUT", running.toUtf8()}},
         {"query doro_client", "stop doro_client", "DELETE doro_client"},
         {"Service doro_client is currently running. Attempting to stop it...",
          "Stop service doro_client stopped successfully", "Service doro_client delete successfully"}},
        {"running, both fail",
         {{"FAKE_SC_QUERY_OUT", running.toUtf8()},
          {"FAKE_SC_STOP_EXIT", "1051"},
          {"FAKE_SC_STOP_ERR", "access denied"},
          {"FAKE_SC_DELETE_EXIT", "1072"}},
         {"query doro_client", "stop doro_client", "DELETE doro_client"},
         {"Service doro_client is currently running. Attempting to stop it...",
          "Failed to stop service doro_client: access denied", "Failed to delete service doro_client "}},
    };
    const QString program = QStandardPaths::findExecutable("sc");
    // Stops the test before it could run a real sc of this machine.
    ASSERT_EQ(program, dir.filePath("sc"));
    for (const Case& c : cases) {
        // Without this a case would inherit from the one before it: the delete exit of 5 in
        // "stopped, delete fails" would also fail the delete in "running, both ok".
        for (const char* v : {"FAKE_SC_QUERY_OUT", "FAKE_SC_QUERY_EXIT", "FAKE_SC_STOP_ERR", "FAKE_SC_STOP_EXIT",
                              "FAKE_SC_DELETE_EXIT"})
            qunsetenv(v);
        for (const auto& [k, v] : c.env) qputenv(k, v);
        // The script appends, so calls of the previous case would still be in the log.
        QFile::remove(dir.filePath("calls.log"));
        lines.clear();
        doro::ProcessServiceControl control(program);
        QCoro::waitFor(doro::serviceQuery(&control));
        EXPECT_EQ(calls(), c.expectedCalls) << c.name;
        EXPECT_EQ(lines, c.expectedLines) << c.name;
    }
}

TEST_F(ServiceQueryTest, MissingProgramIsLoggedAsNoService) {
    doro::ProcessServiceControl missing(dir.filePath("no-such-sc"));
    QCoro::waitFor(doro::serviceQuery(&missing));
    doro::ProcessServiceControl relative("sc");  // never looked up through PATH
    QCoro::waitFor(doro::serviceQuery(&relative));
    EXPECT_EQ(lines, (QStringList{"No service is not shut down properly", "No service is not shut down properly"}));
    // The script can be found on PATH as sc, so the empty log shows that the relative name did not
    // start it.
    EXPECT_TRUE(calls().isEmpty());
}

// A program that hangs is killed at the time limit, and the UI thread never waits for its end:
// the kill is awaited on the event loop, for at most the kill wait on the kit clock.
TEST_F(ServiceQueryTest, AProgramThatHangsIsKilledAtTheTimeLimitWithoutBlocking) {
    qputenv("FAKE_SC_QUERY_SLEEP", "1000");
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    // Declared after the clock and so run before the clock is destroyed, also when an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([] { kit::Clock::setInstance(nullptr); });

    // Only Qt's own dispatcher holds socket notifiers back (ctest runs this binary with it).
    const bool canHideTheEnd =
        !QByteArray(QAbstractEventDispatcher::instance()->metaObject()->className()).contains("Glib");
    for (const bool seeTheEnd : {true, false}) {
        if (!seeTheEnd && !canHideTheEnd) {
            ADD_FAILURE() << "run with QT_NO_GLIB=1";
            break;
        }
        QFile::remove(dir.filePath("calls.log"));
        doro::ProcessServiceControl control(QStandardPaths::findExecutable("sc"), 60'000);
        std::optional<doro::ServiceControlResult> result;
        const QStringList args{"query", "doro_client"};
        // A named lambda, because the coroutine reaches its captures through the lambda object,
        // which must still exist when the coroutine resumes.
        auto run = [&]() -> QCoro::Task<> { result = co_await control.run(args); };
        kit::spawn(run());
        // Started: the stand-in has written its call and now sleeps.
        for (int i = 0; i < 500 && calls().isEmpty(); ++i) {
            // The script runs in real time while the fake clock stands still, so it gets up to 500
            // x 10 ms = 5 s to start.
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        ASSERT_EQ(calls(), QStringList{"query doro_client"});
        // One millisecond short of the limit of 60'000. The turns after it would deliver a result
        // that came too early.
        clock.advance(59'999);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(result) << "ended before the time limit";
        clock.advance(1);
        if (seeTheEnd) {
            // The killed program's end arrives on the event loop before the kill wait is over.
            for (int i = 0; i < 500 && !result; ++i) {
                // The clock does not move in this loop, so the result can only come from the
                // program's end and not from the kill wait running out.
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
            ASSERT_TRUE(result);
        } else {
            // Its end is not seen (socket notifiers are held back): the UI thread goes on, and
            // run() returns once the kill wait is over.
            for (int i = 0; i < 20; ++i) {
                // 20 x 5 ms of real time let the killed program end, while the notifier that would
                // report it is kept from firing.
                QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
                QThread::msleep(5);
            }
            EXPECT_FALSE(result) << "waited for the killed program's end";
            clock.advance(doro::ProcessServiceControl::kKillWaitMs);
            for (int i = 0; i < 5 && !result; ++i) QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
            ASSERT_TRUE(result);
        }
        // Holds on both paths, whether the program's end was seen or the kill wait ran out.
        EXPECT_EQ(result->exitCode, -1);
        // Nothing is left sleeping: the next turns reap the killed program.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
}

}  // namespace
