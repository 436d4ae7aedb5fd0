// The product's journey in the demo rig: started and left idle at the sign-in page, signed in,
// every side panel opened, connected through the panel (press to the connected display); then the
// client (home page, the card's stopwatch running, probes and traffic events each second) left
// idle with its window shown and then hidden, and disconnected. Against a bare Qt window over the
// same time: CPU time of the process (utime + stime) as a share of one core (goal 0.2 %) and its
// resident memory as a ratio to the bare window's (goal under 2.5x); and the longest UI-thread
// block of each step (goal 16 ms). Run by bench/journey/run.sh as root, inside the demo rig.
#include "product_fixture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace product {
namespace {

struct Usage {
    double cpuSeconds = 0;  // utime + stime
    qint64 rssKiB = 0;
    qint64 anonKiB = 0;  // of the RSS: anonymous pages (heaps, stacks); the rest is files (code, fonts)
};

// /proc/<pid>/stat (fields 14 and 15 after the command name), VmRSS and RssAnon of /proc/<pid>/status.
Usage usageOf(qint64 pid, const QString& tid = {}) {
    Usage u;
    const QString base =
        tid.isEmpty() ? QStringLiteral("/proc/%1/").arg(pid) : QStringLiteral("/proc/%1/task/%2/").arg(pid).arg(tid);
    QFile stat(base + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the command: state is field 3, so utime (14) and stime (15) sit at 11 and 12.
        if (fields.size() > 12)
            u.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    QFile status(base + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly)) {
        const auto kib = [](const QByteArray& line) {
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        };
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) u.rssKiB = kib(line);
            if (line.startsWith("RssAnon:")) u.anonKiB = kib(line);
        }
    }
    return u;
}

// Per thread of this process: its name, CPU seconds and wakeups (voluntary context switches).
struct ThreadUsage {
    QString name;
    double cpuSeconds = 0;
    qint64 wakeups = 0;
};

std::map<QString, ThreadUsage> threadsOf(qint64 pid) {
    std::map<QString, ThreadUsage> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadUsage t;
        const Usage u = usageOf(pid, tid);
        t.cpuSeconds = u.cpuSeconds;
        QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:")) t.name = QString::fromUtf8(line.mid(5).trimmed());
            if (line.startsWith("voluntary_ctxt_switches:")) t.wakeups = line.mid(24).trimmed().toLongLong();
        }
        out[tid] = t;
    }
    return out;
}

// The threads that ran during a phase, busiest first, grouped by name.
void printThreads(const char* phase, const std::map<QString, ThreadUsage>& before,
                  const std::map<QString, ThreadUsage>& after, int seconds) {
    std::map<QString, ThreadUsage> byName;
    int count = 0;
    for (const auto& [tid, t] : after) {
        ++count;
        const auto was = before.find(tid);
        ThreadUsage& sum = byName[t.name];
        sum.name = t.name;
        sum.cpuSeconds += t.cpuSeconds - (was != before.end() ? was->second.cpuSeconds : 0);
        sum.wakeups += t.wakeups - (was != before.end() ? was->second.wakeups : 0);
    }
    std::vector<ThreadUsage> rows;
    for (const auto& [name, t] : byName)
        if (t.wakeups > 0 || t.cpuSeconds > 0) rows.push_back(t);
    std::sort(rows.begin(), rows.end(), [](const ThreadUsage& a, const ThreadUsage& b) {
        return a.cpuSeconds != b.cpuSeconds ? a.cpuSeconds > b.cpuSeconds : a.wakeups > b.wakeups;
    });
    std::printf("journey-threads %s threads %d\n", phase, count);
    for (const ThreadUsage& t : rows)
        std::printf("journey-threads %s %-18s cpu_ms %6.0f wakeups_per_min %6.0f\n", phase, qPrintable(t.name),
                    t.cpuSeconds * 1000, t.wakeups * 60.0 / seconds);
}

void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class JourneyBench : public ProductTest {};

