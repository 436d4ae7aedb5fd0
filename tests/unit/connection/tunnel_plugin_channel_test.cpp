/*
 * Tests TunnelPluginChannel from the app side of a messenger hub, with a scripted handler on the
 * native side that answers from fields and records each call. A test sets the answer, blocks on
 * the coroutine, and then compares both the result and the recorded calls, so the order of
 * messages is checked as well. Towards the end, one test puts the real TunnelPlugin on the native
 * side and reaches it through ConnectionFacade too. The last one sends events the other way, over
 * the stream channel.
 */
#include "doro/channel/tunnel_plugin_channel.h"

#include "plugins/tunnel/tunnel_plugin.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "kit/clock.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

const QString kPrefix = QString::fromLatin1(kTunnelChannelPrefix);

// A scripted native side of the control channel that records every call.
struct ScriptedPlugin {
    // Declared before control, which is built from its native side.
    engine::MessengerHub hub;
    engine::MethodChannel control{hub.nativeSide(), kPrefix + QStringLiteral("/wgcontrol")};
    QStringList calls;
    QVariantMap startArguments;
    // A function and not a value, so that the answer can change from one poll to the next within a
    // single start.
    std::function<QVariant()> stageAnswer = [] { return QVariant(QStringLiteral("disconnected")); };
    QVariant stopAnswer = true;

    // The handler keeps a pointer to this object, so a ScriptedPlugin must stay where it was built
    // and not be copied or moved.
    ScriptedPlugin() {
        control.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            // Recorded before any answer is chosen, so methods without an answer of their own are
            // listed too; they get an empty success.
            calls << call.method;
            if (call.method == QLatin1String("stage")) return result.success(stageAnswer());
            if (call.method == QLatin1String("stop")) return result.success(stopAnswer);
            if (call.method == QLatin1String("start")) startArguments = call.arguments.toMap();
            // Deliberately a list where a map is expected; the stop test uses it to show that
            // getState then returns an empty map.
            if (call.method == QLatin1String("getState")) return result.success(QVariantList{1, 2});
            result.success();
        });
    }
};

// Runs an event loop until the task ends, which lets the scripted replies arrive while the test
// waits.
template <class T>
T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

TEST(TunnelPluginChannel, StageCodesMapAsTheAppExpects) {
    // A missing, empty, refused or unknown code counts as disconnected instead of failing. The
    // codes sent over the channel differ from the enum names, as with wait_connection and
    // waitingConnection.
    const std::vector<std::pair<QVariant, VpnStage>> cases = {
        {QVariant(), VpnStage::disconnected},
        {QString(), VpnStage::disconnected},
        {QStringLiteral("denied"), VpnStage::disconnected},
        {QStringLiteral("no-such-stage"), VpnStage::disconnected},
        {QStringLiteral("wait_connection"), VpnStage::waitingConnection},
        {QStringLiteral("prepare"), VpnStage::preparing},
        {QStringLiteral("no_connection"), VpnStage::noConnection},
        {QStringLiteral("connected"), VpnStage::connected},
    };
    ScriptedPlugin plugin;
    TunnelPluginChannel channel(plugin.hub.appSide());
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer.toString().toStdString());
        plugin.stageAnswer = [a = answer] { return a; };
        EXPECT_EQ(run(channel.stage()), expected);
    }
    EXPECT_EQ(vpnStageText(VpnStage::waitingConnection), QStringLiteral("VpnStage.waitingConnection"));
}

TEST(TunnelPluginChannel, StopIsTrueOnlyForAnExactTrue) {
    ScriptedPlugin plugin;
    TunnelPluginChannel channel(plugin.hub.appSide());
    // QVariant itself would convert both the text "true" and the number 1 to true, so these rows
    // fail if the channel uses a plain toBool.
    for (const auto& [answer, expected] : std::vector<std::pair<QVariant, bool>>{
             {QVariant(), false}, {false, false}, {QStringLiteral("true"), false}, {1, false}, {true, true}}) {
        plugin.stopAnswer = answer;
        EXPECT_EQ(run(channel.stopVpn()), expected) << answer.toString().toStdString();
    }
    EXPECT_TRUE(run(channel.getState()).isEmpty());
}

