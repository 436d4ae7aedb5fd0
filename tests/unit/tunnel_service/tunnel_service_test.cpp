// The desktop tunnel service with its collaborators faked and the clock fake: the chain, start
// and stop, the service cleanup, server commands, stream loss, the configuration queue, the
// readiness gate, node switches and system resume.
#include "tunnel_service_fixture.h"

#include "doro/bindings/services/windows_port_health_reporter.h"
#include "shared/net/net_error.h"

#include "manager/v25/client.grpc.pb.h"

#include <grpcpp/create_channel.h>

#include <chrono>

namespace tunneltest {
namespace {

namespace pb = manager::v25::client;

// The fakes (sc, stream, configs, probe, channels and others) and the helpers such as connect(),
// drain() and advance() come from the fixture; the empty subclass gives the suite its name. Table
// tests call TearDown() and SetUp() by hand at the top of a pass, so both must stay callable
// repeatedly within one test, and anything set on a fake has to be set after that SetUp().
class TunnelService : public TunnelServiceFixture {};

TEST_F(TunnelService, UserConnectRunsTheStartStepsInOrderAndHoldsConnectedForTheProbe) {
    sc.running(77);  // left by an earlier client
    stream.answers.push_back(onlineConfig());
    // Holding the probe on a completer stops the start halfway, after the plug-in is up but before
    // readiness is known. The test can then look at the state in between and release the start
    // when it chooses.
    kit::Completer<bool> probeAnswer;
    probe.hold = probeAnswer;
    bool result = false;
    bool done = false;
    // The task and the result pointers are passed as parameters, not captured: parameters live in
    // the coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement, before the coroutine resumes. The pointers refer to locals of the test, so the
    // coroutine has to finish before the test returns.
    kit::spawn([](QCoro::Task<bool> t, bool* r, bool* d) -> QCoro::Task<> {
        *r = co_await std::move(t);
        *d = true;
    }(service->start(false, true), &result, &done));
    drain();
    // The plug-in reports connected while the probe is out: the display stays on connecting.
    service->onVpnStageChanged(VpnTunnelState::connected);
    // The caller's result is held back together with the display: start() does not return on the
    // plug-in's word alone, only once the probe has answered.
    EXPECT_FALSE(done);
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    probeAnswer.complete(true);
    drain();
    ASSERT_TRUE(done);
    EXPECT_TRUE(result);
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    EXPECT_GT(service->connectedSinceMs(), 0);

    // The whole filtered list is compared, so this also proves that a start asks the stream for
    // its configuration exactly once.
    EXPECT_EQ(stream.calls.filter(QStringLiteral("online:")), QStringList{QStringLiteral("online:0:0:net-1:node-1")});
    // The old service is stopped and deleted before the plug-in starts.
    EXPECT_EQ(sc.calls.mid(0, 3),
              (QStringList{QStringLiteral("queryex doro_client"), QStringLiteral("stop doro_client"),
                           QStringLiteral("queryex doro_client")}));
    EXPECT_TRUE(sc.calls.contains(QStringLiteral("DELETE doro_client")));
    EXPECT_FALSE(sc.installed);
    // The cleanup stops an earlier relay; this configuration's relay starts after it.
    EXPECT_EQ(configs.relayCalls, (QStringList{QStringLiteral("stop"), QStringLiteral("start")}));
    EXPECT_EQ(selection.saves, 1);
    EXPECT_EQ(pluginCalls(), (QStringList{QStringLiteral("initialize"), QStringLiteral("start")}));
    // value(0) yields an empty string when no configuration reached the plug-in, so a missing
    // start fails the expectation and does not index past the end of the list.
    EXPECT_TRUE(channels.record->configs.value(0).contains(QString::fromLatin1(kClientPrivate)));
    EXPECT_TRUE(channels.record->configs.value(0).contains(QStringLiteral("Endpoint = 203.0.113.7:51820")));
    EXPECT_EQ(probe.targets, QStringList{QStringLiteral("10.7.0.1:7001")});
    EXPECT_EQ(events.listeners, 1);
    EXPECT_TRUE(stream.calls.contains(QStringLiteral("reset:windowsTunnelStartSuccess")));
    EXPECT_EQ(selection.syncs, QStringList{QStringLiteral("0:net-1:node-1")});
}

// The start-up's removal of an old tunnel service, still running when a connect is pressed:
// the start touches the service (control program, plug-in) only once that removal has ended.
class HeldCleanup final : public StaleServiceCleanup {
public:
    // The waiter awaits its own copy, kept in the coroutine frame. The copy shares its state with
    // the member, which is why completing `ended` from the test resumes this wait. The counter
    // goes up before the suspension, so the test can tell "waiting" from "never asked".
    QCoro::Task<> finished() override {
        ++waits;
        kit::Completer<> until = ended;
        co_await until;
    }
    kit::Completer<> ended;
    int waits = 0;
};

TEST_F(TunnelService, StartWaitsForTheStartUpCleanupBeforeTouchingTheService) {
    HeldCleanup cleanup;
    ports.staleCleanup = &cleanup;
    // The fixture's service was built without this cleanup, so a new one is made after the pointer
    // is placed in ports. Setting ports.staleCleanup later is not what this test relies on.
    service = std::make_unique<WindowsVpnService>(ports);
    stream.answers.push_back(onlineConfig());
    bool done = false;
    bool result = false;
    kit::spawn([](QCoro::Task<bool> t, bool* r, bool* d) -> QCoro::Task<> {
        *r = co_await std::move(t);
        *d = true;
    }(service->start(false, true), &result, &done));
    drain();
    // One wait together with empty call lists pins the order: the start has reached the cleanup
    // and gone no further. Without the wait count, empty lists could also mean that the start had
    // not run at all.
    EXPECT_EQ(cleanup.waits, 1);
    EXPECT_FALSE(done);
    EXPECT_TRUE(sc.calls.isEmpty()) << sc.calls.join(',').toStdString();
    EXPECT_TRUE(pluginCalls().isEmpty()) << pluginCalls().join(',').toStdString();

    cleanup.ended.complete();
    drain();
    ASSERT_TRUE(done);
    EXPECT_TRUE(result);
    EXPECT_FALSE(sc.calls.isEmpty());
    EXPECT_EQ(pluginCalls(), (QStringList{QStringLiteral("initialize"), QStringLiteral("start")}));
}

TEST_F(TunnelService, AFailingOperationFailsOnlyItsCallerAndTheChainRunsInOrder) {
    // Each start fails at the plug-in, after its configuration was fetched, so each needs an
    // answer of its own in the queue.
    channels.record->failConnect = true;
    stream.answers.push_back(onlineConfig());
    stream.answers.push_back(onlineConfig());
    // Two starts and a stop queued at once: they run one after another, in order.
    bool first = true;
    // Both results begin as true and `stopped` as false, the opposite of what is expected, so an
    // operation that never finished cannot pass for one that did.
    bool second = true;
    bool stopped = false;
    kit::spawn([](QCoro::Task<bool> t, bool* r) -> QCoro::Task<> { *r = co_await std::move(t); }(
                                                    service->start(false, true), &first));
    kit::spawn([](QCoro::Task<bool> t, bool* r) -> QCoro::Task<> { *r = co_await std::move(t); }(
                                                    service->start(false, false), &second));
    kit::spawn([](QCoro::Task<> t, bool* d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    }(service->stop(false, true), &stopped));
    drain();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(stopped);
    // The exact list shows three things: initialize runs once and is not repeated by the second
    // start, the first failure does not keep the next operation from running, and a failed start
    // sends no plug-in stop of its own. The one stop comes from the queued stop(), after both
    // starts.
    EXPECT_EQ(pluginCalls(),
              (QStringList{QStringLiteral("initialize"), QStringLiteral("start"), QStringLiteral("start"),
                           QStringLiteral("counterOff"), QStringLiteral("stop")}));
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
}

TEST_F(TunnelService, AFullStopTearsDownStopsTheServiceTwiceAndDisposesTheStreamOnce) {
    connect();
    // The service is set running only after connect(), because the cleanup at the beginning of a
    // start would have deleted it. The query count is taken next so that connect()'s own queries
    // do not enter the sum below.
    sc.running(99);
    const auto queriesBefore = sc.calls.filter(QStringLiteral("queryex")).size();
    awaitVoid(service->stop(false, true));
    drain();
    // mid(2) skips the initialize and start left by connect(). The counter is switched off before
    // the plug-in is stopped.
    EXPECT_EQ(pluginCalls().mid(2), (QStringList{QStringLiteral("counterOff"), QStringLiteral("stop")}));
    // Force stop, delete, then the cleanup's force stop finds nothing left.
    EXPECT_EQ(sc.calls.filter(QStringLiteral("stop doro_client")).size(), 1);
    // The three queries are the look before the stop, the poll after it that sees the service
    // stopped, and the later cleanup's look, which finds it deleted and so sends no second stop.
    EXPECT_EQ(sc.calls.filter(QStringLiteral("queryex")).size() - queriesBefore, 3);
    EXPECT_FALSE(sc.installed);
    EXPECT_EQ(stream.count(QStringLiteral("dispose")), 1);
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    EXPECT_EQ(service->connectedSinceMs(), 0);
    EXPECT_EQ(service->intent(), UserIntent::userDisconnect);
}

// The cleanup before every start, against the service control's outputs.
TEST_F(TunnelService, CleanupSequence) {
    struct Case {
        const char* name;
        bool installed;
        FakeServiceControl::Shape shape;
        // The rows use -1 for a service that stays in STOP_PENDING through all the polls; 1 lets
        // it be stopped at the first poll.
        int pendingQueries;
        qint64 pid;
        // Number of polls after which the service is gone, as if deleted by someone else; -1 keeps
        // it there. With 3, the expected calls are the stop, three polls and the delete, and no
        // kill although a pid is known.
        int vanishAfter;
        QStringList calls;  // after the first query
        // Counted from sc.startMs, which each pass sets to the current fake time. The value 6000
        // is the full wait: 12 polls, 500 ms apart.
        qint64 killAtMs;    // -1: no kill
    };
    const QString q = QStringLiteral("queryex doro_client");
    const QString st = QStringLiteral("stop doro_client");
    const QString del = QStringLiteral("DELETE doro_client");
    // Twelve is the limit of the wait for a stop. Changing the number of polls or their spacing
    // also changes the kill time of 6000 in the table and the index range of the spacing check at
    // the end of the loop.
    const QStringList twelvePolls = [&] {
        QStringList l;
        for (int i = 0; i < 12; ++i) l << q;
        return l;
    }();
    const Case cases[] = {
        {"absent: no stop, no kill, the delete fails quietly",
         false,
         FakeServiceControl::Shape::normal,
         0,
         0,
         -1,
         {del},
         -1},
        {"no STATE line counts as stopped", true, FakeServiceControl::Shape::noStateLine, 0, 5, -1, {del}, -1},
        {"stops at the first poll", true, FakeServiceControl::Shape::normal, 1, 5, -1, QStringList{st, q, del}, -1},
        {"stuck in STOP_PENDING: 12 polls 500 ms apart, then taskkill", true, FakeServiceControl::Shape::normal, -1,
         4242, -1, QStringList{st} + twelvePolls + QStringList{QStringLiteral("/PID 4242 /F"), del}, 6000},
        {"stuck with pid 0: no kill", true, FakeServiceControl::Shape::normal, -1, 0, -1,
         QStringList{st} + twelvePolls + QStringList{del}, -1},
        {"vanishes during the polls", true, FakeServiceControl::Shape::normal, -1, 4242, 3,
         QStringList{st, q, q, q, del}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls and times are read by the same index further down, so they must be cleared
        // together. The fake clock runs on from pass to pass, hence the new startMs.
        sc.calls.clear();
        sc.times.clear();
        sc.startMs = clock.nowMs();
        sc.installed = c.installed;
        sc.state = c.installed ? QStringLiteral("RUNNING") : QStringLiteral("STOPPED");
        sc.pid = c.pid;
        sc.shape = c.shape;
        sc.pendingQueries = c.pendingQueries;
        sc.vanishAfterQueries = c.vanishAfter;
        // A start that fails here leaves no tunnel up, so the next row begins from the same state
        // without a new fixture. The configuration is queued in every pass because the fetch comes
        // before the failure.
        channels.record->failConnect = true;  // ends the start after the cleanup
        stream.answers.push_back(onlineConfig());
        EXPECT_FALSE(await(service->start(false, true)));
        drain();
        ASSERT_FALSE(sc.calls.isEmpty());
        EXPECT_EQ(sc.calls.first(), q);
        // The start's cleanup; the failed start's own force stop follows.
        const QStringList startCleanup = sc.calls.mid(1, c.calls.size());
        EXPECT_EQ(startCleanup, c.calls);
        // The search covers the whole list, including the force stop that follows the failed
        // start. A result of -1 therefore means that neither of the two cleanups killed anything.
        // Where a kill is expected, the assertion on the index must come before it is used to read
        // sc.times.
        const int kill = static_cast<int>(sc.calls.indexOf(QStringLiteral("/PID 4242 /F")));
        if (c.killAtMs < 0) {
            EXPECT_EQ(kill, -1);
        } else {
            ASSERT_GE(kill, 0);
            EXPECT_EQ(sc.times[kill], c.killAtMs);
            // The delete follows 600 ms after the kill.
            EXPECT_EQ(sc.times[kill + 1] - sc.times[kill], 600);
        }
        // Applies to the two stuck rows only. Index 0 is the query, 1 the stop and 2 to 13 the
        // twelve polls, so the loop checks the gap before each poll, the first one counted from
        // the stop. The kill at index 14 follows the last poll without a further wait, which is
        // how it lands on 6000.
        for (int i = 2; i < sc.calls.size() && i <= 13 && c.pendingQueries == -1 && c.vanishAfter < 0; ++i)
            EXPECT_EQ(sc.times[i] - sc.times[i - 1], 500);
        channels.record->failConnect = false;
    }
}

TEST_F(TunnelService, DisconnectCommands) {
    connect();
    // Code 5 twice within 5 s: one logout, through the manager client's seam.
    awaitVoid(service->onDisconnectCommand(5));
    advance(4000);
    awaitVoid(service->onDisconnectCommand(5));
    // The first command comes at 0 ms and the second at 4000 ms, inside the 5000 ms window, so the
    // second is dropped. The full list is compared, so a second logout would fail here.
    EXPECT_EQ(logout.calls, QStringList{QStringLiteral("streamLogout:tokenExpired")});
    EXPECT_EQ(service->intent(), UserIntent::userDisconnect);
    EXPECT_EQ(stream.count(QStringLiteral("dispose")), 0) << "the logout stops the tunnel itself";

    // Any other code: the stream disposed, a full stop, then the dialog for the code.
    advance(6000);
    awaitVoid(service->onDisconnectCommand(1));
    drain();
    EXPECT_GE(stream.count(QStringLiteral("dispose")), 1);
    EXPECT_TRUE(pluginCalls().contains(QStringLiteral("stop")));
    // Only code 1 is listed: code 5 went to the logout and raised no dialog through this path.
    EXPECT_EQ(events.dialogs, QList<int>{1});
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    // A different code within 5 s is handled; the same one is not.
    awaitVoid(service->onDisconnectCommand(1));
    awaitVoid(service->onDisconnectCommand(2));
    EXPECT_EQ(events.dialogs, (QList<int>{1, 2}));
}

TEST_F(TunnelService, StreamMessagesReachTheirHandlers) {
    connect();
    ControlStreamMessage stats = command(StreamAction::updateStats);
    stats.trafficStats = StreamTrafficStatistics{12345};
    stream.sink->onConfig(stats);
    EXPECT_EQ(configs.trafficUsed, QList<qint64>{12345});
    stream.sink->onConfig(onlineConfig());  // unchanged: kept
    drain();
    // One processed configuration is from connect() and one is the repeat. The statistics message
    // goes to the traffic figure and adds none. An unchanged configuration still counts as
    // processed; what it does not do is start the plug-in again, as the next line shows.
    EXPECT_EQ(configs.processed.size(), 2);
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 1);
}

// Stream loss while connected: the teardown waits for the guard and the debounce.
TEST_F(TunnelService, StreamLossTeardownWaitsForTheGuardThenTheDebounce) {
    connect();
    const int stopsBefore = static_cast<int>(pluginCalls().count(QStringLiteral("stop")));
    // The loss is put at 3000 ms so that both limits matter and end at different times: the guard
    // at 8000 ms after connect, the debounce at 3000 + 10000 = 13000 ms. The advances below stop
    // at 7999, 8000, 12999 and 13000 ms, one millisecond on each side of both limits.
    advance(3000);
    service->onGrpcStreamReconnecting(std::make_exception_ptr(std::runtime_error("UNAVAILABLE: stream reset")));
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    EXPECT_TRUE(service->teardownRetryArmed());
    advance(4999);  // guard until 8000 ms after connect
    EXPECT_FALSE(service->streamTeardownApplied());
    advance(1);  // guard over: the debounce counts 10 s from the loss, 5 s are left
    EXPECT_FALSE(service->streamTeardownApplied());
    // When the guard ends, the retry has to be armed once more for the 5000 ms still left. If it
    // were armed only once, nothing would bring the teardown about at 13000 ms.
    EXPECT_TRUE(service->teardownRetryArmed());
    advance(4999);
    EXPECT_FALSE(service->streamTeardownApplied());
    advance(1);
    drain();
    EXPECT_TRUE(service->streamTeardownApplied());
    EXPECT_EQ(pluginCalls().count(QStringLiteral("stop")), stopsBefore + 1);
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    EXPECT_EQ(stream.count(QStringLiteral("dispose")), 0) << "a reconnect stop keeps the stream";

    // The stream comes back: its next configuration rebuilds the tunnel on the same stream.
    service->onGrpcStreamRecovered();
    // The teardown took the plug-in down but left the session wanting a tunnel. So this
    // configuration, although the same as the one before, starts the plug-in a second time and is
    // not skipped as unchanged.
    stream.sink->onConfig(onlineConfig());
    drain();
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2);
    EXPECT_EQ(stream.count(QStringLiteral("online:")), 1) << "no new stream for the rebuild";
}

TEST_F(TunnelService, StreamLossWithoutTeardown) {
    struct Case {
        const char* name;
        bool probeHealthy;
        bool connected;
        const char* error;
        // Whether the tunnel is down right after the loss, with no time advanced. This separates
        // an immediate teardown from one that is merely waiting for the guard or the debounce.
        bool tornDownAt0;
    };
    const Case cases[] = {
        {"a name-resolution failure skips guard and debounce", false, true, "DNS resolution failed: name resolution",
         true},
        {"a healthy probe keeps the tunnel", true, true, "UNAVAILABLE", false},
        {"nothing was ever connected", false, false, "getaddrinfo failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row needs a tunnel that has not been connected before, which matters most for the
        // last one, and stop counts and retry timers of its own. The probe's health is set before
        // the loss, since the loss handler consults it.
        TearDown();
        SetUp();
        stream.probeHealthy = c.probeHealthy;
        if (c.connected) connect();
        const auto stopsBefore = pluginCalls().count(QStringLiteral("stop"));
        service->onGrpcStreamReconnecting(std::make_exception_ptr(std::runtime_error(c.error)));
        drain(4);
        EXPECT_EQ(service->streamTeardownApplied(), c.tornDownAt0);
        EXPECT_EQ(pluginCalls().count(QStringLiteral("stop")) > stopsBefore, c.tornDownAt0);
        // Ten seconds is past both the guard and the debounce, so it is the healthy probe that
        // keeps the tunnel up here. The retry stays armed, so a probe that fails later can still
        // lead to a teardown.
        if (c.probeHealthy) {
            advance(10'000);
            EXPECT_FALSE(service->streamTeardownApplied());
            EXPECT_TRUE(service->teardownRetryArmed()) << "checked again every 10 s";
        }
    }
}

// What the runtime answers when the manager's name does not resolve (a resolver on loopback where
// none listens).
net::NetError realNameResolutionFailure() {
    // In gRPC's dns scheme the part after the two slashes names the DNS server to ask, here a
    // loopback port. The .invalid domain is reserved and never resolves. The error text thus comes
    // from the gRPC runtime in use, and a change of its wording would show up in the test below.
    auto channel = grpc::CreateChannel("dns://127.0.0.1:1/doro-test.invalid:7926", grpc::InsecureChannelCredentials());
    auto stub = pb::DoroClient::NewStub(channel);
    grpc::ClientContext ctx;
    // This is real time, not the fake clock: the call blocks the test thread. The deadline bounds
    // it, and running into it would give code 4, which the assertion on code 14 in the test would
    // catch.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    pb::Empty req, resp;
    return net::NetError::fromStatus(stub->Ping(&ctx, req, &resp));
}

// A stream lost because the manager's name no longer resolves tears the tunnel down at once, and a
// failed port report on such an error is logged as "dns".
TEST_F(TunnelService, ARealNameResolutionFailureSkipsTheGuardAndTheDebounce) {
    const net::NetError dns = realNameResolutionFailure();
    ASSERT_EQ(dns.code(), 14) << dns.toString().toStdString();
    EXPECT_EQ(WindowsPortHealthReporter::errorClass(dns), QStringLiteral("dns")) << dns.toString().toStdString();
    // Code 14 is UNAVAILABLE both for a failed lookup and for a closed socket, so the code alone
    // cannot tell them apart. The same code must give "dns" for the real failure and "unavailable"
    // for this text.
    EXPECT_EQ(WindowsPortHealthReporter::errorClass(net::NetError::status(14, "Socket closed")),
              QStringLiteral("unavailable"));
    EXPECT_EQ(WindowsPortHealthReporter::errorClass(net::NetError::status(4, "Deadline Exceeded")),
              QStringLiteral("deadline"));

    connect();
    const auto stopsBefore = pluginCalls().count(QStringLiteral("stop"));
    advance(1000);  // well inside the guard
    service->onGrpcStreamReconnecting(std::make_exception_ptr(net::NetException(dns)));
    drain(4);
    EXPECT_TRUE(service->streamTeardownApplied()) << dns.toString().toStdString();
    EXPECT_EQ(pluginCalls().count(QStringLiteral("stop")), stopsBefore + 1);
}

TEST_F(TunnelService, ConfigurationQueue) {
    connect();
    // Both counters run over the whole test, connect() included, so the numbers below are running
    // totals: one start from the beginning, two after the rebuild.
    const auto starts = [&] { return pluginCalls().count(QStringLiteral("start")); };
    const auto stops = [&] { return pluginCalls().count(QStringLiteral("stop")); };

    // Unchanged on a healthy tunnel: nothing stopped or started.
    stream.calls.clear();
    service->onGrpcConfigReceived(onlineConfig());
    drain();
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(stops(), 0);
    EXPECT_TRUE(stream.calls.contains(QStringLiteral("reset:grpcConfigDrainComplete")));
    EXPECT_FALSE(service->session().retrying);

    // Unchanged but unhealthy: rebuilt, the stop marked as a recovery stop.
    service->markConnectionUnhealthy();
    service->onGrpcConfigReceived(onlineConfig());
    drain();
    EXPECT_EQ(starts(), 2);
    EXPECT_EQ(stops(), 1);

    // Newest wins: two configurations while a start runs; only the second is processed.
    service->clearConnectionUnhealthyState();
    configs.processed.clear();
    kit::Completer<std::optional<ControlStreamMessage>> fetched;
    // The tunnel is stopped and the new start is held in its fetch, so the next two configurations
    // arrive while an operation is running. Address .2 is replaced in the queue by .3, the fetch
    // then answers with .1, and .3 is processed after it and is the last one given to the plug-in.
    stream.hold = fetched;
    kit::spawn(service->stop(true));
    drain();
    kit::spawn(service->start(true));
    settle();
    service->onGrpcConfigReceived(onlineConfig("198.51.100.2:51820"));
    service->onGrpcConfigReceived(onlineConfig("198.51.100.3:51820"));
    fetched.complete(onlineConfig("198.51.100.1:51820"));
    drain();
    EXPECT_FALSE(configs.processed.contains(QStringLiteral("198.51.100.2:51820")));
    EXPECT_TRUE(configs.processed.contains(QStringLiteral("198.51.100.3:51820")));
    EXPECT_TRUE(channels.record->configs.last().contains(QStringLiteral("198.51.100.3:51820")));
}

TEST_F(TunnelService, ConfigurationHeldWhileAStopWaitsAndOldGenerationsAreDropped) {
    connect();
    const auto starts = [&] { return pluginCalls().count(QStringLiteral("start")); };
    // A configuration arriving while a stop waits: nothing until the stop finishes.
    kit::Completer<> release;
    // The plug-in's stop is held open, so the service's stop() is still running when the
    // configuration arrives. Applied at that moment, it would start a tunnel in the middle of a
    // teardown.
    channels.record->holdStop = release;
    kit::spawn(service->stop(true));
    settle();
    service->onGrpcConfigReceived(onlineConfig("198.51.100.9:51820"));
    settle();
    EXPECT_TRUE(configs.processed.filter(QStringLiteral("198.51.100.9")).isEmpty());
    channels.record->holdStop.reset();
    release.complete();
    drain();
    EXPECT_EQ(configs.processed.filter(QStringLiteral("198.51.100.9")).size(), 1);
    EXPECT_EQ(starts(), 2);

    // One queued before the stream reconnects belongs to the old stream: never applied.
    kit::Completer<> release2;
    channels.record->holdStop = release2;
    kit::spawn(service->stop(true));
    settle();
    service->onGrpcConfigReceived(onlineConfig("198.51.100.10:51820"));
    // The order matters: the configuration is queued first and the loss reported second, which
    // makes the queued one outdated. The start count stays at 2, so releasing the stop brings up
    // nothing.
    service->onGrpcStreamReconnecting(std::make_exception_ptr(std::runtime_error("UNAVAILABLE")));
    channels.record->holdStop.reset();
    release2.complete();
    drain();
    EXPECT_TRUE(configs.processed.filter(QStringLiteral("198.51.100.10")).isEmpty());
    EXPECT_EQ(starts(), 2);
}

TEST_F(TunnelService, ABadPortReportOwnsTheTunnelAndHoldsConfigurations) {
    connect();
    // The report works as a pair of calls. The first stops the tunnel and marks the session as
    // recovering; from then on configurations are queued but not processed. The second ends the
    // recovery and lets the queued one through, which gives the second start.
    EXPECT_TRUE(await(service->prepareUnhealthyPortReport()));
    EXPECT_TRUE(service->tunnelStoppedForRecovery());
    EXPECT_TRUE(service->session().recovering());
    EXPECT_EQ(pluginCalls().count(QStringLiteral("stop")), 1);
    service->onGrpcConfigReceived(onlineConfig("198.51.100.4:51820"));
    drain();
    EXPECT_TRUE(configs.processed.filter(QStringLiteral("198.51.100.4")).isEmpty()) << "held during the report";
    awaitVoid(service->handleUnhealthyPortReported());
    drain();
    EXPECT_EQ(configs.processed.filter(QStringLiteral("198.51.100.4")).size(), 1);
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2);
    EXPECT_FALSE(service->tunnelStoppedForRecovery());

    // A success with nothing queued: the tunnel stays down until the stream sends one.
    EXPECT_TRUE(await(service->prepareUnhealthyPortReport()));
    awaitVoid(service->handleUnhealthyPortReported());
    drain();
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2);
    // A stale success changes nothing.
    awaitVoid(service->handleUnhealthyPortReported());
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2);
}

