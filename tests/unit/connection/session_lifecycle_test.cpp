/*
 * Drives a connection session through user intents, tunnel stages, stream losses and health
 * reports, and checks the display state that comes out. One table test calls displayStateOf on
 * hand-built sessions. The fixture tests send events to a TestService and read the result from the
 * ConnectionDisplay it was built with. Their time comes from a fake clock put in the registry, so
 * a timeout comes due only when a test advances the clock, and settle then lets the pending work
 * run. The last test checks traffic totals and speeds on a fake clock of its own.
 */
#include "pump.h"
#include "scoped_registry.h"
#include "shared/base/common_ui.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_service_session_ready_mixin.h"

#include "kit/clock.h"
#include "kit/translations.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Keeps the normal toasts in order and drops all other UI calls. The timeout test compares the
// whole list, so a repeated toast fails it just as a missing one does.
class RecordingToasts : public doro::CommonUi {
public:
    QStringList normal;
    void showKnowDialog(QWidget*, const std::optional<QString>&, const QString&, bool) override {}
    void showWarningDialog(QWidget*, const QString&, const QString&, const std::optional<QString>&,
                           const std::optional<QString>&, doro::CommonDialogKind, bool) override {}
    void showConfirmUnbindDialog(QWidget*, const QString&, const QString&, bool) override {}
    void showDeleteAccountDialog(QWidget*, const std::optional<QString>&, const QString&, const std::optional<QString>&,
                                 doro::CommonDialogKind, bool) override {}
    void showLoading(std::function<void()>) override {}
    void hideLoading() override {}
    void showNormalToast(const QString& text, const std::optional<QString>&) override { normal << text; }
    void showErrorToast(const QString&, const std::optional<QString>&) override {}
};

// A platform service that records its stops and answers its hooks from fields.
class TestService : public VpnServiceSessionReadyMixin {
public:
    using VpnServiceSessionReadyMixin::VpnServiceSessionReadyMixin;
    int stops = 0;
    int configRequests = 0;
    // The answer to isTunnelStageConnected, which is independent of the stages a test sends
    // through onVpnStageChanged.
    bool stageConnected = true;

    QCoro::Task<bool> start(bool, bool) override { co_return true; }
    // Counts the call and completes without reporting a disconnected stage. That is why the
    // timeout test still finds the display at disconnecting after the stop.
    QCoro::Task<> stop(bool, bool) override {
        ++stops;
        co_return;
    }
    QCoro::Task<> handleUnhealthyPortReported() override { co_return; }
    void cancelUnhealthyPortReport(bool) override {}
    QCoro::Task<DesktopNodeSwitchResult> switchNode(bool, QString, QString) override { co_return {}; }
    QCoro::Task<> onSystemResume() override { co_return; }

    using VpnServiceSessionReadyMixin::beginReadinessRebuild;
    using VpnServiceSessionReadyMixin::holdConnecting;

protected:
    // Only counted: no configuration ever arrives in answer, so an attempt that waits for one runs
    // on to its timeout.
    void requestConfigurationAgain() override { ++configRequests; }
    QCoro::Task<bool> isTunnelStageConnected() override { co_return stageConnected; }
};

class SessionLifecycle : public ::testing::Test {
protected:
    // SetUp runs after the fixture's members are built, so a clock read in the constructor of
    // service or traffic would not see the fake clock; reads made from the tests do.
    void SetUp() override { scoped.setInstance<kit::Clock>(&clock); }
    // Members are destroyed after TearDown, so the registration is undone while clock still
    // exists.
    void TearDown() override { scoped.restore(); }

    // A user connect up to the tunnel's "connected" stage.
    void connectFully() {
        // The order is that of a real connect: the intent first, then the attempt, then the
        // tunnel. The refusal tests below show how much hangs on the intent, since the same events
        // are ignored once it is userDisconnect.
        service.updateIntent(UserIntent::userConnect);
        service.beginUserConnectAttempt();
        service.onVpnStageChanged(VpnTunnelState::connected);
        // Here the configuration comes after the connected stage;
        // ConfigurationBeforeTheTunnelWaitsForTheConnectedStage covers the other order.
        service.markSessionReady(QStringLiteral("getConfig"));
    }
    VpnDisplayState shown() const { return display.vpnDisplayState(); }
    // Needed wherever an effect may finish in a resumed coroutine, such as after a clock step or a
    // stream recovery; a check made at once could read the state too early.
    void settle() { dorotest::settle(5); }

