/*
 * Feeds healthy and unhealthy probe verdicts to WindowsPortHealthReporter and checks what it asks
 * of its owner. A verdict enters through the fixture, the reporter calls back into Owner, and
 * Owner writes its actions in order to one list that the tests compare; the app-wide healthy and
 * unhealthy events are counted beside it. Retry times come from a fake clock that the tests move
 * by hand. The reporter needs a configuration generation and an observation window before the
 * first verdict. The last two tests look at the probe's log lines and at reading the port from an
 * endpoint.
 */
#include "stream_fixture.h"
#include "udp_probe_responder.h"

#include "doro/bindings/services/windows_port_health_reporter.h"

#include "shared/base/app_event_bus.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/net/net_error.h"

#include <vector>

namespace streamtest {
namespace {

// Plays both interfaces the reporter is built with. Several getters return plain fields that a
// test may change between verdicts, and the actions append a short text to calls, so order and
// arguments can be compared as strings.
class Owner : public PortHealthOwner, public RealNetworkCache {
public:
    qint64 tunnelRxBytes() const override { return 0; }
    void updateUdpProbeLatency(qint64 ms) override { calls << QStringLiteral("latency:%1").arg(ms); }
    bool hasConnectionUnhealthyState() const override { return false; }
    void requestGrpcStreamReconnectBurstNow() override { calls << QStringLiteral("streamRefresh"); }
    QString streamNetworkId() const override { return networkId; }
    QString selectedServerId() const override { return serverId; }
    QString serviceVirtualIp() const override { return {}; }
    // With 0 here, the 51820 in the expected report matches the port in nodeEndpoint().
    qint64 probePort() const override { return 0; }
    QString nodeEndpoint() const override { return endpoint; }
    QString accessToken() const override { return token; }
    QCoro::Task<bool> prepareUnhealthyPortReport() override {
        calls << QStringLiteral("prepare");
        co_return true;
    }
    QCoro::Task<> handleUnhealthyPortReported() override {
        calls << QStringLiteral("reported");
        co_return;
    }
    // Only a cancel that resumes leaves an entry, so a cancel with resume false cannot be seen in
    // calls.
    void cancelUnhealthyPortReport(bool resume) override {
        if (resume) calls << QStringLiteral("resumeHeldConfig");
    }
    // The call is recorded before the throw, so a failed report counts as an attempt too. The
    // token goes to its own list, which keeps the report text the same whatever token was used.
    QCoro::Task<> clientReport(QString n, QString s, qint64 port, QString t) override {
        calls << QStringLiteral("report:%1:%2:%3").arg(n, s).arg(port);
        reportTokens << t;
        // Status 14 is gRPC's UNAVAILABLE. The exception is held by the coroutine's task and
        // surfaces when the caller awaits it.
        if (failReports) throw net::NetException(net::NetError::status(14, QStringLiteral("unavailable")));
        co_return;
    }
    bool hasRealNetworkCached() override { return true; }

    // Matches by prefix: "report:" finds reports for any network, node and port, but not
    // "reported", which has no colon.
    int count(const QString& prefix) const {
        int n = 0;
        for (const auto& c : calls)
            if (c.startsWith(prefix)) ++n;
        return n;
    }

    QString networkId = QStringLiteral("net-1");
    QString serverId = QStringLiteral("node-1");
    QString endpoint = QStringLiteral("203.0.113.7:51820");
    QString token = QStringLiteral("access-1");
    bool failReports = false;
    QStringList calls;
    QStringList reportTokens;
};

class PortHealthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the reporter exists, so that its timers are measured in fake time from
        // the start.
        kit::Clock::setInstance(&clock);
        subs += doro::AppEventBus::instance().on<doro::ConnectionUnhealthyEvent>(
            [this](const auto&) { ++unhealthyEvents; });
        subs +=
            doro::AppEventBus::instance().on<doro::ConnectionHealthyEvent>([this](const auto&) { ++healthyEvents; });
        reporter = std::make_unique<WindowsPortHealthReporter>(&owner, &owner, QStringLiteral("lo"));
        reporter->beginBackendConfigGeneration(QStringLiteral("test"));
        reporter->resetObservationWindow(QStringLiteral("test"));
    }
    void TearDown() override {
        // The reporter goes first, then settle() lets queued work finish while the fake clock is
        // still installed. The clock is a member of the fixture, so it must be uninstalled before
        // the fixture is destroyed.
        reporter.reset();
        settle();
        kit::Clock::setInstance(nullptr);
    }
    // The verdict starts coroutines in the reporter; settle() lets them run, so a test can check
    // the owner's calls straight afterwards.
    void verdict(bool healthy) {
        reporter->handleProbeStatus(healthy);
        settle();
    }
    void advance(qint64 ms) {
        clock.advance(ms);
        settle();
    }

