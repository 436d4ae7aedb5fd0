// The plug-in's own rules (one start or stop at a time, the stages and errors it reports, traffic
// counting) over a backend the test drives step by step.
#include "plugins/tunnel/tunnel_plugin.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "kit/async.h"
#include "kit/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace {

using tunnel::Stage;
using tunnel::TunnelBackend;

// Stands in for the platform backend. Its public fields do two jobs: some script the next answer,
// the others record what the plug-in asked for. Stage signals are emitted inside the calls, so a
// test sees them in the order a call makes progress.
class ScriptedBackend : public TunnelBackend {
public:
    // Each start waits here until the test answers it.
    kit::Completer<StartResult> startAnswer;
    // Handed out as is by statistics(); an empty value plays a service that gives no counters.
    std::optional<tunnel::TrafficTotals> totals;
    // A copy of the request of the latest start, kept so that a restart can be compared with what
    // the app first sent.
    tunnel::StartRequest lastRequest;
    int starts = 0;
    int stops = 0;
    // Whether a tunnel is held. A successful start or an adoption sets it and stop() clears it;
    // tests that emit lost() clear it by hand first.
    bool holds = false;

    bool isValidServiceName(const QString& name) const override { return !name.contains(QLatin1Char('/')); }
    QString serviceName() const override { return name_; }
    void setServiceName(const QString& name) override { name_ = name; }
    bool holdsTunnel() const override { return holds; }

    // Counts and reports Preparing before it suspends, so a test can wait for starts to change and
    // know that the call is now parked on startAnswer. If the answer was completed beforehand, the
    // start runs through without waiting for the test.
    QCoro::Task<StartResult> start(tunnel::StartRequest request) override {
        ++starts;
        lastRequest = request;
        emit stageChanged(Stage::Preparing, {}, 0);
        const StartResult result = co_await startAnswer;
        // Set only once the answer is in, so a stop that reached the backend too early would find
        // nothing held and report no Disconnecting.
        holds = result.error == StartError::None;
        co_return result;
    }
    // Reports Disconnecting only when a tunnel is held, then waits if stopAnswer is set. The
    // tunnel counts as held until that wait is over.
    QCoro::Task<StopResult> stop() override {
        ++stops;
        if (holds) emit stageChanged(Stage::Disconnecting, {}, 0);
        if (stopAnswer) co_await *stopAnswer;
        holds = false;
        co_return StopResult{};
    }
    QCoro::Task<std::optional<tunnel::TrafficTotals>> statistics() override { co_return totals; }
    // Takes over the service described by leftRunning and reports its stage. The call is counted
    // before the check, so adoptions also shows calls that had nothing to take over.
    QCoro::Task<std::optional<Stage>> adoptRunningService() override {
        ++adoptions;
        if (holds || !leftRunning) co_return std::nullopt;
        holds = true;
        emit stageChanged(*leftRunning, {}, 0);
        co_return leftRunning;
    }
    QString keptServiceLog() const override { return {}; }

    // A stop waits here when set, until the test completes it.
    std::optional<kit::Completer<>> stopAnswer;
    // The stage of a service an earlier client left running; none when none runs.
    std::optional<Stage> leftRunning;
    // Counts calls, not successes: a value of 1 after several queries means the plug-in did not
    // ask again while it held the tunnel.
    int adoptions = 0;

private:
    QString name_ = QStringLiteral("doro_client");
};

QString channelPrefix() { return QString::fromLatin1(tunnel::kTunnelChannelPrefix); }

// Both ends of the channels in one process: the plug-in sits on the native side of the hub, the
// control channel and the two streams on the app side. Member order matters, because the plug-in's
// initializer uses hub and backend, which must already exist.
struct Rig {
    engine::MessengerHub hub;
    // The plug-in's unique_ptr takes ownership in the next initializer. This raw pointer is only a
    // view for the test, must not be deleted, and is valid for as long as the plug-in keeps the
    // backend.
    ScriptedBackend* backend = new ScriptedBackend;
    // The clock is read here, at construction, so a test with a fake clock has to install it
    // before it creates a Rig.
    tunnel::TunnelPlugin plugin{hub.nativeSide(), kit::Clock::instance(),
                                tunnel::TunnelPlugin::Options{{}, channelPrefix(), 1000},
                                std::unique_ptr<TunnelBackend>(backend)};
    engine::MethodChannel control{hub.appSide(), channelPrefix() + QStringLiteral("/wgcontrol")};
    engine::EventStream stageStream{hub.appSide(), channelPrefix() + QStringLiteral("/wgstage")};
    engine::EventStream grpcStream{hub.appSide(), channelPrefix() + QStringLiteral("/grpc_stream")};
    QStringList stages;
    QList<QVariantMap> traffic;

