/*
 * Checks how a control stream gets over failures: first the delay calculation by itself, then
 * ResilientGrpcStream against a fake manager. The manager's side is `held`, which fails or ends
 * the open call or pushes messages on it. The stream turns these into listener callbacks, and
 * Recorder keeps them in order as text. The tests wait until the client has seen a step before
 * they move the clock, often to 1 ms before a timer and then exactly onto it.
 */
#include "stream_fixture.h"

#include "shared/net/stream/grpc_stream_reconnect_backoff.h"

#include "kit/clock.h"

#include <vector>

namespace streamtest {
namespace {

// The current time is passed in as a plain number, so this test needs neither a clock nor any
// waiting.
TEST(GrpcStreamReconnectBackoff, DoublesToTheCapAndStartsOverAfterAResetOrALateTimer) {
    GrpcStreamReconnectBackoff b;
    qint64 now = 0;
    std::vector<qint64> delays;
    for (int i = 0; i < 7; ++i) {
        const qint64 d = b.nextDelay(now);
        delays.push_back(d);
        now += d;
        // The timer is reported as firing exactly on time, which lets the series go on growing.
        b.onTimerFired(now);
    }
    EXPECT_EQ(delays, (std::vector<qint64>{2000, 4000, 8000, 16000, 32000, 32000, 32000}));

    b.reset();
    EXPECT_EQ(b.nextDelay(now), 2000);

    // Two failures, then a timer that fires 61 s after its time: the series restarts, and the
    // firing counts as the first attempt.
    b.reset();
    now += b.nextDelay(now);
    b.onTimerFired(now);
    // This is the second delay of the series, so planned lies 4000 ms after now.
    const qint64 planned = now + b.nextDelay(now);
    b.onTimerFired(planned + 61'000);
    // The restart leaves the attempt at 1 rather than 0, so the next delay is the second step,
    // 4000 ms, and not 2000 ms.
    EXPECT_EQ(b.attempt(), 1);
    EXPECT_EQ(b.nextDelay(planned + 61'000), 4000);

    // 60 s late is not late enough.
    GrpcStreamReconnectBackoff c;
    const qint64 due = c.nextDelay(0);
    c.onTimerFired(due);
    // due is 2000 and due2 is 2000 + 4000 = 6000. The timer is reported at 66000, exactly on the
    // limit, so the series goes on with its third step, 8000.
    const qint64 due2 = due + c.nextDelay(due);
    c.onTimerFired(due2 + 60'000);
    EXPECT_EQ(c.nextDelay(due2 + 60'000), 8000);
}

// Records the callbacks in order.
class Recorder : public ResilientStreamListener {
public:
    void onConnected() override { events << QStringLiteral("connected"); }
    // The event is written before the throw, so a test can still wait for a message whose handling
    // failed. In the tests data:0 is the message without action, data:1 the setup and data:2 the
    // disconnect.
    void onData(const ControlStreamMessage& m) override {
        events << QStringLiteral("data:%1").arg(static_cast<int>(m.action));
        if (throwOnData) throw std::runtime_error("listener broke");
    }
    QCoro::Task<> onDisconnected() override {
        events << QStringLiteral("disconnected");
        co_return;
    }
    // This is a coroutine, so its exception surfaces when the returned task is awaited, whereas
    // onData throws straight into its caller.
    QCoro::Task<> onError(net::NetError error) override {
        events << QStringLiteral("error:") + error.message();
        if (throwOnError) throw std::runtime_error("listener broke");
        co_return;
    }
    // The "-" marks a reconnect without an error, which lets tests tell an ended stream or a
    // requested reconnect from a failed call.
    void onReconnecting(const std::optional<net::NetError>& error) override {
        events << QStringLiteral("reconnecting:") + (error ? error->message() : QStringLiteral("-"));
    }
    void onRecovered() override { events << QStringLiteral("recovered"); }

    int count(const QString& prefix) const {
        int n = 0;
        for (const auto& e : events)
            if (e.startsWith(prefix)) ++n;
        return n;
    }

    QStringList events;
    bool throwOnData = false;
    bool throwOnError = false;
};

class ResilientStreamTest : public StreamFixture {
protected:
    // The stream is given raw pointers to the transport and the fallback. The fixture owns both,
    // and they must outlive the stream, so TearDown destroys the stream explicitly while they
    // still exist.
    void SetUp() override {
        StreamFixture::SetUp();
        transport = std::make_unique<ManagerStreamTransport>(this);
        stream = std::make_unique<ResilientGrpcStream>(transport.get(), &fallback, kit::Clock::instance(),
                                                       ResilientGrpcStream::Params{});
    }
    void TearDown() override {
        // The stop has to come before the wait below, since a running stream would keep its call
        // open at the manager.
        if (stream) QCoro::waitFor(stream->stop());
        // No call is left open at the manager.
        EXPECT_TRUE(held->waitUntilNoneOpen(std::chrono::seconds(5)));
        stream.reset();
        StreamFixture::TearDown();
    }

    void startAndWait() {
        QCoro::waitFor(stream->start(&listener));
        ASSERT_TRUE(waitForCalls(1));
    }
    // Counts from the beginning of the test and accepts more than n, so a caller waiting for a
    // second event must pass 2.
    bool waitForEvent(const QString& prefix, int n = 1) {
        return pumpUntil([&] { return listener.count(prefix) >= n; });
    }
    // Fails the newest call and waits until the client saw it.
    void failCall(int expectedErrors) {
        ASSERT_TRUE(held->fail(grpc::Status(grpc::StatusCode::UNAVAILABLE, "node gone")));
        // The number is the total of errors so far, not those of this call, so successive calls in
        // a test pass 1, 2, 3.
        ASSERT_TRUE(waitForEvent(QStringLiteral("error:"), expectedErrors));
        // Lets the client finish handling the error, so that the reconnect timer is set before the
        // test moves the clock.
        settle();
    }

    Recorder listener;
    Recorder fallback;
    std::unique_ptr<ManagerStreamTransport> transport;
    std::unique_ptr<ResilientGrpcStream> stream;
};

TEST_F(ResilientStreamTest, FailuresBackOffAndAGoodMessageEndsTheOutageOnce) {
    startAndWait();
    EXPECT_EQ(listener.events, QStringList{QStringLiteral("connected")});

    failCall(1);
    EXPECT_EQ(listener.count(QStringLiteral("reconnecting:node gone")), 1);
    EXPECT_TRUE(stream->isReconnectPending());

    // 2 s, then 4 s: each next attempt waits longer, and no attempt comes early.
    advance(1999);
    EXPECT_EQ(held->callCount(), 1);
    advance(1);
    ASSERT_TRUE(waitForCalls(2));
    failCall(2);
    advance(3999);
    EXPECT_EQ(held->callCount(), 2);
    advance(1);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(listener.count(QStringLiteral("reconnecting")), 1) << "one report per outage";

    // The first good message ends the outage and resets the delays.
    ASSERT_TRUE(held->push(*message(pb::Connection_Stream::ACTION_NO_ACTION)));
    ASSERT_TRUE(waitForEvent(QStringLiteral("recovered")));
    held->push(*message(pb::Connection_Stream::ACTION_NO_ACTION));
    // Only once the second message has been handled could a second "recovered" have been written,
    // so the check below must wait for it.
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:0"), 2));
    EXPECT_EQ(listener.count(QStringLiteral("recovered")), 1);
    EXPECT_EQ(stream->reconnectAttempt(), 0);

    failCall(3);
    EXPECT_EQ(listener.count(QStringLiteral("reconnecting")), 2);
    // The third delay would have been 8 s; a call after 2 s proves that the good message restarted
    // the series.
    advance(2000);
    EXPECT_TRUE(waitForCalls(4));
    // Timer-made connections report no connect of their own.
    EXPECT_EQ(listener.count(QStringLiteral("connected")), 1);
}

TEST_F(ResilientStreamTest, AnEndedStreamReconnectsAndReportsTheEnd) {
    startAndWait();
    // Ending the call without an error leads to onDisconnected and to a reconnect that carries no
    // error, but the first delay is 2 s all the same.
    ASSERT_TRUE(held->end());
    ASSERT_TRUE(waitForEvent(QStringLiteral("disconnected")));
    EXPECT_EQ(listener.count(QStringLiteral("reconnecting:-")), 1);
    EXPECT_FALSE(stream->hasRecentMessage());
    advance(2000);
    EXPECT_TRUE(waitForCalls(2));
}

TEST_F(ResilientStreamTest, ASilentStreamIsReconnectedAfterTheHandshakeTimeout) {
    startAndWait();
    // An opened call is not enough: onConnected was already reported, yet without a message the
    // watchdog fires at 15 s. The usual 2 s delay follows, so the second call comes 17 s after the
    // start.
    advance(14'999);
    EXPECT_EQ(listener.count(QStringLiteral("error:")), 0);
    advance(1);
    ASSERT_TRUE(waitForEvent(QStringLiteral("error:")));
    EXPECT_EQ(listener.events.last(), QStringLiteral("error:gRPC stream handshake timeout: no stream event for 15s"));
    advance(2000);
    EXPECT_TRUE(waitForCalls(2));
}

TEST_F(ResilientStreamTest, TheIdleWatchdogRunsOnlyOnceAConfigurationArrived) {
    startAndWait();
    // Heartbeats only: no idle watchdog, however long the gaps.
    held->push(*message(pb::Connection_Stream::ACTION_NO_ACTION));
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:0")));
    // 60 s is past both the 15 s handshake limit and the 20 s idle limit, so an error here would
    // mean that one of them was still armed.
    advance(60'000);
    EXPECT_EQ(listener.count(QStringLiteral("error:")), 0);
    EXPECT_EQ(held->callCount(), 1);

    held->push(*setupMessage());
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:1")));
    // The idle time is counted from the setup message and not from the start of the stream, which
    // is already 60 s old.
    advance(19'999);
    EXPECT_EQ(listener.count(QStringLiteral("error:")), 0);
    advance(1);
    ASSERT_TRUE(waitForEvent(QStringLiteral("error:")));
    EXPECT_EQ(listener.events.last(), QStringLiteral("error:gRPC stream idle timeout: no onData for 20s"));
}

TEST_F(ResilientStreamTest, ADisconnectMessageNeitherEndsTheOutageNorResetsTheDelays) {
    startAndWait();
    failCall(1);
    advance(2000);
    ASSERT_TRUE(waitForCalls(2));
    failCall(2);
    advance(4000);
    ASSERT_TRUE(waitForCalls(3));
    const int attempt = stream->reconnectAttempt();

    // Received, passed on, the handshake watchdog disarmed ...
    held->push(*message(pb::Connection_Stream::ACTION_DISCONNECT));
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:2")));
    EXPECT_EQ(listener.count(QStringLiteral("recovered")), 0);
    EXPECT_EQ(stream->reconnectAttempt(), attempt);
    EXPECT_TRUE(stream->reconnectEpisodeActive());
    // This is the full handshake time of the third call, so a watchdog still armed would add a
    // third error.
    advance(15'000);
    EXPECT_EQ(listener.count(QStringLiteral("error:")), 2);

    // ... and the next failure waits the next delay (8 s), not 2 s.
    failCall(3);
    advance(7999);
    EXPECT_EQ(held->callCount(), 3);
    advance(1);
    EXPECT_TRUE(waitForCalls(4));
}

TEST_F(ResilientStreamTest, ADisconnectMessageLetsTheArmedIdleWatchdogLapse) {
    startAndWait();
    held->push(*setupMessage());
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:1")));
    advance(10'000);
    held->push(*message(pb::Connection_Stream::ACTION_DISCONNECT));
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:2")));
    // The watchdog armed by the configuration fires at 20 s, finds a message 10 s old and lapses;
    // the disconnect re-armed nothing.
    advance(30'000);
    // 40 s have passed since the setup. A watchdog re-armed by the disconnect at 10 s would have
    // fired at 30 s and been caught here.
    EXPECT_EQ(listener.count(QStringLiteral("error:")), 0);
    EXPECT_EQ(held->callCount(), 1);
}

TEST_F(ResilientStreamTest, ReconnectNowIsCoalescedAndCanStaySilent) {
    startAndWait();
    held->push(*message(pb::Connection_Stream::ACTION_NO_ACTION));
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:0")));
    EXPECT_TRUE(stream->hasRecentMessage());

    // A QCoro task starts running as soon as it is called, so both requests are under way before
    // either is awaited. Awaiting the first before making the second would test two separate
    // reconnects instead.
    auto first = stream->reconnectNow(false, false);
    auto second = stream->reconnectNow(true, true);
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    ASSERT_TRUE(waitForCalls(2));
    settle();
    EXPECT_EQ(held->callCount(), 2) << "one connection for both calls";
    EXPECT_EQ(listener.count(QStringLiteral("reconnecting")), 0) << "the second call's flags are ignored";
    // The cancel reaches the manager on its own threads, after the client has moved on.
    EXPECT_TRUE(pumpUntil([&] { return held->openCount() == 1; })) << "the old call was cancelled";

    // With its default arguments the reconnect is reported to the listener, without an error.
    QCoro::waitFor(stream->reconnectNow());
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(listener.count(QStringLiteral("reconnecting:-")), 1);
}

TEST_F(ResilientStreamTest, StopDuringAPendingReconnectCancelsIt) {
    startAndWait();
    failCall(1);
    QCoro::waitFor(stream->stop());
    // Goes far past the 2 s delay, so a timer that survived the stop would have made a second
    // call.
    advance(60'000);
    EXPECT_EQ(held->callCount(), 1);
    EXPECT_TRUE(stream->isStopped());
    // After a stop the fallback takes what still arrives; nothing does here.
    EXPECT_TRUE(fallback.events.isEmpty());
}

TEST_F(ResilientStreamTest, ThrowingCallbacksNeverReachTheStreamLogic) {
    listener.throwOnData = true;
    listener.throwOnError = true;
    startAndWait();
    held->push(*message(pb::Connection_Stream::ACTION_NO_ACTION));
    ASSERT_TRUE(waitForEvent(QStringLiteral("data:0")));
    // The data callback has thrown by now and the error callback throws in here; the second call
    // after 2 s shows that the retry survived both.
    failCall(1);
    advance(2000);
    EXPECT_TRUE(waitForCalls(2));
}

TEST_F(ResilientStreamTest, AStartWithoutAManagerIsALossReportedAsAnError) {
    manager.stop();
    QCoro::waitFor(stream->start(&listener));
    // The call fails on the client's side: reported, and retried after 2 s.
    ASSERT_TRUE(waitForEvent(QStringLiteral("error:")));
    EXPECT_EQ(listener.count(QStringLiteral("reconnecting")), 1);
    // The manager must be back before the clock moves, so that the first retry finds it. The
    // failed start did not reach `held`, which is why one call is expected below and not two.
    ASSERT_TRUE(manager.start());
    advance(2000);
    EXPECT_TRUE(waitForCalls(1));
}

}  // namespace
}  // namespace streamtest