    kit::FakeClock clock;
    Owner owner;
    kit::Subscriptions subs;
    int unhealthyEvents = 0;
    int healthyEvents = 0;
    std::unique_ptr<WindowsPortHealthReporter> reporter;
};

TEST_F(PortHealthTest, AnUnhealthyPathIsAnnouncedOnceThenTheTunnelStopsAndThePortIsReportedOnce) {
    verdict(false);
    EXPECT_EQ(unhealthyEvents, 1);
    // The whole list is compared, so an extra call or a changed order fails: the preparation has
    // to come before the report, and the follow-up after it.
    EXPECT_EQ(owner.calls, (QStringList{QStringLiteral("latency:0"), QStringLiteral("prepare"),
                                        QStringLiteral("report:net-1:node-1:51820"), QStringLiteral("reported")}));
    EXPECT_EQ(owner.reportTokens, QStringList{QStringLiteral("access-1")});
    EXPECT_EQ(reporter->pauseState(), WindowsPortHealthReporter::PauseState::pausedAfterReport);

    // Still unhealthy on the same configuration: nothing more.
    verdict(true);
    // The healthy verdict in between does not allow a second report; the count stays at 1 until a
    // new generation begins.
    verdict(false);
    EXPECT_EQ(owner.count(QStringLiteral("report:")), 1);

    // A newer configuration is reported again.
    reporter->beginBackendConfigGeneration(QStringLiteral("new config"));
    reporter->resetObservationWindow(QStringLiteral("new config"));
    verdict(false);
    EXPECT_EQ(owner.count(QStringLiteral("report:")), 2);
}