    kit::FakeClock clock;
    dorotest::ScopedRegistry scoped;
    ConnectionDisplay display;
    VirtualNetwork network;
    RecordingToasts toasts;
    TrafficStatsManager traffic;
    // Declared last because it is handed the display, network, toasts and traffic above. It is
    // therefore destroyed first, while they still exist.
    TestService service{display, network, &toasts, traffic};
};

// Pure rule test without service or clock: each row fills in a session and names the one rule it
// shows.
TEST(SessionDisplay, DisplayRuleFollowsTheSessionInPriorityOrder) {
    using D = VpnDisplayState;
    using S = SessionStage;
    using H = SessionHealth;
    using I = UserIntent;
    // Folds two session flags into one value: gate sets neither, rebuilding sets only
    // readinessRebuildAttempted, and done sets that and readinessCompleted.
    enum Readiness { gate, rebuilding, done };
    // The rows are filled by position, and retrying and stream are both bool, so swapping them
    // still compiles and silently tests another rule.
    struct Row {
        const char* name;
        bool retrying, stream;
        H health;
        I intent;
        S stage;
        Readiness readiness;
        qint64 connectedSince;
        D expected;
    };
    // The first three rows fix the ranking. Retrying, stream loss and unhealthy together give
    // reconnecting; without the stream loss the same session gives unhealthy. So stream loss ranks
    // above health, and health above a plain tunnel retry. A user stop outranks all three: with
    // both flags set and health recovering, the row still follows its stage to disconnecting.
    const Row rows[] = {
        {"stream loss over unhealthy", true, true, H::unhealthy, I::userConnect, S::connected, done, 1,
         D::reconnecting},
        {"unhealthy", false, false, H::unhealthy, I::userConnect, S::connected, done, 1, D::unhealthy},
        {"unhealthy over a tunnel retry", true, false, H::unhealthy, I::userConnect, S::connected, done, 1,
         D::unhealthy},
        {"recovering keeps unhealthy while down", false, false, H::recovering, I::userConnect, S::disconnected, done, 1,
         D::unhealthy},
        {"healthy signal waits for connected", false, false, H::clearAtConnected, I::userConnect, S::connecting, done,
         1, D::unhealthy},
        {"tunnel retry", true, false, H::healthy, I::none, S::connected, done, 1, D::reconnecting},
        {"user stop hides every flag", true, true, H::recovering, I::userDisconnect, S::disconnecting, done, 1,
         D::disconnecting},
        {"connecting", false, false, H::healthy, I::userConnect, S::connecting, gate, 0, D::connecting},
        {"idle", false, false, H::healthy, I::none, S::idle, gate, 0, D::idle},
        {"disconnected", false, false, H::healthy, I::none, S::disconnected, done, 0, D::disconnected},
        {"connected", false, false, H::healthy, I::userConnect, S::connected, done, 1, D::connected},
        // The one rebuild after a failed first probe shows as part of the connect.
        {"rebuild stopping", false, false, H::healthy, I::userConnect, S::disconnecting, rebuilding, 0, D::connecting},
        {"rebuild down", false, false, H::healthy, I::userConnect, S::disconnected, rebuilding, 0, D::connecting},
        {"rebuild from idle", false, false, H::healthy, I::userConnect, S::idle, rebuilding, 0, D::connecting},
        {"rebuild starting", false, false, H::healthy, I::userConnect, S::connecting, rebuilding, 0, D::connecting},
        {"rebuild ended by the user", false, false, H::healthy, I::userDisconnect, S::disconnected, rebuilding, 0,
         D::disconnected},
        // The rebuild's probe failed too: the tunnel counts as up but never shows as connected.
        {"up without a passed probe", false, false, H::unhealthy, I::userConnect, S::connected, done, 1, D::unhealthy},
        {"first probe pending", false, false, H::healthy, I::userConnect, S::connecting, gate, 0, D::connecting},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new session per row, so nothing carries over from the row before and the fields not
        // set here keep their defaults.
        ConnectionSession s;
        s.retrying = r.retrying;
        s.streamReconnect = r.stream;
        s.health = r.health;
        s.intent = r.intent;
        s.stage = r.stage;
        s.readinessRebuildAttempted = r.readiness != gate;
        s.readinessCompleted = r.readiness == done;
        s.connectedSinceMs = r.connectedSince;
        EXPECT_EQ(displayStateOf(s), r.expected);
    }
}

