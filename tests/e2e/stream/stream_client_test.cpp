/*
 * Runs GrpcStreamClient through whole connects against a fake manager, up to the setup message
 * that clientNodeOnline() returns. The manager answers ClientConnectTunnel with a held call, so a
 * test decides when it replies, fails or stays silent. The setup comes back as the awaited result,
 * later messages go to Sink, and effects on the application, such as toasts and MFA requests, are
 * read from `app`. Connects run as coroutines beside the test, which has to pump events until they
 * finish. The 20 s and 30 s limits are reached by moving a fake clock.
 */
#include "held_stream.h"
#include "net_fixture.h"
#include "stream_fixture.h"

#include "doro/bindings/services/grpc_stream_client.h"

#include "shared/models/virtual_network.h"

#include "kit/clock.h"

namespace streamtest {
namespace {

// Collects what a connect does not return: the messages after the setup, and the errors that occur
// while the setup is awaited.
class Sink : public OnlineConfigSink {
public:
    void onConfig(const ControlStreamMessage& m) override { configs.push_back(m); }
    void onSetupError(const net::NetError& e) override { errors << e.message(); }
    std::vector<ControlStreamMessage> configs;
    QStringList errors;
};

class StreamClientTest : public nettest::NetFixture {
protected:
    void SetUp() override {
        nettest::NetFixture::SetUp();
        manager = startManager();
        ASSERT_EQ(join(*manager), net::GrpcInitErrorType::success);
        // Installed after the join, which therefore does not depend on fake time, but before the
        // stream client is created, so that its timers do.
        kit::Clock::setInstance(&clock);
        held = std::make_shared<HeldStream>();
        manager->setReply("ClientConnectTunnel", FakeManager::Reply::holdOpen(held));
        // Drops whatever the join recorded, so the tests can count calls from zero.
        manager->clearCalls();
        streams = std::make_unique<GrpcStreamClient>(client.get(), &network);
    }
    void TearDown() override {
        // Disposing first closes the call, which the wait below relies on. The client is then
        // destroyed and its queued work settled while the fake clock is still installed.
        QCoro::waitFor(streams->disposeStream());
        EXPECT_TRUE(held->waitUntilNoneOpen(std::chrono::seconds(5)));
        streams.reset();
        settle();
        kit::Clock::setInstance(nullptr);
        nettest::NetFixture::TearDown();
    }

    // Starts a connect and returns its result once the manager answered with `reply`.
    std::optional<ControlStreamMessage> connect(const std::shared_ptr<pb::Connection_Stream>& reply,
                                                bool autoSelect = false, QString node = QStringLiteral("node-1"),
                                                bool isReconnect = false) {
        // The outer optional tells whether the coroutine has finished, the inner one whether it
        // returned a setup. A refused connect is thus a value that holds nullopt, while a running
        // one has no value.
        std::optional<std::optional<ControlStreamMessage>> result;
        // The coroutine reads its captures from the lambda object, so `run` has to be a named
        // local that lives until the coroutine ends.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await streams->clientNodeOnline(&sink, autoSelect, isReconnect, QStringLiteral("net-1"), node);
        };
        auto task = run();
        const int before = held->callCount();
        EXPECT_TRUE(pumpUntil([&] { return held->callCount() > before; }));
        // The reply can only be pushed once the new call has reached the manager, hence the wait
        // before it.
        if (reply) held->push(*reply);
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        // Folds both levels into one: a connect that did not finish also gives nullopt, but the
        // expectation above has then already failed.
        return result.value_or(std::nullopt);
    }
    pb::Connection_CreateReq lastRequest() {
        auto calls = manager->calls("ClientConnectTunnel");
        EXPECT_FALSE(calls.empty());
        // The cast does not check the type, so it is only valid for calls of ClientConnectTunnel,
        // whose request is a Connection_CreateReq. The message is returned as a copy.
        return *std::static_pointer_cast<pb::Connection_CreateReq>(calls.back().requests.at(0));
    }

    kit::FakeClock clock;
    std::unique_ptr<FakeManager> manager;
    std::shared_ptr<HeldStream> held;
    VirtualNetwork network;
    Sink sink;
    std::unique_ptr<GrpcStreamClient> streams;
};

TEST_F(StreamClientTest, AFirstConnectPingsOpensTheStreamWithNewKeysAndReturnsTheSetup) {
    const auto result = connect(setupMessage());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->config().serviceEndpoint, QStringLiteral("203.0.113.7:51820"));
    EXPECT_TRUE(sink.configs.empty()) << "the setup message is not passed on";
    EXPECT_EQ(manager->callCount("Ping"), 1);

