// The product's journey in the demo rig: sign in, press connect in the panel, the time to the
// connected display; then the client (home page, the card's stopwatch running, probes and traffic
// events each second) left idle with its window shown and then hidden, against a bare Qt window
// over the same time: CPU time of the process (utime + stime) as a share of one core (goal under
// 0.5 %) and its resident memory as a ratio to the bare window's (goal under 2.5x); and the
// longest UI-thread block from start to connected (goal 16 ms). Run by bench/journey/run.sh as
// root, inside the demo rig.
#include "product_fixture.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

namespace product {
namespace {

struct Usage {
    double cpuSeconds = 0;  // utime + stime
    qint64 rssKiB = 0;
    qint64 anonKiB = 0;  // of the RSS: anonymous pages (heaps, stacks); the rest is files (code, fonts)
};

// /proc/<pid>/stat (fields 14 and 15 after the command name), VmRSS and RssAnon of /proc/<pid>/status.
Usage usageOf(qint64 pid) {
    Usage u;
    const QString base = QStringLiteral("/proc/%1/").arg(pid);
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
    startSignedIn();
    qint64 connectMs = 0;
    connectThroughThePanel(&connectMs);
    ASSERT_FALSE(HasFatalFailure());
    std::printf("journey-bench connect_ms %lld\n", static_cast<long long>(connectMs));
    const qint64 longestBlock = app->longestUiBlockMs();
    app->stopWatchdog();
    idleFor(3000);  // the connect's own work settles

    QProcess bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DORO_BENCH_IDLE_MS"), QString::number((2 * seconds + 10) * 1000));
    bare.setProcessEnvironment(env);
    bare.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    bare.start(QStringLiteral(DORO_BARE_WINDOW));
    ASSERT_TRUE(bare.waitForStarted(5000));
    idleFor(2000);

    const auto phase = [&](const char* name) {
        const Usage client0 = usageOf(::getpid()), bare0 = usageOf(bare.processId());
        idleFor(seconds * 1000);
        const Usage client1 = usageOf(::getpid()), bare1 = usageOf(bare.processId());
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
    phase("shown");
    EXPECT_NE(app->findVisible(QStringLiteral("connection.stopwatch")), nullptr) << "no longer connected";
    app->window()->hide();
    idleFor(1000);
    phase("hidden");
    std::printf("journey-bench longest_ui_block_ms %lld\n", static_cast<long long>(longestBlock));
    std::fflush(stdout);

    bare.terminate();
    bare.waitForFinished(3000);
    app->window()->show();
    app->settle(3500);  // the button's tap lock
    app->click(QStringLiteral("connection.button"));
    EXPECT_TRUE(
        app->waitUntil([&] { return app->findVisible(QStringLiteral("connection.stopwatch")) == nullptr; }, 30000));
}

}  // namespace
}  // namespace product