TEST_F(PortHealthTest, FailedReportsAreRetriedWithGrowingDelaysUntilTheProbeRecovers) {
    owner.failReports = true;
    verdict(false);
    const std::vector<qint64> delays{2000, 4000, 8000, 16000, 32000, 32000};
    // The verdict itself sent the first report, so the count starts at 1 and stands at 7 after the
    // six delays.
    int reports = 1;
    for (qint64 d : delays) {
        // Each delay is split, such as 1999 ms and then 1 ms, to catch a retry that comes early as
        // well as one that comes late.
        advance(d - 1);
        EXPECT_EQ(owner.count(QStringLiteral("report:")), reports) << "not before " << d << " ms";
        advance(1);
        EXPECT_EQ(owner.count(QStringLiteral("report:")), ++reports) << "after " << d << " ms";
    }
    EXPECT_EQ(unhealthyEvents, 1);

    // The probe answers during the wait: no more reports, the held configuration resumes, the
    // episode ends and a stale stream is refreshed.
    verdict(true);
    EXPECT_FALSE(reporter->retryPending());
    EXPECT_EQ(owner.count(QStringLiteral("resumeHeldConfig")), 1);
    EXPECT_EQ(owner.count(QStringLiteral("streamRefresh")), 1);
    EXPECT_EQ(healthyEvents, 1);
    // 60 s exceeds the longest delay of 32 s, so a retry timer left running would show up as an
    // eighth report.
    advance(60'000);
    EXPECT_EQ(owner.count(QStringLiteral("report:")), reports);
}

TEST_F(PortHealthTest, AnUnreadyTargetNeverStopsTheTunnelAndIsRetried) {
    for (const QString& node : {QStringLiteral("Auto"), QString()}) {
        owner.calls.clear();
        owner.serverId = node;
        // Stopping and opening a new window separates the rounds, so a retry left pending by the
        // previous round cannot satisfy the check below.
        reporter->stop();
        reporter->resetObservationWindow(QStringLiteral("test"));
        verdict(false);
        EXPECT_EQ(owner.count(QStringLiteral("prepare")), 0);
        EXPECT_EQ(owner.count(QStringLiteral("report:")), 0);
        EXPECT_TRUE(reporter->retryPending());
    }
    owner.calls.clear();
    owner.serverId = QStringLiteral("node-1");
    // The server id is valid again, so the missing token alone holds the report back.
    owner.token.clear();
    reporter->stop();
    reporter->resetObservationWindow(QStringLiteral("test"));
    verdict(false);
    EXPECT_EQ(owner.count(QStringLiteral("prepare")), 0);
    EXPECT_TRUE(reporter->retryPending());

    // Once ready, the retry reports.
    owner.token = QStringLiteral("access-1");
    // The token was empty when the verdict came in, so a report now shows that the retry reads it
    // afresh.
    advance(4000);
    EXPECT_EQ(owner.count(QStringLiteral("report:")), 1);
}

TEST_F(PortHealthTest, AStopThatKeepsTheEpisodeStillAnnouncesTheRecovery) {
    verdict(false);
    // With (false, true) the unhealthy episode stays open through the stop, so the next healthy
    // verdict raises the event. The plain stop() further down closes it, and the count stays at 1.
    reporter->stop(false, true);
    reporter->resetObservationWindow(QStringLiteral("stream recovered"));
    verdict(true);
    EXPECT_EQ(healthyEvents, 1);

    // A full stop closes the episode silently.
    verdict(false);
    reporter->stop();
    verdict(true);
    EXPECT_EQ(healthyEvents, 1);
}

// The probe's per-packet lines reach the console only, never the log file.
TEST_F(PortHealthTest, PerPacketProbeLinesGoToTheConsoleOnly) {
    fake::UdpProbeResponder node;
    ASSERT_TRUE(node.start());
    node.setMode(fake::UdpProbeResponder::Mode::Drop);
    QStringList logged;
    // Both sinks write into local lists by reference, so they must be removed before the test
    // returns. The responder's start is asserted earlier, while no sink is set yet.
    kit::setLogSink([&](kit::LogLevel, const QString&, const QString& message) { logged << message; });
    QStringList console;
    doro::LogUtils& logger = doro::logUtil();
    // The logger is reached by reference and outlives this test, so its setting is saved and put
    // back.
    const bool wasOn = logger.consoleEnabled();
    logger.setConsoleEnabled(true);
    logger.setConsoleSink([&](doro::LogLevel, const QString& line) { console << line; });
    QCoro::waitFor(reporter->probe()->start(QStringLiteral("127.0.0.1"), 3, node.port()));
    // Eight steps give 4 s of fake time. Settling after each 500 ms lets the probe's timers run
    // one after another instead of in a single jump.
    for (int i = 0; i < 8; ++i) advance(500);
    reporter->probe()->stop();
    logger.setConsoleSink({});
    logger.setConsoleEnabled(wasOn);
    kit::setLogSink({});
    // Without this check the two below would also pass if nothing had been logged at all.
    EXPECT_FALSE(logged.filter(QStringLiteral("UDP probe start")).isEmpty()) << "regular lines still reach the log";
    EXPECT_TRUE(logged.filter(QStringLiteral("UDP probe send seq=")).isEmpty()) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.filter(QStringLiteral("UDP probe resend seq=")).isEmpty()) << logged.join('\n').toStdString();
}

TEST(PortHealthPort, TheNodeEndpointGivesThePort) {
    // The host matters as well as the port: ":51820" gives nothing because the host is empty,
    // while " [2001:db8::1]:443 " gives 443 despite the outer blanks and the colons inside the
    // brackets.
    const struct {
        const char* endpoint;
        std::optional<qint64> port;
    } cases[] = {
        {"203.0.113.7:51820", 51820},
        {" [2001:db8::1]:443 ", 443},
        {"203.0.113.7", std::nullopt},
        {"203.0.113.7:", std::nullopt},
        {":51820", std::nullopt},
        {"host:port", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsPortHealthReporter::extractPort(QString::fromLatin1(c.endpoint)), c.port) << c.endpoint;
}

}  // namespace
}  // namespace streamtest