    // Both listeners are attached before a test can make its first call, so the recorded lists
    // start with the first event.
    Rig() {
        stageStream.listen({}, {[this](const QVariant& v) { stages << v.toString(); }, {}, {}});
        grpcStream.listen({}, {[this](const QVariant& v) {
                                   const QVariantMap e = v.toMap();
                                   // Events on this stream are maps with a method name and a data
                                   // map. Only traffic updates are kept, so other events cannot
                                   // disturb the counts a test checks.
                                   if (e.value(QStringLiteral("method")) == QStringLiteral("updateTrafficStats"))
                                       traffic << e.value(QStringLiteral("data")).toMap();
                               },
                               {},
                               {}});
    }
    // Runs the event loop until the answer arrives. A start must therefore have its startAnswer
    // completed beforehand, or this never returns; use send() for calls that are meant to stay
    // open.
    engine::MethodResponse call(const QString& m, const QVariant& a = {}) { return QCoro::waitFor(control.call(m, a)); }
    // Sends a call without waiting for its answer.
    void send(const QString& m, const QVariant& a, std::optional<engine::MethodResponse>* answer) {
        // The pointer is written when the answer arrives, so the optional must outlive the call.
        // Until then it stays empty, which is how tests tell an open call from an answered one.
        control.invokeMethod(m, a, [answer](const engine::MethodResponse& r) { *answer = r; });
    }
    // Reads the error through getState, as the app would, and not from the plug-in object.
    QString lastError() {
        return call(QStringLiteral("getState")).value.toMap().value(QStringLiteral("lastError")).toString();
    }
};

// The configuration is a bare section header. The scripted backend does not parse it, so the
// outcome of a start depends on startAnswer alone.
QVariantMap startArgs() {
    return {{QStringLiteral("wgQuickConfig"), QStringLiteral("[Interface]")},
            {QStringLiteral("serverIp"), QStringLiteral("203.0.113.7")},
            {QStringLiteral("managerIp"), QStringLiteral("198.51.100.2")},
            {QStringLiteral("dnsServers"), QVariantList{QStringLiteral("10.0.0.53")}}};
}

}  // namespace

// Holds the first start open, sends a stop and another start into it, and checks that the stop is
// queued while the second start is refused.
TEST(TunnelPluginBackend, AStopDuringAStartWaitsForTheStartToSettleThenTearsItDown) {
    Rig r;
    std::optional<engine::MethodResponse> started;
    std::optional<engine::MethodResponse> stopped;
    r.send(QStringLiteral("start"), startArgs(), &started);
    // Once the count is 1 the first start is suspended inside the backend, which is the state the
    // stop has to meet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.backend->starts == 1; }));
    EXPECT_EQ(r.backend->lastRequest.dnsServers, QStringList{QStringLiteral("10.0.0.53")});
    r.send(QStringLiteral("stop"), QVariant(), &stopped);
    std::optional<engine::MethodResponse> second;
    r.send(QStringLiteral("start"), startArgs(), &second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }));
    EXPECT_EQ(second->errorCode, QStringLiteral("ALREADY_RUNNING"));
    // One more turn of the event loop, so that a stop answered or passed on too early would show
    // in the two checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped.has_value());
    EXPECT_EQ(r.backend->stops, 0);

    // A default StartResult means success, so holds becomes true and the waiting stop has a tunnel
    // to tear down.
    r.backend->startAnswer.complete(TunnelBackend::StartResult{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.has_value(); }));
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(started->isSuccess());
    EXPECT_EQ(stopped->value, QVariant(true));
    EXPECT_EQ(r.backend->stops, 1);
    EXPECT_EQ(r.backend->starts, 1);
    // The backend emits the first two stages; "disconnected" comes from the plug-in. A single
    // "prepare" confirms that the refused start never got as far as the backend.
    EXPECT_EQ(r.stages, (QStringList{"prepare", "disconnecting", "disconnected"}));
}