TEST_F(TunnelService, ReadinessProbeTargetsThatCannotBeProbedCompleteAtOnce) {
    // Only the first element names the pair type; the braces after it take the same one. The port
    // is a qint64 so that 70000 reaches the check whole: cut to 16 bits it would become 4464, a
    // valid port, and be probed.
    for (const auto& [host, port] : {std::pair<std::string, qint64>{"", 7001}, {"10.7.0.1", 0}, {"10.7.0.1", 70000}}) {
        SCOPED_TRACE(host + ":" + std::to_string(port));
        TearDown();
        SetUp();
        connect(onlineConfig("203.0.113.7:51820", "node-1", "net-1", QString::fromStdString(host), port));
        EXPECT_TRUE(probe.targets.isEmpty());
        // Readiness completes without a probe. If it waited for one that cannot be sent, the start
        // would have nothing to end it.
        EXPECT_TRUE(service->session().readinessCompleted);
    }
}

TEST_F(TunnelService, AFailedProbeRebuildsOnceFromThePreparedConfigurationThenPromotes) {
    // One failure for each of the two starts, but only one configuration in the stream's queue:
    // the rebuild has to use the one it already holds.
    probe.results = {false, false};
    stream.answers.push_back(onlineConfig());
    QList<VpnDisplayState> seen;
    // The list records the changes between the checks, so a brief "connected" during the rebuild
    // would be caught even though the final state is right. It is declared before the subscription
    // and so outlives it.
    auto sub = display.vpnDisplayState.listen([&](const VpnDisplayState& s) { seen << s; });
    bool first = true;
    kit::spawn([](QCoro::Task<bool> t, bool* r) -> QCoro::Task<> { *r = co_await std::move(t); }(
                                                    service->start(false, true), &first));
    drain();
    EXPECT_FALSE(first) << "the first start hands over to the rebuild";
    EXPECT_EQ(stream.count(QStringLiteral("online:")), 1) << "the rebuild fetches nothing";
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2);
    EXPECT_EQ(probe.targets.size(), 2);
    EXPECT_EQ(shown(), VpnDisplayState::unhealthy) << "no probe passed: up, but not shown as connected";
    EXPECT_TRUE(service->session().readinessCompleted);
    EXPECT_GT(service->connectedSinceMs(), 0) << "the port-health reporter takes over";
    for (VpnDisplayState s : seen)
        EXPECT_TRUE(s == VpnDisplayState::connecting || s == VpnDisplayState::unhealthy) << toText(s).toStdString();
}