TEST_F(SessionLifecycle, TheServiceShowsWhatTheRuleMakesOfItsSessionAndTellsEachChange) {
    QList<ConnectionSession> seen;
    // Subscribed before the connect so that the intermediate sessions are told as well. It is
    // declared after seen and so ends before the list its callback writes to.
    const kit::Subscription sub = service.listenSession([&](const ConnectionSession& s) { seen << s; });
    connectFully();
    EXPECT_EQ(shown(), displayStateOf(service.session()));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), service.session());
    EXPECT_EQ(seen.last().stage, SessionStage::connected);
    EXPECT_GT(service.connectedSinceMs(), 0);
    const qsizetype count = seen.size();
    service.refreshVpnDisplayState();  // nothing changed, nothing told
    EXPECT_EQ(seen.size(), count);
    service.markConnectionUnhealthy();
    EXPECT_TRUE(service.unhealthy());
    EXPECT_EQ(seen.last().health, SessionHealth::unhealthy);
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
}

TEST_F(SessionLifecycle, AfterAUserDisconnectTheAutomaticTransitionsAreRefused) {
    connectFully();
    service.updateIntent(UserIntent::userDisconnect);
    // A copy, taken after the intent has changed, so the comparison below covers what the late
    // events do and not the user's disconnect itself.
    const ConnectionSession before = service.session();
    // Late signals of the kinds that can still arrive while a stop is under way. Comparing the
    // whole session catches a change in any compared field, even one that would not alter the
    // display.
    service.beginAutomaticReconnect(QStringLiteral("late"));
    service.onGrpcStreamReconnecting(nullptr);
    service.markConnectionUnhealthy();
    service.beginUnhealthyTunnelRecovery();
    service.markSessionReady(QStringLiteral("late"));
    EXPECT_EQ(service.session(), before);
    EXPECT_FALSE(service.session().retrying);
    EXPECT_FALSE(service.unhealthy());
}

TEST_F(SessionLifecycle, FirstConnectDroppingShowsDisconnectedAndForgetsTheIntent) {
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    EXPECT_TRUE(network.clientVirtualIP().isEmpty());
    // The attempt never became ready, so this drop ends it. After a complete connect the same
    // stage leads to reconnecting instead, as DropAfterConnectedShowsReconnectingAndKeepsTheTime
    // shows.
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    EXPECT_EQ(service.intent(), UserIntent::none);
}

TEST_F(SessionLifecycle, ReadinessRebuildHoldsConnecting) {
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    // Must come before the stages below. Without it the disconnected stage would end the first
    // attempt, show disconnected and reset the intent to none, as in the test above.
    service.beginReadinessRebuild();
    service.onVpnStageChanged(VpnTunnelState::disconnecting);
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    EXPECT_EQ(service.intent(), UserIntent::userConnect);
}

TEST_F(SessionLifecycle, DropAfterConnectedShowsReconnectingAndKeepsTheTime) {
    connectFully();
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    const qint64 since = service.connectedSinceMs();
    EXPECT_GT(since, 0);
    // Without this gap a restarted connection time could equal since, and the checks below would
    // pass by accident.
    clock.advance(5000);
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    EXPECT_EQ(service.connectedSinceMs(), since);
    // The tunnel is connecting again, but after a drop the display stays at reconnecting, so the
    // user does not see it as a new connect.
    service.onVpnStageChanged(VpnTunnelState::connecting);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    // The connected stage is enough to end the retry; no second markSessionReady is needed. The
    // time still counts from the first connect, five seconds before this point on the fake clock.
    service.onVpnStageChanged(VpnTunnelState::connected);
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    EXPECT_EQ(service.connectedSinceMs(), since);

    // A stream reconnect keeps "reconnecting" over a connected stage until its own restart.
    service.onGrpcStreamReconnecting(nullptr);
    service.onVpnStageChanged(VpnTunnelState::connected);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
}

