/*
 * Drives the manager client against gRPC servers on loopback and checks how connecting succeeds,
 * fails and recovers. Tests that need a server start a FakeManager through the fixture, script its
 * "Ping" reply where the case calls for it, run the client's coroutines to their end, then compare
 * the result code, the client's state and what the in-memory app and the manager recorded. Order
 * matters: a reply is set before the call it shapes, and clearCalls comes just before the step
 * whose calls are counted. A few tests use a stub or a raw channel instead, to look at the error
 * or the connection itself.
 */
#include "net_fixture.h"

#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/wire/grpc_wire.h"

#include "manager/v25/client.grpc.pb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

using namespace nettest;
using net::GrpcErrorClass;
using net::GrpcInitErrorType;

namespace {

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    // The kernel picks the port: sin_port stays 0, so bind assigns a free one and getsockname
    // reads it back in network byte order. The socket never listens, so a later connect to that
    // port is refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// One Ping straight through the stub, answering the error it met.
net::NetError pingError(const QString& host, int port, std::chrono::milliseconds timeout) {
    auto channel = QCoro::waitFor(net::GrpcChannelFactory::createChannel(host, port, false));
    net::DoroClientStub stub(channel);
    net::CallOptions options;
    options.timeout = timeout;
    // A ping that succeeds has no error, so value_or supplies a "no error" exception instead of
    // reading an empty optional.
    return waitError(stub.ping(pb::Empty(), options)).value_or(net::NetError::exception("no error"));
}

using ConnectionTest = NetFixture;

// Each case provokes a real failure and classifies what came back, so a gRPC library that reports
// it differently shows up here. The codes are gRPC's own: 14 is UNAVAILABLE, 4 is
// DEADLINE_EXCEEDED. A refused connect and a failed lookup both carry 14 yet belong to different
// classes, so the code alone cannot decide.
TEST_F(ConnectionTest, ClassifierMatchesWhatTheRuntimeSays) {
    // Closed port.
    const net::NetError refused = pingError("127.0.0.1", closedPort(), std::chrono::milliseconds(3000));
    EXPECT_EQ(refused.code(), 14) << refused.toString().toStdString();
    EXPECT_EQ(net::GrpcErrorClassifier::classify(refused), GrpcErrorClass::TransportGone)
        << refused.toString().toStdString();

    // A name that does not resolve, asked of a resolver on loopback where none listens.
    {
        auto raw = grpc::CreateChannel("dns://127.0.0.1:1/doro-test.invalid:7926", grpc::InsecureChannelCredentials());
        auto stub = pb::DoroClient::NewStub(raw);
        grpc::ClientContext ctx;
        // Long enough for the lookup to fail first; if the deadline ran out before that, the
        // status would be 4 instead of 14.
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        pb::Empty req, resp;
        const grpc::Status st = stub->Ping(&ctx, req, &resp);
        const auto e = net::NetError::fromStatus(st);
        EXPECT_EQ(e.code(), 14) << e.toString().toStdString();
        EXPECT_EQ(net::GrpcErrorClassifier::classify(e), GrpcErrorClass::NameResolution) << e.toString().toStdString();
    }

    // Deadline.
    auto m = startManager();
    // The answer comes after 1500 ms while the call below allows 200 ms, so the client's deadline
    // ends the call.
    m->setReply("Ping", FakeManager::Reply::ok().after(std::chrono::milliseconds(1500)));
    const net::NetError late = pingError("127.0.0.1", m->port(), std::chrono::milliseconds(200));
    EXPECT_EQ(late.code(), 4) << late.toString().toStdString();
    EXPECT_EQ(net::GrpcErrorClassifier::classify(late), GrpcErrorClass::Timeout);

    // The manager drops its connections in the middle of a call.
    m->setReply("Ping", [] {
        FakeManager::Reply r;
        r.dropConnection = true;
        return r;
    }());
    // The generous timeout leaves the dropped connection, not the deadline, to end this call.
    const net::NetError dropped = pingError("127.0.0.1", m->port(), std::chrono::milliseconds(5000));
    EXPECT_TRUE(dropped.isStatus()) << "dropped: " << dropped.toString().toStdString();
    const GrpcErrorClass cls = net::GrpcErrorClassifier::classify(dropped);
    EXPECT_TRUE(cls == GrpcErrorClass::TransportGone || cls == GrpcErrorClass::Reset)
        << dropped.toString().toStdString();
}

TEST_F(ConnectionTest, JoinsPlaintextAndRemembersIt) {
    auto m = startManager();
    EXPECT_EQ(join(*m), GrpcInitErrorType::success);
    EXPECT_TRUE(client->grpcConnected());
    EXPECT_FALSE(client->useTls());
    EXPECT_TRUE(client->tlsConfirmed());
    EXPECT_EQ(client->grpcHost(), "127.0.0.1");
    EXPECT_EQ(client->grpcPort(), m->port());
    // The default given to value() is the opposite of the expected entry, so a host that was never
    // stored fails the check too.
    EXPECT_EQ(app.tls.value("127.0.0.1", true), false);
    EXPECT_EQ(app.configLoads, 1);
    // The probe and the connect each pinged; pings carry no metadata.
    const auto pings = m->calls("Ping");
    // Fatal on purpose: back() on an empty list would be undefined.
    ASSERT_GE(pings.size(), 1u);
    EXPECT_EQ(metadataValue(pings.back(), "authorization"), "<absent>");
}

TEST_F(ConnectionTest, JoinsTlsWithVerifiedCertificate) {
    auto m = startTlsManager();
    EXPECT_EQ(join(*m), GrpcInitErrorType::success);
    EXPECT_TRUE(client->useTls());
    EXPECT_EQ(app.tls.value("127.0.0.1", false), true);

    // An untrusted certificate is never accepted: no plaintext fallback either.
    net::GrpcChannelFactory::setRootCertificates(QByteArray::fromStdString(fake::TestPki::make().caPem));
    // A second client starts with no channel, and the cleared map gives it no remembered choice.
    // What remains to stop it is a CA that did not sign this manager's certificate.
    auto other = std::make_unique<net::GrpcClient>(servicesOver(fake, &dialog));
    app.tls.clear();
    EXPECT_EQ(QCoro::waitFor(other->initializeGrpcFromAddress(QString::fromStdString(m->address()), false)),
              GrpcInitErrorType::connectionError);
}

TEST_F(ConnectionTest, HostVerifiedOverTlsNeverFallsBackToPlaintext) {
    auto m = startManager();  // plaintext only
    // Stands for an earlier join over TLS. The entry must bind the client: the join fails, and the
    // entry is still true afterwards, so the next join is just as strict.
    app.tls["127.0.0.1"] = true;
    EXPECT_EQ(join(*m), GrpcInitErrorType::connectionError);
    EXPECT_EQ(m->callCount("Ping"), 0);  // nothing reached it in plaintext
    EXPECT_EQ(app.tls.value("127.0.0.1"), true);
    EXPECT_FALSE(client->grpcConnected());
}

TEST_F(ConnectionTest, RememberedPlaintextChoiceFailingRedetectsOnce) {
    auto m = startTlsManager();
    // A remembered false binds less than a remembered true: when plaintext fails, the client
    // detects again, finds TLS and overwrites the entry.
    app.tls["127.0.0.1"] = false;
    EXPECT_EQ(join(*m), GrpcInitErrorType::success);
    EXPECT_TRUE(client->useTls());
    EXPECT_EQ(app.tls.value("127.0.0.1"), true);
}

TEST_F(ConnectionTest, TlsManagerFailingItsPingStaysTls) {
    auto m = startTlsManager();
    // The handshake succeeds and only the answer to Ping is an error. So the client knows the
    // manager speaks TLS, yet nothing is written to app.tls, because the join did not succeed.
    m->setReply("Ping", FakeManager::Reply::envelope("shared.system.under_maintenance"));
    EXPECT_EQ(join(*m), GrpcInitErrorType::connectionError);  // the connect's own ping fails
    EXPECT_TRUE(client->useTls());
    EXPECT_TRUE(app.tls.isEmpty());
    m->clearCalls();
    // Detection is a handshake: no call reaches the manager.
    const bool tls = QCoro::waitFor(client->autoDetectTls(std::nullopt));
    EXPECT_TRUE(tls);
    EXPECT_EQ(m->callCount("Ping"), 0);
}

TEST_F(ConnectionTest, ReconnectRunsOnceForConcurrentCallersAndRecovers) {
    auto m = startManager();
    ASSERT_EQ(join(*m), GrpcInitErrorType::success);
    m->restart();  // every connection drops
    m->clearCalls();
    // The lambda has a name because its coroutine reads the captures through the lambda object,
    // which must live until the coroutine ends. A QCoro task starts running when it is created, so
    // the second reconnect begins while the first is under way and has to share its work.
    auto both = [this]() -> QCoro::Task<int> {
        auto a = client->reconnect();
        auto b = client->reconnect();
        co_await a;
        co_await b;
        co_return 2;
    };
    EXPECT_EQ(QCoro::waitFor(both()), 2);
    EXPECT_TRUE(client->grpcConnected());
    EXPECT_EQ(m->callCount("Ping"), 1);  // one connect for both callers (TLS choice confirmed)
    EXPECT_FALSE(client->reconnecting());
}

TEST_F(ConnectionTest, InvalidatingRequestsReleasesReconnectWaiters) {
    auto m = startManager();
    ASSERT_EQ(join(*m), GrpcInitErrorType::success);
    // Timeline: the ping would answer at 1500 ms, the timer invalidates at about 100 ms, and both
    // awaits must return then instead of waiting for the ping.
    m->setReply("Ping", FakeManager::Reply::ok().after(std::chrono::milliseconds(1500)));
    auto run = [this]() -> QCoro::Task<> {
        auto a = client->reconnect();
        auto b = client->reconnect();
        // With the client as context object, the timer cannot fire once the client is destroyed.
        QTimer::singleShot(100, client.get(), [this] { client->invalidatePendingApiRequests("logout"); });
        co_await a;
        co_await b;
    };
    QCoro::waitFor(run());
    // Both were released while the body still waits for the slow ping; it finishes under the lock.
    EXPECT_TRUE(client->reconnecting());
    // About 1400 ms of the slow ping remain; pumping for 2500 ms gives the reconnect body time to
    // finish and release its lock.
    pump(2500);
    EXPECT_FALSE(client->reconnecting());
    EXPECT_TRUE(client->grpcConnected());
}

TEST_F(ConnectionTest, NewerJoinOverrulesOlderOne) {
    auto slow = startManager();
    auto fast = startManager();
    // Keeps the first join waiting for its ping while the second starts and finishes. The older
    // join then reports connectionError although its manager does answer, and must not replace the
    // newer connection.
    slow->setReply("Ping", FakeManager::Reply::ok().after(std::chrono::milliseconds(800)));
    auto both = [&]() -> QCoro::Task<std::pair<GrpcInitErrorType, GrpcInitErrorType>> {
        auto first = client->initializeGrpcFromAddress(QString::fromStdString(slow->address()), false);
        auto second = client->initializeGrpcFromAddress(QString::fromStdString(fast->address()), false);
        auto b = co_await second;
        auto a = co_await first;
        co_return std::make_pair(a, b);
    };
    const auto [older, newer] = QCoro::waitFor(both());
    EXPECT_EQ(older, GrpcInitErrorType::connectionError);
    EXPECT_EQ(newer, GrpcInitErrorType::success);
    EXPECT_EQ(client->grpcPort(), fast->port());
}

// A stage gets the smaller of its own limit and the time left until the overall deadline. Without
// a deadline that is the full 8000 ms; with 3000 ms left it is at most 3000, slightly less because
// the clock moves between the two lines. A deadline 1 ms in the past throws, and the message names
// the stage.
TEST_F(ConnectionTest, StageDeadlines) {
    EXPECT_EQ(net::GrpcClient::stageTimeout(std::nullopt, std::chrono::milliseconds(8000), "init.ping").count(), 8000);
    const auto soon = net::GrpcClient::Clock::now() + std::chrono::milliseconds(3000);
    EXPECT_LE(net::GrpcClient::stageTimeout(soon, std::chrono::milliseconds(8000), "init.ping").count(), 3000);
    try {
        net::GrpcClient::stageTimeout(net::GrpcClient::Clock::now() - std::chrono::milliseconds(1),
                                      std::chrono::milliseconds(8000), "init.ping");
        FAIL() << "expected a timeout";
    } catch (const net::NetException& e) {
        EXPECT_TRUE(e.error().message().contains("gRPC deadline exceeded before init.ping"));
    }
}

TEST_F(ConnectionTest, EnsureReadyRestoresTheLastManager) {
    auto m = startManager();
    // The client has not joined anything yet, so the address kept by the app is its only way to
    // find the manager.
    app.lastConnection = QString::fromStdString(m->address());
    EXPECT_TRUE(QCoro::waitFor(client->ensureReady()));
    EXPECT_EQ(client->grpcPort(), m->port());

    // Needs a new client, since the first one is connected by now. With no last address,
    // ensureReady answers false.
    auto fresh = std::make_unique<net::GrpcClient>(servicesOver(fake, &dialog));
    app.lastConnection.clear();
    EXPECT_FALSE(QCoro::waitFor(fresh->ensureReady()));
}

}  // namespace