// The rebuild after a failed first probe is still gated: nothing shows connected until its probe
// has answered.
TEST_F(TunnelService, TheRebuildAfterAFailedProbeShowsConnectedOnlyOnceItsProbeAnswered) {
    for (const bool secondPasses : {true, false}) {
        SCOPED_TRACE(secondPasses ? "second probe passes" : "second probe fails");
        TearDown();
        SetUp();
        // The first probe takes its failure from the list, and the second, the rebuild's, then
        // waits on the completer. This freezes the test between the second start and its
        // readiness.
        probe.results = {false};
        kit::Completer<bool> second;
        probe.holdAfterResults = second;
        stream.answers.push_back(onlineConfig());
        QList<VpnDisplayState> seen;
        auto sub = display.vpnDisplayState.listen([&](const VpnDisplayState& s) { seen << s; });
        kit::spawn(service->start(false, true));
        drain();
        ASSERT_EQ(probe.targets.size(), 2) << "the rebuild probes again";
        EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2);
        EXPECT_FALSE(seen.contains(VpnDisplayState::connected));
        EXPECT_EQ(shown(), VpnDisplayState::connecting);
        EXPECT_EQ(service->connectedSinceMs(), 0);
        second.complete(secondPasses);
        drain();
        EXPECT_EQ(shown(), secondPasses ? VpnDisplayState::connected : VpnDisplayState::unhealthy);
        EXPECT_TRUE(service->session().readinessCompleted);
        // The listener writes to a list local to this pass, so it is ended before the list goes
        // and before the next TearDown() and SetUp().
        sub.cancel();
    }
}