    const auto call = manager->calls("ClientConnectTunnel").back();
    // The stream is meant to stay open, and a deadline would cut it off after a fixed time.
    EXPECT_FALSE(call.deadline.has_value());
    // The access token travels in the request itself, as the next checks show, and not in the
    // call's metadata.
    EXPECT_EQ(call.metadata.count("authorization"), 0u);
    const auto req = lastRequest();
    EXPECT_EQ(req.access_token(), "access-1");
    EXPECT_EQ(req.network_id(), "net-1");
    EXPECT_EQ(req.service_node_id(), "node-1");
    EXPECT_FALSE(network.clientPubKey.isEmpty());
    EXPECT_FALSE(network.clientPrivateKey.isEmpty());
    EXPECT_EQ(QString::fromStdString(req.wg_public_key()), network.clientPubKey);
    // One key pair serves both fields of the request.
    EXPECT_EQ(req.ssh_public_key(), req.wg_public_key());

    // A second setup message on the same connection goes to the sink.
    held->push(*setupMessage("198.51.100.1:51820"));
    ASSERT_TRUE(pumpUntil([&] { return sink.configs.size() == 1; }));

    // Every connect brings a new key pair, so a new stream and a new call.
    const QString firstKey = network.clientPubKey;
    const auto* firstStream = streams->currentStream();
    ASSERT_TRUE(connect(setupMessage()).has_value());
    EXPECT_NE(network.clientPubKey, firstKey);
    EXPECT_NE(streams->currentStream(), firstStream);
    EXPECT_EQ(manager->callCount("Ping"), 2);
}

TEST_F(StreamClientTest, OnlyASetupWithAnEndpointAndATimestampIsAccepted) {
    // The refused replies each lack one thing: the endpoint, a timestamp other than 0, or the
    // setup action itself. A refusal must also end the connect, because connect() expects a result
    // and the test does not move the clock towards the 30 s limit.
    const struct {
        const char* what;
        std::shared_ptr<pb::Connection_Stream> reply;
        bool accepted;
    } cases[] = {
        {"complete", setupMessage(), true},
        {"no endpoint", setupMessage(""), false},
        {"timestamp 0", setupMessage("203.0.113.7:51820", 0), false},
        {"a disconnect", message(pb::Connection_Stream::ACTION_DISCONNECT), false},
    };
    for (const auto& c : cases) EXPECT_EQ(connect(c.reply).has_value(), c.accepted) << c.what;
}

TEST_F(StreamClientTest, AutomaticSelectionOrAnEmptyIdSendsNoNodeAndAReconnectDoesNotPing) {
    // connect() still passes "node-1" here, so the missing field shows that automatic selection
    // overrides a given id.
    ASSERT_TRUE(connect(setupMessage(), true).has_value());
    EXPECT_FALSE(lastRequest().has_service_node_id());
    ASSERT_TRUE(connect(setupMessage(), false, QString()).has_value());
    EXPECT_FALSE(lastRequest().has_service_node_id());

    // The two connects above pinged the manager, so their calls are cleared before the reconnect
    // is checked for pings.
    manager->clearCalls();
    ASSERT_TRUE(connect(setupMessage(), false, QStringLiteral("node-1"), true).has_value());
    EXPECT_EQ(manager->callCount("Ping"), 0);
}

TEST_F(StreamClientTest, AFailedPingEndsAFirstConnectWithoutAStream) {
    manager->setReply("Ping", FakeManager::Reply::error(grpc::StatusCode::UNAVAILABLE, "down"));
    // Called directly because connect() waits for a new call at the manager, and after a failed
    // ping none comes.
    const auto result = QCoro::waitFor(
        streams->clientNodeOnline(&sink, false, false, QStringLiteral("net-1"), QStringLiteral("node-1")));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(held->callCount(), 0);
    EXPECT_EQ(streams->currentStream(), nullptr);
}