TEST(TunnelPluginBackend, AFailedStartAnswersItsErrorAndEndsDisconnected) {
    struct Case {
        TunnelBackend::StartError error;
        const char* code;
        QStringList stages;
    };
    // InvalidConfig and Failed share the stage "invalid", so only the error code tells them apart.
    // SERVICE_RUNNING is the exception that reports no closing stage after "prepare".
    const Case cases[] = {
        {TunnelBackend::StartError::InvalidConfig, "INVALID_CONFIG", {"prepare", "invalid", "disconnected"}},
        {TunnelBackend::StartError::ServiceRunning, "SERVICE_RUNNING", {"prepare"}},
        {TunnelBackend::StartError::Denied, "ELEVATION_DENIED", {"prepare", "denied", "disconnected"}},
        {TunnelBackend::StartError::Failed, "START_FAILED", {"prepare", "invalid", "disconnected"}},
    };
    for (const Case& c : cases) {
        // A new Rig for each case keeps the stages and the last error of one case out of the next.
        Rig r;
        // Completed before the call, because call() blocks until the start has its answer. The
        // message holds the code, as in "why START_FAILED", so lastError can be matched to its
        // case.
        r.backend->startAnswer.complete(TunnelBackend::StartResult{c.error, QStringLiteral("why %1").arg(c.code)});
        const auto answer = r.call(QStringLiteral("start"), startArgs());
        QCoreApplication::processEvents();
        EXPECT_EQ(answer.errorCode, QLatin1String(c.code));
        EXPECT_EQ(r.stages, c.stages) << c.code;
        EXPECT_EQ(r.lastError(), QStringLiteral("why %1").arg(c.code));
        // Nothing holds the plug-in: the next start goes to the backend again.
        r.backend->startAnswer = {};
        // The completer was replaced first because the old one still carries the failure and would
        // give it to this start as well.
        r.backend->startAnswer.complete(TunnelBackend::StartResult{});
        EXPECT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess()) << c.code;
    }
}

TEST(TunnelPluginBackend, StagesErrorsAndALostServiceReachTheChannel) {
    Rig r;
    r.backend->startAnswer.complete(TunnelBackend::StartResult{});
    ASSERT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess());
    emit r.backend->stageChanged(Stage::Connecting, {}, 0);
    // The time is larger than 32 bits can hold (4'294'967'295), so a narrowing anywhere on the way
    // to getState would change the value compared below.
    emit r.backend->stageChanged(Stage::Connected, {}, 1'700'000'000'123);
    EXPECT_EQ(r.call(QStringLiteral("stage")).value.toString(), QStringLiteral("connected"));
    EXPECT_EQ(r.call(QStringLiteral("getState")).value.toMap().value(QStringLiteral("connectedAtMs")),
              QVariant(qint64(1'700'000'000'123)));
    // A bad name, or another name while a tunnel runs, is refused.
    EXPECT_EQ(r.call(QStringLiteral("initialize"), QVariantMap{{QStringLiteral("win32ServiceName"), "a/b"}}).errorCode,
              QStringLiteral("INVALID_ARGUMENT"));
    // "other" passes the backend's name check, so this refusal can only come from the tunnel that
    // is held.
    EXPECT_EQ(
        r.call(QStringLiteral("initialize"), QVariantMap{{QStringLiteral("win32ServiceName"), "other"}}).errorCode,
        QStringLiteral("BUSY"));

    // lost() is only a signal here and changes no state in the scripted backend, so the flag is
    // cleared by hand before it.
    r.backend->holds = false;
    emit r.backend->lost();
    EXPECT_EQ(r.call(QStringLiteral("stage")).value.toString(), QStringLiteral("disconnected"));
    // This general text is used because no stage before the loss carried a message.
    EXPECT_EQ(r.lastError(), QStringLiteral("the tunnel service ended"));

    // A reason the tunnel gave before it ended is kept.
    r.backend->startAnswer = {};
    r.backend->startAnswer.complete(TunnelBackend::StartResult{});
    ASSERT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess());
    // The message arrives with the Invalid stage. The lost() that follows must not replace it with
    // the general text seen above.
    emit r.backend->stageChanged(Stage::Invalid, QStringLiteral("handshake failed"), 0);
    r.backend->holds = false;
    emit r.backend->lost();
    EXPECT_EQ(r.lastError(), QStringLiteral("handshake failed"));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.stages, (QStringList{"prepare", "connecting", "connected", "disconnected", "prepare", "invalid",
                                     "disconnected"}));
}