TEST_F(TunnelService, AProbeFailureDuringAStreamReconnectWaitsForTheNextConfiguration) {
    kit::Completer<bool> probeAnswer;
    probe.hold = probeAnswer;
    stream.answers.push_back(onlineConfig());
    kit::spawn(service->start(false, true));
    settle();
    // The flag is raised while the probe is already out, so it has to be looked at when the result
    // arrives and not only when the probe is sent. A rebuild now would use a configuration from
    // the stream being replaced.
    service->setGrpcStreamReconnect(true);
    probeAnswer.complete(false);
    settle();
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 1) << "no rebuild";
    EXPECT_EQ(shown(), VpnDisplayState::connecting);
    EXPECT_FALSE(service->session().readinessCompleted);
}

TEST_F(TunnelService, AUserDisconnectDuringTheProbeMakesItsResultVoid) {
    kit::Completer<bool> probeAnswer;
    probe.hold = probeAnswer;
    stream.answers.push_back(onlineConfig());
    bool result = true;
    kit::spawn([](QCoro::Task<bool> t, bool* r) -> QCoro::Task<> { *r = co_await std::move(t); }(
                                                    service->start(false, true), &result));
    drain();
    // The stop is asked for while the start is still waiting on its probe. The later answer is a
    // pass, so only the user's disconnect can explain why the start returns false and nothing is
    // shown as connected.
    kit::spawn(service->stop(false, true));
    settle();
    probeAnswer.complete(true);
    drain();
    EXPECT_FALSE(result);
    EXPECT_EQ(shown(), VpnDisplayState::disconnected);
    EXPECT_EQ(service->connectedSinceMs(), 0);
}