TEST_F(StreamClientTest, NoSetupWithinThirtySecondsShowsTheErrorAndDisposesTheStream) {
    std::optional<std::optional<ControlStreamMessage>> result;
    bool disposedWhenAnswered = false;
    auto run = [&]() -> QCoro::Task<> {
        result =
            co_await streams->clientNodeOnline(&sink, false, false, QStringLiteral("net-1"), QStringLiteral("node-1"));
        // Read inside the coroutine, right after the result arrives. A check made later by the
        // test would also pass if the stream were disposed only after the caller had its answer.
        disposedWhenAnswered = streams->currentStream() == nullptr;
    };
    auto task = run();
    ASSERT_TRUE(pumpUntil([&] { return held->callCount() == 1; }));
    settle();
    // The handshake watchdog reconnects at 15 s; the setup wait still ends at 30 s.
    for (int i = 0; i < 30; ++i) {
        // Steps of 1 s let the work started by one timer finish before the next is due: the
        // watchdog at 15 s, the reconnect 2 s later, and the end of the setup wait at 30 s.
        clock.advance(1000);
        settle();
    }
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(app.toasts.contains(QStringLiteral("connectionVpnError")));
    EXPECT_TRUE(disposedWhenAnswered) << "the next attempt must not meet the old stream";
}

TEST_F(StreamClientTest, AStreamErrorWithoutATokenDisposesTheStream) {
    ASSERT_TRUE(connect(setupMessage()).has_value());
    // The connect needed the token, so both tokens are cleared only now, and before the failure,
    // so that the error handling finds none.
    app.accessToken.clear();
    app.refreshToken.clear();
    held->fail(grpc::Status(grpc::StatusCode::UNAVAILABLE, "node gone"));
    ASSERT_TRUE(pumpUntil([&] { return streams->currentStream() == nullptr; }));
}

TEST_F(StreamClientTest, AnMfaEnvelopeDisposesTheStreamAndAsksForMfa) {
    ASSERT_TRUE(connect(setupMessage()).has_value());
    // Only the status of the envelope is used, to fail a call that is already open.
    held->fail(FakeManager::Reply::envelope("shared.auth.mfa.needed").status);
    ASSERT_TRUE(pumpUntil([&] { return streams->currentStream() == nullptr; }));
    EXPECT_EQ(app.mfaCodes, QStringList{QStringLiteral("shared.auth.mfa.needed")});
}

TEST_F(StreamClientTest, TimeRestrictionsDuringSetupEndTheConnectAfterReportingTheError) {
    std::optional<std::optional<ControlStreamMessage>> result;
    auto run = [&]() -> QCoro::Task<> {
        result =
            co_await streams->clientNodeOnline(&sink, false, false, QStringLiteral("net-1"), QStringLiteral("node-1"));
    };
    // connect() can only push a message, but this call has to fail before any setup arrives, so
    // the coroutine is started by hand.
    auto task = run();
    ASSERT_TRUE(pumpUntil([&] { return held->callCount() == 1; }));
    held->fail(grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "blocked by time restrictions"));
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(sink.errors.size(), 1);
    EXPECT_NE(streams->currentStream(), nullptr) << "the stream keeps reconnecting";
}

TEST_F(StreamClientTest, ASilentReconnectRunsOnlyWhenTheStreamIsQuiet) {
    ASSERT_TRUE(connect(setupMessage()).has_value());
    QCoro::waitFor(streams->requestGrpcStreamReconnectNow());
    settle();
    EXPECT_EQ(held->callCount(), 1) << "a message arrived within 20 s";

    for (int i = 0; i < 3; ++i) {
        held->push(*message(pb::Connection_Stream::ACTION_NO_ACTION));
        // The setup was not passed to the sink, so its count starts at 0 and grows by one with
        // each heartbeat.
        ASSERT_TRUE(pumpUntil([&] { return sink.configs.size() == static_cast<size_t>(i + 1); }));
    }
    // The heartbeats arrived at the same fake time as the setup, so the last message is now 19 s
    // old and the request is still ignored. Another 1001 ms makes it 20001 ms, just over the
    // limit.
    clock.advance(19'000);
    settle();
    QCoro::waitFor(streams->requestGrpcStreamReconnectNow());
    EXPECT_EQ(held->callCount(), 1);
    clock.advance(1'001);
    settle();
    // The idle watchdog (20 s) would fire at this moment too; either way a new call is made
    // carrying the token stored now.
    app.accessToken = QStringLiteral("access-2");
    QCoro::waitFor(streams->requestGrpcStreamReconnectNow());
    // A lower bound, because the watchdog and the request may both have led to a call.
    ASSERT_TRUE(pumpUntil([&] { return held->callCount() >= 2; }));
    EXPECT_EQ(lastRequest().access_token(), "access-2");
}

}  // namespace
}  // namespace streamtest