TEST_F(SessionLifecycle, StagesAfterAUserStopAreIgnoredUntilTheNextAttempt) {
    connectFully();
    service.updateIntent(UserIntent::userDisconnect);
    // Completes the stop. Unlike a drop, it sets the connected time back to 0 and clears the
    // connected network.
    service.onDisconnectComplete();
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    EXPECT_EQ(service.connectedSinceMs(), 0);
    EXPECT_FALSE(display.connectedNetwork().has_value());
    // Stages that trail in after the stop, in both directions; neither may bring the display back
    // to life.
    service.onVpnStageChanged(VpnTunnelState::connecting);
    service.onVpnStageChanged(VpnTunnelState::disconnecting);
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    service.markConnectionUnhealthy();
    service.beginAutomaticReconnect(QStringLiteral("late"));
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);

    // A new intent and attempt lift the refusal, and the display goes from disconnected to
    // connecting.
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
}

TEST_F(SessionLifecycle, ConfigurationBeforeTheTunnelWaitsForTheConnectedStage) {
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    // The configuration alone does not show connected; the tunnel stage has to follow, and then no
    // further call is needed.
    service.markSessionReady(QStringLiteral("getConfig"));
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    service.onVpnStageChanged(VpnTunnelState::connected);
    EXPECT_EQ(shown(), VpnDisplayState::connected);
}

TEST_F(SessionLifecycle, StreamLossOverUnhealthyShowsReconnectingThenUnhealthy) {
    connectFully();
    service.markConnectionUnhealthy();
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
    // Stream loss covers the unhealthy state without clearing it, which is why unhealthy is back
    // once the stream recovers and goes only with clearConnectionUnhealthyState.
    service.onGrpcStreamReconnecting(nullptr);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    service.onGrpcStreamRecovered();
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
    service.clearConnectionUnhealthyState();
    EXPECT_EQ(shown(), VpnDisplayState::connected);
}

TEST_F(SessionLifecycle, HealthySignalDuringRecoveryWaitsForConnected) {
    connectFully();
    service.beginUnhealthyTunnelRecovery();
    // The tunnel is down as part of the recovery, so the display keeps unhealthy instead of
    // changing to reconnecting or disconnected.
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
    EXPECT_EQ(service.lifecycle(), VpnTunnelState::connected);  // the stage does not move it during recovery
    service.updateLifecycle(VpnTunnelState::disconnected);      // the platform's stop for the report does
    EXPECT_GT(service.connectedSinceMs(), 0);
    // The tunnel is still down, so the healthy signal cannot take effect yet. It is held as
    // clearAtConnected, and the next connected stage turns it into healthy.
    service.clearConnectionUnhealthyState();
    EXPECT_TRUE(service.session().health == SessionHealth::clearAtConnected);
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
    service.onVpnStageChanged(VpnTunnelState::connected);
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    EXPECT_FALSE(service.unhealthy());
}

