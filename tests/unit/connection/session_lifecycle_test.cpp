#include "shared/base/common_ui.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_service_session_ready_mixin.h"

#include "kit/clock.h"
#include "kit/translations.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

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
    bool rebuildActive = false;
    bool stageConnected = true;

    QCoro::Task<bool> start(bool, bool) override { co_return true; }
    QCoro::Task<> stop(bool, bool) override {
        ++stops;
        co_return;
    }
    QCoro::Task<> handleUnhealthyPortReported() override { co_return; }
    void cancelUnhealthyPortReport(bool) override {}
    QCoro::Task<DesktopNodeSwitchResult> switchNode(bool, QString, QString) override { co_return {}; }

    void setFlags(bool retrying, bool grpc, bool unhealthy, UserIntent intent, VpnTunnelState lifecycle) {
        retrying_ = retrying;
        grpcStreamReconnect_ = grpc;
        unhealthy_ = unhealthy;
        intent_ = intent;
        lifecycle_ = lifecycle;
    }

protected:
    bool isInitialReadinessRebuildActive() const override { return rebuildActive; }
    void requestConfigurationAgain() override { ++configRequests; }
    QCoro::Task<bool> isTunnelStageConnected() override { co_return stageConnected; }
};

class SessionLifecycle : public ::testing::Test {
protected:
    void SetUp() override { kit::Clock::setInstance(&clock); }
    void TearDown() override { kit::Clock::setInstance(nullptr); }

    // A user connect up to the tunnel's "connected" stage.
    void connectFully() {
        service.updateIntent(UserIntent::userConnect);
        service.beginUserConnectAttempt();
        service.onVpnStageChanged(VpnTunnelState::connected);
        service.markSessionReady(QStringLiteral("getConfig"));
    }
    VpnDisplayState shown() const { return display.vpnDisplayState(); }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    kit::FakeClock clock;
    ConnectionDisplay display;
    VirtualNetwork network;
    RecordingToasts toasts;
    TrafficStatsManager traffic;
    TestService service{display, network, &toasts, traffic};
};

TEST_F(SessionLifecycle, DisplayRuleFollowsTheFlagsInPriorityOrder) {
    using D = VpnDisplayState;
    using T = VpnTunnelState;
    struct Row {
        bool retrying, grpc, unhealthy;
        UserIntent intent;
        T lifecycle;
        D expected;
    };
    const Row rows[] = {
        {true, true, true, UserIntent::userConnect, T::connected, D::reconnecting},
        {false, false, true, UserIntent::userConnect, T::connected, D::unhealthy},
        {true, false, true, UserIntent::userConnect, T::connected, D::unhealthy},
        {true, false, false, UserIntent::none, T::connected, D::reconnecting},
        {true, true, true, UserIntent::userDisconnect, T::disconnecting, D::disconnecting},
        {false, false, false, UserIntent::userConnect, T::connecting, D::connecting},
        {false, false, false, UserIntent::none, T::idle, D::idle},
        {false, false, false, UserIntent::none, T::disconnected, D::disconnected},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(toText(r.expected).toStdString());
        service.setFlags(r.retrying, r.grpc, r.unhealthy, r.intent, r.lifecycle);
        service.refreshVpnDisplayState();
        EXPECT_EQ(shown(), r.expected);
    }
}

TEST_F(SessionLifecycle, FirstConnectDroppingShowsDisconnectedAndForgetsTheIntent) {
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    EXPECT_TRUE(network.clientVirtualIP().isEmpty());
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    EXPECT_EQ(service.intent(), UserIntent::none);
}

TEST_F(SessionLifecycle, ReadinessRebuildHoldsConnecting) {
    service.rebuildActive = true;
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    service.onVpnStageChanged(VpnTunnelState::disconnecting);
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    EXPECT_EQ(service.intent(), UserIntent::userConnect);
}

TEST_F(SessionLifecycle, DropAfterConnectedShowsReconnectingAndKeepsTheTime) {
    connectFully();
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    const qint64 since = service.connectedAtMs();
    EXPECT_GT(since, 0);
    clock.advance(5000);
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    EXPECT_EQ(service.connectedAtMs(), since);
    service.onVpnStageChanged(VpnTunnelState::connecting);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    service.onVpnStageChanged(VpnTunnelState::connected);
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    EXPECT_EQ(service.connectedAtMs(), since);

    // A stream reconnect keeps "reconnecting" over a connected stage until its own restart.
    service.onGrpcStreamReconnecting(nullptr);
    service.onVpnStageChanged(VpnTunnelState::connected);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
}