TEST_F(JourneyBench, ConnectThenIdleShownAndHidden) {
    const int seconds = qEnvironmentVariableIsSet("DORO_BENCH_IDLE_SECONDS")
                            ? qEnvironmentVariableIntValue("DORO_BENCH_IDLE_SECONDS")
                            : 60;
    if (!demoPeer()) GTEST_SKIP() << "needs the demo peer (bench/journey/run.sh)";

    QProcess bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DORO_BENCH_IDLE_MS"), QString::number((3 * seconds + 60) * 1000));
    bare.setProcessEnvironment(env);
    bare.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    bare.start(QStringLiteral(DORO_BARE_WINDOW));
    ASSERT_TRUE(bare.waitForStarted(5000));

    const auto phase = [&](const char* name) {
        const auto threads0 = threadsOf(::getpid());
        const Usage client0 = usageOf(::getpid()), bare0 = usageOf(bare.processId());
        idleFor(seconds * 1000);
        const Usage client1 = usageOf(::getpid()), bare1 = usageOf(bare.processId());
        printThreads(name, threads0, threadsOf(::getpid()), seconds);
        const double clientCpu = 100.0 * (client1.cpuSeconds - client0.cpuSeconds) / seconds;
        const double bareCpu = 100.0 * (bare1.cpuSeconds - bare0.cpuSeconds) / seconds;
        std::printf(
            "journey-bench %s cpu_percent %.3f bare_cpu_percent %.3f rss_kib %lld bare_rss_kib %lld "
            "anon_kib %lld bare_anon_kib %lld rss_ratio %.2f\n",
            name, clientCpu, bareCpu, static_cast<long long>(client1.rssKiB), static_cast<long long>(bare1.rssKiB),
            static_cast<long long>(client1.anonKiB), static_cast<long long>(bare1.anonKiB),
            bare1.rssKiB > 0 ? double(client1.rssKiB) / double(bare1.rssKiB) : 0.0);
        std::fflush(stdout);
    };
    // The longest UI-thread block of each step, in order; the steps to connected decide the run.
    qint64 toConnected = 0;
    const auto step = [&](const char* name, bool beforeConnected = true) {
        const qint64 ms = app->takeStepUiBlockMs();
        if (beforeConnected) toConnected = std::max(toConnected, ms);
        std::printf("journey-bench block %s %lld\n", name, static_cast<long long>(ms));
        std::fflush(stdout);
    };

    ASSERT_TRUE(app->start());
    ASSERT_TRUE(app->waitUntil(
        [&] {
            return app->findVisible(QStringLiteral("page.splash")) || app->findVisible(QStringLiteral("page.login"));
        },
        20000));
    step("start");
    ASSERT_NE(app->waitFor(QStringLiteral("page.login"), 20000), nullptr);
    ASSERT_NE(app->waitFor(QStringLiteral("login.module")), nullptr);
    app->settle(500);
    step("sign_in_page");

    // Signed out at the sign-in page, the manager reachable.
    app->stopWatchdog();
    idleFor(3000);
    phase("signed_out");
    app->startWatchdog();

    signInByPassword(QString::fromLatin1(Demo::kUser), QString::fromLatin1(Demo::kPassword));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home")), nullptr);
    ASSERT_TRUE(app->waitUntil([&] {
        QWidget* button = app->findVisible(QStringLiteral("connection.button"));
        return button && button->isEnabled() && app->findVisible(QStringLiteral("connection.node"));
    }));
    app->settle(500);
    step("home");
    for (const char* item : {"my_subscription", "login_devices", "more_settings"}) {
        openRail(QStringLiteral("home.nav.") + QLatin1String(item));
        ASSERT_FALSE(HasFatalFailure());
        app->settle(500);
        step((std::string("panel.") + item).c_str());
    }
    app->click(QStringLiteral("home.nav.more_settings"));
    ASSERT_TRUE(app->waitGone(QStringLiteral("home.side_panel")));
    app->settle(500);
    step("panel.closed");

    qint64 connectMs = 0;
    connectThroughThePanel(&connectMs);
    ASSERT_FALSE(HasFatalFailure());
    step("connect");
    std::printf("journey-bench connect_ms %lld\n", static_cast<long long>(connectMs));
    std::printf("journey-bench longest_ui_block_ms %lld\n", static_cast<long long>(toConnected));
    std::fflush(stdout);
    app->stopWatchdog();
    idleFor(3000);  // the connect's own work settles

    phase("shown");
    EXPECT_NE(app->findVisible(QStringLiteral("connection.stopwatch")), nullptr) << "no longer connected";
    app->window()->hide();
    idleFor(1000);
    phase("hidden");

    bare.terminate();
    bare.waitForFinished(3000);
    app->window()->show();
    app->settle(3500);  // the button's tap lock
    app->startWatchdog();
    app->click(QStringLiteral("connection.button"));
    EXPECT_TRUE(
        app->waitUntil([&] { return app->findVisible(QStringLiteral("connection.stopwatch")) == nullptr; }, 30000));
    app->settle(500);
    step("disconnect", false);
    app->stopWatchdog();
}

}  // namespace
}  // namespace product