TEST(TunnelPluginChannel, StartSendsFiveKeysUnlessAListIsGiven) {
    ScriptedPlugin plugin;
    TunnelPluginChannel channel(plugin.hub.appSide());
    // The last two members are the lists. Empty ones are left out of the message, which leaves the
    // five keys checked below.
    ConnectParams params{QStringLiteral("bundle"),
                         QStringLiteral("198.51.100.1"),
                         QStringLiteral("[Interface]"),
                         QStringLiteral("203.0.113.5:51820"),
                         QStringLiteral("203.0.113.5"),
                         {},
                         {}};
    QCoro::waitFor(channel.startWindowsVpn(params));
    // The scripted stage is disconnected, so the one check is enough and no stop is sent before
    // the start.
    EXPECT_EQ(plugin.calls, (QStringList{"stage", "start"}));
    QStringList keys = plugin.startArguments.keys();
    keys.sort();
    EXPECT_EQ(keys,
              (QStringList{"managerIp", "providerBundleIdentifier", "serverAddress", "serverIp", "wgQuickConfig"}));

    // Only the list that is given adds its key; splitDomains stays out.
    params.dnsServers = {QStringLiteral("1.1.1.1")};
    QCoro::waitFor(channel.startWindowsVpn(params));
    EXPECT_EQ(plugin.startArguments.value(QStringLiteral("dnsServers")).toStringList(), params.dnsServers);
    EXPECT_FALSE(plugin.startArguments.contains(QStringLiteral("splitDomains")));
}

TEST(TunnelPluginChannel, PreStopPollsAtMostFiftyTimesThenStarts) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    struct Case {
        const char* name;
        int disconnectedAfterPolls;  // -1: never
        int expectedStagePolls;
    };
    for (const Case& c : {Case{"never stops", -1, 50}, Case{"stops at the third poll", 3, 3}}) {
        SCOPED_TRACE(c.name);
        ScriptedPlugin plugin;
        int stageCalls = 0;
        plugin.stageAnswer = [&] {
            // Call 0 is the check that leads to the stop; the polls after it count from 1. With 3,
            // calls 0 to 2 answer "reconnect" and call 3 answers "disconnected", which makes 1 + 3
            // stage calls. A tunnel that never stops gives 1 + 50.
            const int poll = stageCalls++;
            if (c.disconnectedAfterPolls > 0 && poll >= c.disconnectedAfterPolls)
                return QVariant(QStringLiteral("disconnected"));
            return QVariant(QStringLiteral("reconnect"));
        };
        TunnelPluginChannel channel(plugin.hub.appSide());
        bool done = false;
        // A named closure: the coroutine reads its captures through it after the first suspension.
        auto start = [&]() -> QCoro::Task<> {
            co_await channel.startWindowsVpn({});
            done = true;
        };
        auto task = start();
        // Each turn delivers replies first, so that the next wait is already set when the clock
        // moves by one poll interval, and then runs what the clock woke. The limit of 200 turns
        // keeps a start that never finishes from hanging the test.
        for (int i = 0; i < 200 && !done; ++i) {
            QCoreApplication::processEvents();
            clock.advance(TunnelPluginChannel::kPreStopPollMs);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(plugin.calls.count(QStringLiteral("stop")), 1);
        EXPECT_EQ(plugin.calls.count(QStringLiteral("stage")), 1 + c.expectedStagePolls);
        // The start is sent even when the tunnel never reported disconnected: the wait is bounded
        // and does not fail the start.
        EXPECT_EQ(plugin.calls.last(), QStringLiteral("start"));
    }
    kit::Clock::setInstance(nullptr);
}