TEST_F(SessionLifecycle, ConnectTimeoutEndsAtThirtyOrFortySeconds) {
    struct Case {
        const char* name;
        bool tunnelUp;
        qint64 endsAfterMs;
    };
    for (const Case& c : {Case{"tunnel never up", false, 30'000}, Case{"tunnel up, no configuration", true, 40'000}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own display, toasts and service, so counts and toasts start from
        // nothing; network and traffic are shared with the fixture.
        ConnectionDisplay d;
        RecordingToasts t;
        TestService s{d, network, &t, traffic};
        s.updateIntent(UserIntent::userConnect);
        s.beginUserConnectAttempt();
        if (c.tunnelUp) {
            // The stage alone makes Windows "connected"; keep the attempt connecting as a
            // configuration-less tunnel would be on a platform that waits for it.
            s.onVpnStageChanged(VpnTunnelState::connected);
            s.holdConnecting();
        }
        // Stops one millisecond short, at 29,999 or 39,999 ms, where nothing may have ended yet.
        // The single millisecond below then reaches the limit exactly, which pins it from both
        // sides.
        clock.advance(c.endsAfterMs - 1);
        settle();
        EXPECT_EQ(s.stops, 0);
        clock.advance(1);
        settle();
        EXPECT_EQ(s.stops, 1);
        // With the tunnel up, the configuration is asked for once more before the attempt is given
        // up; with the tunnel down there is nothing to ask.
        EXPECT_EQ(s.configRequests, c.tunnelUp ? 1 : 0);
        EXPECT_EQ(d.vpnDisplayState(), VpnDisplayState::disconnecting);
        EXPECT_EQ(t.normal, QStringList{kit::tr(QStringLiteral("connectionVpnError"))});
    }
}

TEST_F(SessionLifecycle, TimeoutOfAnOlderAttemptDoesNothing) {
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    clock.advance(20'000);
    service.beginUserConnectAttempt();  // a new attempt re-arms with its own id
    // Now at 30,000 ms, when the first attempt would time out. The second began at 20,000 ms, so
    // its own limit is 50,000 ms and this one must be ignored.
    clock.advance(10'000);
    settle();
    EXPECT_EQ(service.stops, 0);
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    // Reaches 50,000 ms, the limit of the second attempt, which does stop the service.
    clock.advance(20'000);
    settle();
    EXPECT_EQ(service.stops, 1);
}

TEST(TrafficStats, TotalsSurviveCounterRestartsAndPickOneUnit) {
    kit::FakeClock clock;
    // Set before the manager is built, so that it never sees another clock.
    kit::Clock::setInstance(&clock);
    TrafficStatsManager t;
    // Received is 3 MB. Sent is 1024 bytes, about 0.001 MB, and reads 0.00 because both totals
    // share one unit; in KB it would read 1.00.
    t.applyTotals(1024.0 * 1024 * 3, 1024);
    EXPECT_EQ(t.recvTotalText(), QStringLiteral("3.00"));
    EXPECT_EQ(t.sentTotalText(), QStringLiteral("0.00"));
    EXPECT_EQ(t.recvUnitText(), QStringLiteral("MB"));
    EXPECT_EQ(t.downloadSpeedText(), QStringLiteral("0 B/s"));  // no elapsed time yet

    clock.advance(2000);
    // One more MB received in 2 s is 1024 KB / 2 = 512.0 KB/s, and 3072 more bytes sent is 1536
    // B/s, or 1.5 KB/s.
    t.applyTotals(1024.0 * 1024 * 4, 1024 + 1024 * 3);
    EXPECT_EQ(t.downloadSpeedText(), QStringLiteral("512.0 KB/s"));
    EXPECT_EQ(t.uploadSpeedText(), QStringLiteral("1.5 KB/s"));

    clock.advance(1000);
    // The received counter falls from 4 MB to 1 MB. The new value is added to what was already
    // counted, 4 + 1 = 5 MB, and the speed reads 0 instead of going negative.
    t.applyTotals(1024.0 * 1024, 0);  // the native counters restarted
    EXPECT_EQ(t.recvTotalText(), QStringLiteral("5.00"));
    EXPECT_EQ(t.downloadSpeedText(), QStringLiteral("0 B/s"));
    EXPECT_EQ(t.sessionReceivedBytes(), 1024LL * 1024 * 5);  // never goes back on a restart

    t.resetForNewSession();
    EXPECT_EQ(t.recvTotalText(), QStringLiteral("0.0"));
    EXPECT_EQ(t.sessionReceivedBytes(), 0);
    EXPECT_EQ(t.recvUnitText(), QStringLiteral("MB"));
    // A failed EXPECT does not leave the test, so this line is still reached and the global
    // instance does not keep pointing at a local clock.
    kit::Clock::setInstance(nullptr);

    // Whole numbers below 1024 B/s and one decimal above, as in 1536 / 1024 = 1.5. Negative,
    // infinite and NaN speeds read as zero.
    for (const auto& [v, text] :
         std::vector<std::pair<double, QString>>{{0, "0 B/s"},
                                                 {512, "512 B/s"},
                                                 {1536, "1.5 KB/s"},
                                                 {2.0 * 1048576, "2.0 MB/s"},
                                                 {-5, "0 B/s"},
                                                 {std::numeric_limits<double>::infinity(), "0 B/s"},
                                                 {std::nan(""), "0 B/s"}})
        EXPECT_EQ(TrafficStatsManager::speedText(v), text);
}

}  // namespace
