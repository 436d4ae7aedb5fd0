// The desktop stage monitor against the tunnel service, and the host's power and confirmation
// channels played by the test.
#include "tunnel_service_fixture.h"

#include "doro/bindings/services/desktop_host_services.h"
#include "doro/bindings/services/windows_vpn_stage_monitor.h"
#include "shared/base/app_event_bus.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include "kit/deps.h"
#include "kit/log.h"

namespace tunneltest {
namespace {

// Puts the real stage monitor on top of the faked service, so a test can feed it the plug-in's
// stage codes and compare what the display shows and which plug-in calls follow.
class StageMonitor : public TunnelServiceFixture {
protected:
    // The base goes first, since it creates the service that the monitor is built over.
    void SetUp() override {
        TunnelServiceFixture::SetUp();
        monitor = std::make_unique<WindowsVpnStageMonitor>(*service, selection, stream, channels, traffic);
    }
    // The monitor goes before the base resets the service it was made with.
    void TearDown() override {
        monitor.reset();
        TunnelServiceFixture::TearDown();
    }
    std::unique_ptr<WindowsVpnStageMonitor> monitor;
};

// Each case starts from a new service and monitor, sends its codes one at a time, then compares
// the final display and only the plug-in calls those codes caused.
TEST_F(StageMonitor, StageCodes) {
    struct Case {
        const char* name;
        bool connectedFirst;
        QStringList codes;
        VpnDisplayState display;
        QStringList pluginCalls;  // after the connect
    };
    const Case cases[] = {
        {"ignored codes change nothing",
         true,
         {QStringLiteral("reasserting"), QStringLiteral("authenticating"), QStringLiteral("prepare"),
          QStringLiteral("denied"), QStringLiteral("exiting"), QStringLiteral("invalid")},
         VpnDisplayState::connected,
         {}},
        {"connected twice: the second is dropped",
         true,
         {QStringLiteral("connected"), QStringLiteral("connected")},
         VpnDisplayState::connected,
         {QStringLiteral("counterOn")}},
        {"reconnect while connected: automatic reconnect, handled every time",
         true,
         {QStringLiteral("connected"), QStringLiteral("reconnect"), QStringLiteral("reconnect")},
         VpnDisplayState::reconnecting,
         {QStringLiteral("counterOn")}},
        {"wait_connection on a first connect: connecting, no reconnect",
         false,
         {QStringLiteral("wait_connection")},
         VpnDisplayState::connecting,
         {}},
        {"disconnected while connected: reconnecting",
         true,
         {QStringLiteral("connected"), QStringLiteral("disconnected")},
         VpnDisplayState::reconnecting,
         {QStringLiteral("counterOn")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp before the body and runs TearDown after it, so tearing down
        // first keeps the pairs balanced and gives every case fresh fakes.
        TearDown();
        SetUp();
        // Without a connect only the user's wish is set: no tunnel has been up yet, which is what
        // makes wait_connection count as a first connect.
        if (c.connectedFirst) connect();
        else service->updateIntent(UserIntent::userConnect);
        // The connect has already recorded calls of its own. Their number is taken here so that
        // mid(before) leaves them out of the comparison.
        const int before = static_cast<int>(pluginCalls().size());
        for (const QString& code : c.codes) {
            monitor->handleStageChanged(code);
            // At most two steps of 500 ms, so what is queued gets done while a timer due more than
            // 1000 ms ahead does not fire between two codes.
            drain(2);
        }
        EXPECT_EQ(shown(), c.display) << toText(shown()).toStdString();
        EXPECT_EQ(pluginCalls().mid(before), c.pluginCalls);
    }
}

// The plug-in's stages of the rebuild after a failed first readiness probe keep the connect
// showing as connecting until the rebuild's probe has answered.
TEST_F(StageMonitor, TheReadinessRebuildsStagesShowConnectingUntilItsProbeAnswered) {
    // Replaces the fixture's callback, which tells the service directly; here the plug-in's
    // connected stage takes the way through the monitor.
    channels.record->onConnected = [this] { monitor->handleStageChanged(QStringLiteral("connected")); };
    // The first probe takes this false. The script is then empty, so the second probe waits on
    // `second`, and the rebuild stays open until the test answers.
    probe.results = {false};
    kit::Completer<bool> second;
    probe.holdAfterResults = second;
    kit::Completer<> stopHeld;
    // Keeps the rebuild's stop unanswered after it was recorded, which leaves room to play the
    // stages that arrive while the old tunnel goes down.
    channels.record->holdStop = stopHeld;
    stream.answers.push_back(onlineConfig());
    QList<VpnDisplayState> seen;
    auto sub = display.vpnDisplayState.listen([&](const VpnDisplayState& s) { seen << s; });
    // Spawned and not awaited, because the start cannot finish while the test holds back its stop
    // and its second probe.
    kit::spawn(service->start(false, true));
    settle();
    ASSERT_EQ(probe.targets.size(), 1);
    ASSERT_TRUE(pluginCalls().contains(QStringLiteral("stop")));
    for (const char* code : {"disconnecting", "disconnected"}) {
        monitor->handleStageChanged(QString::fromLatin1(code));
        settle();
        EXPECT_EQ(shown(), VpnDisplayState::connecting) << code;
    }
    // Cleared first so that later stops pass straight through. The stop already waiting has its
    // own copy of the completer and is released by complete().
    channels.record->holdStop.reset();
    stopHeld.complete();
    settle();
    ASSERT_EQ(probe.targets.size(), 2) << "the rebuild probes again";
    monitor->handleStageChanged(QStringLiteral("connecting"));
    monitor->handleStageChanged(QStringLiteral("connected"));
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    // shown() only looks at the end of a step; the recorded list also catches a connected that
    // flashed up in between.
    EXPECT_FALSE(seen.contains(VpnDisplayState::connected));
    second.complete(true);
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::connected);
}

// What an ended tunnel service left of its log reaches the app's log once.
TEST_F(StageMonitor, TheEndedServicesLogGoesIntoTheAppLogOnce) {
    QStringList lines;
    // The sink refers to the local `lines`, so it has to be removed before the test returns:
    // TearDown still runs the service and may log.
    kit::setLogSink([&](kit::LogLevel, const QString& tag, const QString& message) {
        if (tag == QLatin1String("tunnel.service")) lines << message;
    });
    // What the fake plug-in returns from getState. The error becomes one line with a prefix and
    // the log one line for each entry; its closing newline must not add an empty one.
    channels.record->state = {{"lastError", "cannot set the tunnel's DNS: none"},
                              {"serviceLog", "10:00 bring-up\n10:01 cannot set the tunnel's DNS: none\n"}};
    monitor->handleStageChanged(QStringLiteral("connecting"));
    monitor->handleStageChanged(QStringLiteral("disconnected"));
    settle();
    // The second run ends with the same state still in the plug-in, so handing it over again would
    // show up as six lines instead of three.
    monitor->handleStageChanged(QStringLiteral("connecting"));
    monitor->handleStageChanged(QStringLiteral("disconnected"));
    settle();
    kit::setLogSink({});
    EXPECT_EQ(lines, (QStringList{"the tunnel service ended with: cannot set the tunnel's DNS: none", "10:00 bring-up",
                                  "10:01 cannot set the tunnel's DNS: none"}));
}

// The same code on a healthy connection moves the display to reconnecting, as the table in
// StageCodes shows. During the recovery it must not start a second retry beside it.
TEST_F(StageMonitor, AReconnectCodeDuringUnhealthyRecoveryChangesNothing) {
    connect();
    service->beginUnhealthyTunnelRecovery();
    const VpnDisplayState before = shown();
    monitor->handleStageChanged(QStringLiteral("reconnect"));
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(service->session().retrying);
}

TEST_F(StageMonitor, AUserDisconnectTurnsTheCounterOffAndResetsTheTotals) {
    connect();
    monitor->handleStageChanged(QStringLiteral("connected"));
    drain(2);
    traffic.applyTotals(5e6, 7e6);
    // Makes sure there is something to reset; without it the final check for 0.0 could pass on
    // totals that never moved.
    EXPECT_NE(traffic.recvTotalText(), QStringLiteral("0.0"));
    // The intent has to change before the stage arrives: a disconnected code while the user still
    // wants the tunnel is shown as reconnecting.
    service->updateIntent(UserIntent::userDisconnect);
    monitor->handleStageChanged(QStringLiteral("disconnected"));
    drain(2);
    EXPECT_EQ(pluginCalls().last(), QStringLiteral("counterOff"));
    EXPECT_EQ(traffic.recvTotalText(), QStringLiteral("0.0"));
}

TEST_F(StageMonitor, HealthEvents) {
    connect();
    doro::AppEventBus::instance().fire(doro::ConnectionUnhealthyEvent{});
    // The display is compared only after the queue has run, so the test does not depend on the
    // event being handled inside fire().
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
    doro::AppEventBus::instance().fire(doro::ConnectionHealthyEvent{});
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    // While the stream reconnects the display says reconnecting.
    service->onGrpcStreamReconnecting(std::make_exception_ptr(std::runtime_error("UNAVAILABLE")));
    // Called directly, without the bus: an unhealthy report must not replace the reconnecting
    // display.
    monitor->showConnectionUnhealthy();
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
}

// A connect whose readiness probe failed twice counts as up but shows unhealthy, until the
// port-health reporter's first answer says the path is healthy.
TEST_F(StageMonitor, AConnectWithoutAPassedProbeShowsUnhealthyUntilTheReporterSaysHealthy) {
    // One failure for the first probe and one for the rebuild's. A third probe would pass, since
    // the fake answers true once its script is empty, so the count of two below matters.
    probe.results = {false, false};
    stream.answers.push_back(onlineConfig());
    kit::spawn(service->start(false, true));
    drain();
    EXPECT_EQ(probe.targets.size(), 2);
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy);
    // Lifecycle and display differ here on purpose: the tunnel is up, only the path through it is
    // unproven.
    EXPECT_EQ(service->lifecycle(), VpnTunnelState::connected);
    doro::AppEventBus::instance().fire(doro::ConnectionHealthyEvent{});
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::connected);
}

TEST_F(StageMonitor, AHealthyEventDuringRecoveryBeforeTheTunnelIsUpKeepsTheDisplay) {
    connect();
    service->beginUnhealthyTunnelRecovery();
    // With the lifecycle back at connecting, a healthy report cannot be about the new tunnel, so
    // both the display and the service's unhealthy mark have to stay.
    service->updateLifecycle(VpnTunnelState::connecting);
    const VpnDisplayState before = shown();
    monitor->clearConnectionUnhealthy();
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(service->unhealthy());
}

// The host's side of "power_events" and "doro/native_dialog".
class HostChannels : public TunnelServiceFixture {
protected:
    // Joins both ends in one process: the test answers on nativeSide() while the code under test
    // talks through appSide().
    engine::MessengerHub hub;
};

TEST_F(HostChannels, PowerEventsReachTheServiceAndADoubledResumeCountsOnce) {
    connect();
    kit::Deps registry;
    // The fixture's unique_ptr owns the service, so the registry gets a shared_ptr whose deleter
    // does nothing; a normal one would delete it twice.
    registry.put<VpnService>(std::shared_ptr<VpnService>(service.get(), [](VpnService*) {}));
    std::shared_ptr<engine::EventSink> sink;
    engine::EventChannel(hub.nativeSide(), QStringLiteral("power_events"))
        .setStreamHandler(
            {[&](const QVariant&, std::shared_ptr<engine::EventSink> s) -> std::optional<engine::StreamError> {
                 // Kept so that the test can send host events later, after the listen call has
                 // returned.
                 sink = std::move(s);
                 return std::nullopt;
             },
             {}});
    WindowsPowerService power(hub.appSide(), registry);
    power.initialize();
    // A repeated initialize must not change the number of reconnects expected below.
    power.initialize();
    settle();
    ASSERT_TRUE(sink);
    sink->success(QStringLiteral("sleep"));
    sink->success(QStringLiteral("resume"));
    // No fake time passes between the two resumes, so they count as one wake-up.
    sink->success(QStringLiteral("resume"));
    settle();
    EXPECT_EQ(stream.reconnects, 1);
    sink->error(QStringLiteral("E"), QStringLiteral("broken"));
    // Puts the next resume 1500 ms after the last one, far enough to count as a new wake-up and
    // bring the total to 2.
    advance(1500);
    sink->success(QStringLiteral("resume"));
    settle();
    EXPECT_EQ(stream.reconnects, 2) << "the listener stays after an error";
}

TEST_F(HostChannels, OnlyAnExplicitTrueConfirms) {
    enum class Answer { yes, no, nothing, text, error, missing };
    // The text case matters because QVariant turns the string "true" into a true bool; a plain
    // toBool() on the answer would confirm.
    const std::pair<Answer, bool> cases[] = {{Answer::yes, true},   {Answer::no, false},    {Answer::nothing, false},
                                             {Answer::text, false}, {Answer::error, false}, {Answer::missing, false}};
    NativeDialogService dialogs(hub.appSide());
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(answer));
        QVariantMap asked;
        const engine::MethodChannel host(hub.nativeSide(), QStringLiteral("doro/native_dialog"));
        if (answer == Answer::missing) {
            // An empty handler takes away the one from the previous pass, so the call meets a host
            // that does not know the channel.
            host.setMethodCallHandler({});
        } else {
            host.setMethodCallHandler([&, a = answer](const engine::MethodCall& call, const engine::MethodResult& r) {
                asked = call.arguments.toMap();
                if (a == Answer::yes) r.success(true);
                else if (a == Answer::no) r.success(false);
                else if (a == Answer::nothing) r.success();
                else if (a == Answer::text) r.success(QStringLiteral("true"));
                else r.error(QStringLiteral("E"), QStringLiteral("failed"));
            });
        }
        EXPECT_EQ(await(dialogs.showConfirm(QStringLiteral("Switch?"), QStringLiteral("Yes"), QStringLiteral("No"))),
                  expected);
        // Without a handler nobody receives the arguments and `asked` stays empty.
        if (answer != Answer::missing) {
            EXPECT_EQ(asked, (QVariantMap{{QStringLiteral("message"), QStringLiteral("Switch?")},
                                          {QStringLiteral("confirmText"), QStringLiteral("Yes")},
                                          {QStringLiteral("cancelText"), QStringLiteral("No")}}));
        }
    }
}

}  // namespace
}  // namespace tunneltest