// Starts the counter before the tunnel is up, then moves a fake clock one sample at a time while
// the totals change.
TEST(TunnelPluginBackend, TrafficEventsCarryTotalsAndTheIncrementSinceTheLastSample) {
    kit::FakeClock clock;
    // Installed before the Rig, whose plug-in picks up the clock when built. The inner block
    // destroys the Rig before the clock is taken away again.
    kit::Clock::setInstance(&clock);
    {
        Rig r;
        r.backend->startAnswer.complete(TunnelBackend::StartResult{});
        ASSERT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess());
        ASSERT_TRUE(r.call(QStringLiteral("startTrafficCounter")).isSuccess());
        r.backend->totals = tunnel::TrafficTotals{100, 40};
        clock.advance(1000);  // not connected yet: no sample
        emit r.backend->stageChanged(Stage::Connected, {}, 5);
        // First sample: there is no earlier one to subtract, so the increments equal the totals,
        // 100 and 40.
        clock.advance(1000);
        r.backend->totals = tunnel::TrafficTotals{150, 90};
        // Second sample: 150 - 100 gives 50 sent and 90 - 40 gives 50 received.
        clock.advance(1000);
        r.backend->totals.reset();  // no answer: no event
        clock.advance(1000);
        // Waits for the two expected events, then runs the loop once more so that a surplus third
        // one would fail the exact count.
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.traffic.size() >= 2; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(r.traffic.size(), 2);
        const auto expect = [](const QVariantMap& e, qint64 sent, qint64 recv, qint64 sentIncr, qint64 recvIncr) {
            EXPECT_EQ(e.value(QStringLiteral("sentTotal")).toLongLong(), sent);
            EXPECT_EQ(e.value(QStringLiteral("recvTotal")).toLongLong(), recv);
            EXPECT_EQ(e.value(QStringLiteral("sentIncr")).toLongLong(), sentIncr);
            EXPECT_EQ(e.value(QStringLiteral("recvIncr")).toLongLong(), recvIncr);
            EXPECT_EQ(e.value(QStringLiteral("connectedAtMs")).toLongLong(), 5);
        };
        expect(r.traffic[0], 100, 40, 100, 40);
        expect(r.traffic[1], 150, 90, 50, 50);
    }
    // The fake clock is a local of this test; leaving it installed would give later tests a
    // dangling pointer.
    kit::Clock::setInstance(nullptr);
}

TEST(TunnelPluginBackend, InitializeAndGetStateReportTheStageOfAServiceLeftRunning) {
    Rig r;
    // Nothing is held yet, so the first query that looks for a running service adopts this one.
    r.backend->leftRunning = Stage::Connected;
    ASSERT_TRUE(r.call(QStringLiteral("initialize"), QVariantMap{{"win32ServiceName", "doro_client"}}).isSuccess());
    EXPECT_EQ(r.call(QStringLiteral("stage")).value.toString(), QStringLiteral("connected"));
    // The adoption reports the service's own stage. There is no "prepare", since nothing was
    // started.
    EXPECT_EQ(r.stages, QStringList{"connected"});
    // Held now: a second look takes nothing over again.
    EXPECT_EQ(r.call(QStringLiteral("getState")).value.toMap().value("stage").toString(), QStringLiteral("connected"));
    EXPECT_EQ(r.backend->adoptions, 1);

    // The pre-stop of a start stops it; the start then goes ahead.
    EXPECT_EQ(r.call(QStringLiteral("stop")).value, QVariant(true));
    // stop() clears only holds. With leftRunning still set, the next getState could adopt the same
    // service again and would not report "disconnected".
    r.backend->leftRunning.reset();
    EXPECT_EQ(r.call(QStringLiteral("getState")).value.toMap().value("stage").toString(),
              QStringLiteral("disconnected"));
    std::optional<engine::MethodResponse> started;
    // Sent without waiting, because startAnswer is completed only further down.
    r.send(QStringLiteral("start"), startArgs(), &started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.backend->starts == 1; }));
    r.backend->startAnswer.complete(TunnelBackend::StartResult{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }));
    EXPECT_TRUE(started->isSuccess());
    EXPECT_EQ(r.stages, (QStringList{"connected", "disconnecting", "disconnected", "prepare"}));
}