TEST_F(TunnelService, NodeSwitchRefusedInAnInvalidState) {
    connect();
    // connect() uses net-1, so the two refusals are for a missing network and for a network other
    // than the connected one.
    for (const auto& network : {QString(), QStringLiteral("net-2")}) {
        const DesktopNodeSwitchResult r = await(service->switchNode(false, network, QStringLiteral("node-2")));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, QStringLiteral("invalid_state"));
    }
    // The refusal comes before the stream is asked, so the server never hears of a switch. The
    // attempt after the stop uses the right network, which leaves the stopped tunnel as the
    // reason.
    EXPECT_EQ(stream.count(QStringLiteral("switch:")), 0);
    awaitVoid(service->stop(false, true));
    const DesktopNodeSwitchResult r =
        await(service->switchNode(false, QStringLiteral("net-1"), QStringLiteral("node-2")));
    EXPECT_EQ(r.reason, QStringLiteral("invalid_state"));
}

TEST_F(TunnelService, NodeSwitchAppliesTheNewNodesConfigurationAndReplaysDeferredMessages) {
    connect();
    selection.connectedNode = QStringLiteral("node-1");
    kit::Completer<std::optional<ControlStreamMessage>> answer;
    // With the answer held, the switch is still running when the stream's own configuration
    // arrives. That one equals the answer on purpose: applied early or replayed as something new,
    // it would add a third start.
    stream.hold = answer;
    DesktopNodeSwitchResult result;
    bool done = false;
    kit::spawn([](QCoro::Task<DesktopNodeSwitchResult> t, DesktopNodeSwitchResult* r, bool* d) -> QCoro::Task<> {
        *r = co_await std::move(t);
        *d = true;
    }(service->switchNode(false, QStringLiteral("net-1"), QStringLiteral("node-2")), &result, &done));
    settle();
    EXPECT_EQ(shown(), VpnDisplayState::reconnecting);
    // A configuration on the stream during the switch waits for its end.
    stream.sink->onConfig(onlineConfig("198.51.100.20:51820", "node-2"));
    answer.complete(onlineConfig("198.51.100.20:51820", "node-2"));
    drain();
    ASSERT_TRUE(done);
    EXPECT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(stream.calls.filter(QStringLiteral("switch:")),
              QStringList{QStringLiteral("switch:0:net-1:node-2:30000")});
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2) << "node B's configuration differs: rebuilt";
    EXPECT_TRUE(channels.record->configs.last().contains(QStringLiteral("198.51.100.20:51820")));
    EXPECT_EQ(shown(), VpnDisplayState::connected);
    // The selection is synced to the new node after the switch, so the stored choice follows the
    // node actually in use.
    EXPECT_EQ(selection.syncs.last(), QStringLiteral("0:net-1:node-2"));
    // The deferred message was replayed: the same configuration, so no further rebuild.
    EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 2);
    EXPECT_FALSE(service->nodeSwitchInProgress());
}