namespace {

// Every channel's settings: 15 s to connect, a keep-alive ping every 15 s answered within 10 s
// (also without calls), 300 s idle, gzip and identity.
TEST(ChannelSettings, AreTheManagerChannelsOwn) {
    grpc::ChannelArguments args = net::wire::channelArguments();
    // This struct only points into `args`, which therefore has to stay alive while the lambda
    // below reads it.
    const grpc_channel_args c = args.c_channel_args();
    // Gives nullopt for a missing key or one that is not an integer, so "not set" can be told from
    // a value of 0.
    auto integer = [&](const char* key) -> std::optional<int> {
        for (size_t i = 0; i < c.num_args; ++i)
            if (std::string(c.args[i].key) == key && c.args[i].type == GRPC_ARG_INTEGER) return c.args[i].value.integer;
        return std::nullopt;
    };
    // The compression entry is a bit set indexed by algorithm: identity is 0 and gzip is 2, so 1 |
    // 4 = 5, which leaves deflate's bit off.
    const std::pair<const char*, int> expected[] = {
        {GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 15'000},
        {GRPC_ARG_KEEPALIVE_TIME_MS, 15'000},
        {GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10'000},
        {GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1},
        {GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, 300'000},
        {GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, (1 << GRPC_COMPRESS_NONE) | (1 << GRPC_COMPRESS_GZIP)},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(integer(key), value) << key;
    // The backoff between attempts is the library's default.
    EXPECT_EQ(integer(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS), std::nullopt);
    EXPECT_EQ(integer(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS), std::nullopt);
}

// The client's keep-alive settings, with a shorter interval: an idle connection stays up
// (the same connection answers after several pings without calls).
TEST_F(ConnectionTest, IdleConnectionSurvivesKeepAlivePings) {
    auto m = startManager();
    grpc::ChannelArguments args = net::wire::channelArguments();
    // Only the two times are shortened; the permission to ping without calls still comes from
    // channelArguments, and this test depends on it.
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 1000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
    auto channel = grpc::CreateCustomChannel(m->address(), grpc::InsecureChannelCredentials(), args);
    auto stub = pb::DoroClient::NewStub(channel);
    auto ping = [&] {
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(3));
        pb::Empty req, resp;
        return stub->Ping(&ctx, req, &resp);
    };
    ASSERT_TRUE(ping().ok());
    // Room for about four keep-alive intervals of 1000 ms. Blocking the thread is fine here: the
    // channel works on gRPC's own threads and needs no Qt event loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    // Passing false only reads the state. Passing true would ask an idle channel to connect.
    EXPECT_EQ(channel->GetState(false), GRPC_CHANNEL_READY);
    ASSERT_TRUE(ping().ok());
    const auto calls = m->calls("Ping");
    ASSERT_EQ(calls.size(), 2u);
    // READY alone would also hold after an unnoticed reconnect, but a new connection would
    // normally come from another client port and change the peer.
    EXPECT_EQ(calls[0].peer, calls[1].peer);
}

}  // namespace