// The mirror of a stop during a start: here the later call is a start, and it is queued and not
// refused.
TEST(TunnelPluginBackend, AStartDuringAStopWaitsForTheStopThenStarts) {
    Rig r;
    // Set directly to skip a start; without it stop() would not report Disconnecting, which the
    // test waits for.
    r.backend->holds = true;
    r.backend->stopAnswer = kit::Completer<>();
    std::optional<engine::MethodResponse> stopped;
    std::optional<engine::MethodResponse> started;
    r.send(QStringLiteral("stop"), QVariant(), &stopped);
    // Disconnecting is emitted just before the backend suspends, so seeing it means that the stop
    // is under way and still open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.stages.contains("disconnecting"); }));
    r.send(QStringLiteral("start"), startArgs(), &started);
    // Several turns of the event loop give a start that fails to wait enough time to reach the
    // backend and be counted.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(started.has_value());
    EXPECT_EQ(r.backend->starts, 0);
    r.backend->stopAnswer->complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.backend->starts == 1; }));
    // Checked without another wait: the stop must already be answered by the time the queued start
    // reaches the backend.
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->value, QVariant(true));
    r.backend->startAnswer.complete(TunnelBackend::StartResult{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }));
    EXPECT_TRUE(started->isSuccess());
    EXPECT_EQ(r.stages, (QStringList{"disconnecting", "disconnected", "prepare"}));
}

// A tunnel that was up and ends by itself is started again with the same request after 1, 2 and
// 5 s, then no more; one that never came up is not, and a stop ends a recovery that waits.
TEST(TunnelPluginBackend, ATunnelThatEndsByItselfIsStartedAgainAFewTimes) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    {
        Rig r;
        // This completer stays in place until the failing part below, so each start until then
        // succeeds at once.
        r.backend->startAnswer.complete(TunnelBackend::StartResult{});
        const auto endsByItself = [&] {
            r.backend->holds = false;
            emit r.backend->lost();
        };
        ASSERT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess());
        endsByItself();  // before it was up
        // Longer than the three delays together (1 + 2 + 5 = 8 s), so a restart planned at any of
        // them would have happened by now.
        clock.advance(10'000);
        EXPECT_EQ(r.backend->starts, 1);

        ASSERT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess());
        // Each delay is tested at its edge: no start one millisecond before it, one start exactly
        // on it. Connected is reported in every round, yet the next delay is the longer one, so
        // coming up again does not take the row back to 1 s.
        for (const int delayMs : {1000, 2000, 5000}) {
            emit r.backend->stageChanged(Stage::Connected, {}, 5);
            const int before = r.backend->starts;
            endsByItself();
            clock.advance(delayMs - 1);
            EXPECT_EQ(r.backend->starts, before) << delayMs;
            clock.advance(1);
            EXPECT_EQ(r.backend->starts, before + 1) << delayMs;
            EXPECT_EQ(r.backend->lastRequest.config, QStringLiteral("[Interface]"));
        }
        emit r.backend->stageChanged(Stage::Connected, {}, 5);
        endsByItself();
        clock.advance(60'000);
        // One start that never came up, one by hand and three restarts make 5; the fourth loss
        // adds none.
        EXPECT_EQ(r.backend->starts, 5);

        ASSERT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess());
        emit r.backend->stageChanged(Stage::Connected, {}, 5);
        endsByItself();
        // The stop falls within the first 1 s delay. It succeeds although no tunnel is held, and
        // the restart that was waiting must not follow.
        ASSERT_TRUE(r.call(QStringLiteral("stop")).isSuccess());
        clock.advance(10'000);
        EXPECT_EQ(r.backend->starts, 6);

        // Restarts that fail take the next delay each, then stop: never a restart every second.
        ASSERT_TRUE(r.call(QStringLiteral("start"), startArgs()).isSuccess());
        emit r.backend->stageChanged(Stage::Connected, {}, 5);
        // Swapped only after the start by hand has succeeded, so the failure is met by the
        // restarts alone.
        r.backend->startAnswer = {};
        r.backend->startAnswer.complete(
            TunnelBackend::StartResult{TunnelBackend::StartError::Failed, QStringLiteral("no device")});
        endsByItself();
        for (const int delayMs : {1000, 2000, 5000}) {
            const int before = r.backend->starts;
            clock.advance(delayMs - 1);
            EXPECT_EQ(r.backend->starts, before) << delayMs;
            clock.advance(1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return r.backend->starts == before + 1; })) << delayMs;
        }
        clock.advance(120'000);
        // 6 so far, one start by hand and three failed restarts. A failed restart uses up its
        // delay just as a successful one does.
        EXPECT_EQ(r.backend->starts, 10);
    }
    kit::Clock::setInstance(nullptr);
}