TEST(TunnelPluginChannel, LocalOperationsTouchNoChannel) {
    ScriptedPlugin plugin;
    TunnelPluginChannel channel(plugin.hub.appSide());
    // These three are answered by the channel itself, so the recorder must stay empty.
    EXPECT_FALSE(run(channel.clearPendingGrpcEvents()));
    EXPECT_EQ(run(channel.drainPendingGrpcEvents()), 0);
    EXPECT_FALSE(run(channel.getLastStartError()));
    EXPECT_TRUE(plugin.calls.isEmpty());
}

TEST(TunnelPluginChannel, TalksToTheRealPlugin) {
    engine::MessengerHub hub;
    // The service path names nothing that exists, so the test does not depend on an installed
    // service. The prefix has to be the channel's own, or no message would reach the plug-in.
    tunnel::TunnelPlugin plugin{
        hub.nativeSide(), kit::Clock::instance(), {QStringLiteral("/nonexistent/doro-tunnel-service"), kPrefix, 1000}};
    // The facade owns its own channel. The second one below shares the hub, so both talk to the
    // same plug-in.
    ConnectionFacade facade(std::make_unique<TunnelPluginChannel>(hub.appSide()));
    TunnelPluginChannel channel(hub.appSide());
    QCoro::waitFor(facade.initialize());
    EXPECT_EQ(run(channel.stage()), VpnStage::disconnected);
    EXPECT_TRUE(run(facade.stopVpn()));
    EXPECT_EQ(run(channel.getState()).value(QStringLiteral("serviceName")).toString(), QStringLiteral("doro_client"));

    // A start with a bad configuration is refused by the plug-in and fails the caller.
    std::optional<QString> code;
    // The closure is a temporary, but it lives until the end of this full expression, and waitFor
    // returns before that, so the coroutine can still use its captures.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await facade.connect(
                ConnectParams{{}, QStringLiteral("x;y"), QStringLiteral("[Interface]"), {}, {}, {}, {}});
        } catch (const TunnelPluginError& e) {
            code = e.code;
        }
    }());
    // code stays empty if nothing is thrown, so a start that is wrongly accepted fails here as
    // well.
    EXPECT_EQ(code, QStringLiteral("INVALID_CONFIG"));
}

TEST(TunnelPluginChannel, ControlStreamEventsThatAreNotMapsArriveEmpty) {
    engine::MessengerHub hub;
    engine::EventChannel events(hub.nativeSide(), kPrefix + QStringLiteral("/grpc_stream"));
    std::shared_ptr<engine::EventSink> sink;
    events.setStreamHandler(
        {[&](const QVariant&, std::shared_ptr<engine::EventSink> s) -> std::optional<engine::StreamError> {
             sink = std::move(s);
             return std::nullopt;
         },
         [](const QVariant&) -> std::optional<engine::StreamError> { return std::nullopt; }});
    TunnelPluginChannel channel(hub.appSide());
    QList<QVariantMap> received;
    kit::Subscription sub = channel.grpcStream([&](const QVariantMap& m) { received << m; });
    // The sink exists only once the app's listen request has reached the native side, so events
    // are pumped for a few turns until then.
    for (int i = 0; i < 10 && !sink; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(sink);
    // Neither a list nor a text is a map. Both are still delivered, as empty maps, which is why
    // three events are expected and not one.
    sink->success(QVariantList{1});
    sink->success(QStringLiteral("text"));
    sink->success(QVariantMap{{QStringLiteral("method"), QStringLiteral("updateTrafficStats")}});
    for (int i = 0; i < 10 && received.size() < 3; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 3);
    EXPECT_TRUE(received[0].isEmpty());
    EXPECT_TRUE(received[1].isEmpty());
    EXPECT_EQ(received[2].value(QStringLiteral("method")).toString(), QStringLiteral("updateTrafficStats"));
}

}  // namespace