// Port health watches the new node once the switch has applied it, whether the tunnel was rebuilt
// for it (its connected stage arriving while the switch still runs) or kept.
TEST_F(TunnelService, PortHealthRunsAgainOnceANodeSwitchHasApplied) {
    // The first endpoint differs from the connected one and forces a rebuild; the second is the
    // endpoint connect() already uses, so the tunnel is kept. The two paths end the switch
    // differently, and port health has to run again after both.
    for (const char* endpoint : {"198.51.100.20:51820", "203.0.113.7:51820"}) {
        SCOPED_TRACE(endpoint);
        TearDown();
        SetUp();
        connect();
        channels.record->stageBeforeAnswer = true;
        selection.connectedNode = QStringLiteral("node-1");
        stream.answers = {onlineConfig(endpoint, "node-2")};
        const DesktopNodeSwitchResult r =
            await(service->switchNode(false, QStringLiteral("net-1"), QStringLiteral("node-2")));
        drain();
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        EXPECT_EQ(shown(), VpnDisplayState::connected);
        EXPECT_TRUE(portHealthRuns()) << stream.calls.join(' ').toStdString();
    }
}

TEST_F(TunnelService, NodeSwitchRollsBack) {
    struct Case {
        const char* name;
        bool previousAuto;
        // The answer to the request for the new node, followed by the answer to the request for
        // the old one. They are queued in that order, and std::nullopt stands for no answer.
        std::optional<ControlStreamMessage> target;
        std::optional<ControlStreamMessage> restore;
        QString restoreCall;
        VpnDisplayState after;
    };
    const Case cases[] = {
        {"no answer: the previous node within 5 s", false, std::nullopt, onlineConfig(),
         QStringLiteral("switch:0:net-1:node-1:5000"), VpnDisplayState::connected},
        {"an answer for another node", false, onlineConfig("198.51.100.30:51820", "node-3"), onlineConfig(),
         QStringLiteral("switch:0:net-1:node-1:5000"), VpnDisplayState::connected},
        {"from the automatic node: automatic again", true, std::nullopt, onlineConfig(),
         QStringLiteral("switch:1:net-1::5000"), VpnDisplayState::connected},
        {"the previous node does not answer either", false, std::nullopt, std::nullopt,
         QStringLiteral("switch:0:net-1:node-1:5000"), VpnDisplayState::reconnecting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        connect();
        selection.connectedNode = QStringLiteral("node-1");
        selection.connectedAuto = c.previousAuto;
        stream.answers = {c.target, c.restore};
        const DesktopNodeSwitchResult r =
            await(service->switchNode(false, QStringLiteral("net-1"), QStringLiteral("node-2")));
        drain();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, QStringLiteral("target_config_unavailable"));
        // The second switch request is the rollback. It has its own limit of 5000 ms, against
        // 30000 ms for the first, and for an automatic selection it carries the flag 1 and an
        // empty node in place of the node's name. value(1) gives an empty string if no rollback
        // was sent.
        EXPECT_EQ(stream.calls.filter(QStringLiteral("switch:")).value(1), c.restoreCall);
        EXPECT_EQ(shown(), c.after);
        // In all four rows the count stays at the one start from connect(). The configuration for
        // node-3 is therefore turned down before it gets to the plug-in, and the tunnel is not
        // rebuilt on the way back.
        EXPECT_EQ(pluginCalls().count(QStringLiteral("start")), 1) << "the restored configuration is unchanged";
        // Back on the previous node, port health watches it again.
        if (c.after == VpnDisplayState::connected) {
            EXPECT_TRUE(portHealthRuns()) << stream.calls.join(' ').toStdString();
        }
    }
}