TEST_F(SessionLifecycle, StagesAfterAUserStopAreIgnoredUntilTheNextAttempt) {
    connectFully();
    service.updateIntent(UserIntent::userDisconnect);
    service.onDisconnectComplete();
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    EXPECT_EQ(service.connectedAtMs(), 0);
    EXPECT_FALSE(display.connectedNetwork().has_value());
    service.onVpnStageChanged(VpnTunnelState::connecting);
    service.onVpnStageChanged(VpnTunnelState::disconnecting);
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    service.markConnectionUnhealthy();
    service.beginAutomaticReconnect(QStringLiteral("late"));
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);

    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
}

TEST_F(SessionLifecycle, ConfigurationBeforeTheTunnelWaitsForTheConnectedStage) {
    service.updateIntent(UserIntent::userConnect);
    service.beginUserConnectAttempt();
    service.markSessionReady(QStringLiteral("getConfig"));
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    service.onVpnStageChanged(VpnTunnelState::connected);
    EXPECT_EQ(shown(), VpnDisplayState::connected);
}

TEST_F(SessionLifecycle, StreamLossOverUnhealthyShowsReconnectingThenUnhealthy) {
    connectFully();
    service.markConnectionUnhealthy();
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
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
    service.onVpnStageChanged(VpnTunnelState::disconnected);
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
    EXPECT_EQ(service.lifecycle(), VpnTunnelState::connected);  // the stage does not move it during recovery
    service.updateLifecycle(VpnTunnelState::disconnected);      // the platform's stop for the report does
    EXPECT_GT(service.connectedAtMs(), 0);
    service.clearConnectionUnhealthyState();
    EXPECT_TRUE(service.healthyClearDeferred());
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
        ConnectionDisplay d;
        RecordingToasts t;
        TestService s{d, network, &t, traffic};
        s.updateIntent(UserIntent::userConnect);
        s.beginUserConnectAttempt();
        if (c.tunnelUp) {
            // The stage alone makes Windows "connected"; keep the attempt connecting as a
            // configuration-less tunnel would be on a platform that waits for it.
            s.setFlags(false, false, false, UserIntent::userConnect, VpnTunnelState::connecting);
            s.onVpnStageChanged(VpnTunnelState::connected);
            s.setFlags(false, false, false, UserIntent::userConnect, VpnTunnelState::connecting);
        }
        clock.advance(c.endsAfterMs - 1);
        settle();
        EXPECT_EQ(s.stops, 0);
        clock.advance(1);
        settle();
        EXPECT_EQ(s.stops, 1);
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
    clock.advance(10'000);
    settle();
    EXPECT_EQ(service.stops, 0);
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    clock.advance(20'000);
    settle();
    EXPECT_EQ(service.stops, 1);
}

TEST(TrafficStats, TotalsSurviveCounterRestartsAndPickOneUnit) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    TrafficStatsManager t;
    t.applyTotals(1024.0 * 1024 * 3, 1024);
    EXPECT_EQ(t.recvTotalText(), QStringLiteral("3.00"));
    EXPECT_EQ(t.sentTotalText(), QStringLiteral("0.00"));
    EXPECT_EQ(t.recvUnitText(), QStringLiteral("MB"));
    EXPECT_EQ(t.downloadSpeedText(), QStringLiteral("0 B/s"));  // no elapsed time yet

    clock.advance(2000);
    t.applyTotals(1024.0 * 1024 * 4, 1024 + 1024 * 3);
    EXPECT_EQ(t.downloadSpeedText(), QStringLiteral("512.0 KB/s"));
    EXPECT_EQ(t.uploadSpeedText(), QStringLiteral("1.5 KB/s"));

    clock.advance(1000);
    t.applyTotals(1024.0 * 1024, 0);  // the native counters restarted
    EXPECT_EQ(t.recvTotalText(), QStringLiteral("5.00"));
    EXPECT_EQ(t.downloadSpeedText(), QStringLiteral("0 B/s"));
    EXPECT_EQ(t.sessionReceivedBytes(), 1024LL * 1024 * 5);  // never goes back on a restart

    t.resetForNewSession();
    EXPECT_EQ(t.recvTotalText(), QStringLiteral("0.0"));
    EXPECT_EQ(t.sessionReceivedBytes(), 0);
    EXPECT_EQ(t.recvUnitText(), QStringLiteral("MB"));
    kit::Clock::setInstance(nullptr);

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