TEST_F(TunnelService, SystemResume) {
    connect();
    // Two resumes 200 ms apart: one reconnect; a third 1000 ms after the first is accepted.
    awaitVoid(service->onSystemResume());
    // The calls fall at 0, 200 and 1000 ms. The second is ignored as a repeat of the first, and
    // the third shows that the ignored one did not extend the window: only 800 ms have passed
    // since it.
    advance(200);
    awaitVoid(service->onSystemResume());
    EXPECT_EQ(stream.reconnects, 1);
    advance(800);
    awaitVoid(service->onSystemResume());
    EXPECT_EQ(stream.reconnects, 2);
    // A stream that had a recent message is left alone.
    stream.recentMessage = true;
    // Two seconds is outside the repeat window, so the recent message is the only reason left for
    // not reconnecting. The last part clears that flag and advances again for the same reason,
    // leaving only the user's disconnect.
    advance(2000);
    awaitVoid(service->onSystemResume());
    EXPECT_EQ(stream.reconnects, 2);
    // After a user disconnect: nothing.
    stream.recentMessage = false;
    awaitVoid(service->stop(false, true));
    advance(2000);
    awaitVoid(service->onSystemResume());
    EXPECT_EQ(stream.reconnects, 2);
}

}  // namespace
}  // namespace tunneltest
