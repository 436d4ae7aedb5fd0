/*
 * Checks the UDP probe's packet format and the client that judges a tunnel's health from echoed
 * packets. A responder on the loopback plays the node and is switched between echoing, dropping,
 * holding and damaging its replies, while a recorder keeps what the client publishes and logs.
 * Packets cross real sockets but timeouts run on a fake clock, so the tests move that clock in
 * small steps and run the event loop after each. The last tests take the tunnel's interface away
 * or leave it down, where silence must not count as misses.
 */
#include "stream_fixture.h"
#include "udp_probe_responder.h"

#include "doro/bindings/services/grpc_stream_client.h"

#include "shared/common/utils/doro_probe_packet.h"
#include "shared/common/utils/tunnel_udp_probe_client.h"
#include "shared/models/virtual_network.h"

#include <QNetworkInterface>
#include <QProcess>

#include <QtEndian>

#include <stdexcept>
#include <vector>

namespace streamtest {
namespace {

// The bytes 0 to 15 in order, so a shifted or reordered nonce shows in a comparison. The zero at
// the front would also expose code that treats the nonce as a C string.
QByteArray nonce0To15() {
    QByteArray n;
    for (int i = 0; i < 16; ++i) n.append(static_cast<char>(i));
    return n;
}

// The packet is 4 bytes of magic, 1 of version, 8 of sequence, 16 of nonce and 8 of send time, 37
// in all. The fields therefore start at offsets 0, 4, 5, 13 and 29, and both numbers are
// big-endian.
TEST(DoroProbePacket, LayoutIsMagicVersionSequenceNonceAndTime) {
    const QByteArray p = DoroProbePacket::build(nonce0To15(), 1, 1'700'000'123'456);

    ASSERT_EQ(p.size(), 37);
    EXPECT_EQ(p.left(4), QByteArray::fromHex("444F524F"));
    EXPECT_EQ(p.mid(4, 9), QByteArray::fromHex("01"
                                               "0000000000000001"));
    EXPECT_EQ(p.mid(13, 16), nonce0To15());
    EXPECT_EQ(qFromBigEndian<qint64>(reinterpret_cast<const uchar*>(p.constData()) + 29), 1'700'000'123'456);
    EXPECT_EQ(DoroProbePacket::readSentAtMs(p), 1'700'000'123'456);
    // The send time fills bytes 29 to 36, so a packet one byte short gives no time at all instead
    // of a partial one.
    EXPECT_EQ(DoroProbePacket::readSentAtMs(p.left(36)), std::nullopt);

    // A nonce under 16 bytes is refused with an exception, not padded.
    EXPECT_THROW(DoroProbePacket::build(QByteArray(15, 'x'), 1, 0), std::invalid_argument);
    // Only the first 16 bytes of a longer nonce are used.
    EXPECT_EQ(DoroProbePacket::build(nonce0To15() + "extra", 1, 0).mid(13, 16), nonce0To15());
    EXPECT_EQ(DoroProbePacket::makeNonce().size(), 16);
    // Matching goes by nonce and sequence, so a repeated nonce would let an old echo pass for the
    // answer to a new probe with the same sequence.
    EXPECT_NE(DoroProbePacket::makeNonce(), DoroProbePacket::makeNonce());
}

// A reply must have all 37 bytes and agree in magic, version, sequence and nonce. The send time
// and trailing bytes are not compared.
TEST(DoroProbePacket, OnlyAFullEchoOfTheSameProbeMatches) {
    const QByteArray probe = DoroProbePacket::build(nonce0To15(), 7, 0);
    // Copies the valid probe and replaces one byte, so a case built with it fails or passes
    // because of that byte alone. Offset 36 is the last byte of the time, 4 the version and 20 the
    // eighth byte of the nonce.
    auto with = [&](int offset, char value) {
        QByteArray b = probe;
        b[offset] = value;
        return b;
    };
    const struct {
        const char* what;
        QByteArray reply;
        bool matches;
    } cases[] = {
        {"the echo", probe, true},
        {"the echo with trailing bytes", probe + "tail", true},
        {"another send time", with(36, static_cast<char>(probe[36] ^ 0x7f)), true},
        {"cut to 36 bytes", probe.left(36), false},
        {"empty", QByteArray(), false},
        {"version 2", with(4, 2), false},
        {"one nonce byte changed", with(20, static_cast<char>(probe[20] ^ 0x01)), false},
        {"another magic", with(0, 'X'), false},
        {"another sequence", DoroProbePacket::build(nonce0To15(), 6, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(DoroProbePacket::matches(c.reply, nonce0To15(), 7), c.matches) << c.what;
}

// Plays both roles the client asks for, so the fixture passes the same object twice. It must
// outlive the client, which is given plain pointers to it.
class ProbeRecorder : public ProbeObserver, public RealNetworkCache {
public:
    // Keeps repeats too: comparing the whole list is how the tests prove that the client publishes
    // changes only.
    void onStatusChanged(bool healthy) override { statuses.push_back(healthy); }
    void onFailureWindowStart() override { ++failureWindows; }
    void onLatency(qint64 ms) override { latencies.push_back(ms); }
    void log(const QString& m, const QString& level) override { lines << level + QStringLiteral(" ") + m; }
    void consoleLog(const QString& m, const QString&) override { console << m; }
    bool hasRealNetworkCached() override { return realNetwork; }

    bool logged(const QString& part) const {
        for (const auto& l : lines)
            if (l.contains(part)) return true;
        return false;
    }

    std::vector<bool> statuses;
    std::vector<qint64> latencies;
    int failureWindows = 0;
    QStringList lines;
    QStringList console;
    // While this is false the client ignores timeouts, so tests that count misses need the
    // default.
    bool realNetwork = true;
};

class UdpProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Clock::setInstance(&clock);
        ASSERT_TRUE(node.start());
        // The loopback stands for the tunnel: the node's echo listens there.
        probe = std::make_unique<TunnelUdpProbeClient>(&rec, &rec, clock, QStringLiteral("lo"));
    }
    void TearDown() override {
        // The client goes first because it was given the fake clock and the recorder; completions
        // still queued then run before the global clock is taken away.
        probe.reset();
        settle();
        kit::Clock::setInstance(nullptr);
    }
    void startProbe(int threshold = 3) {
        // The blanks around the address are deliberate: start has to trim them, or the probe would
        // not be running afterwards.
        QCoro::waitFor(probe->start(QStringLiteral(" 127.0.0.1 "), threshold, node.port()));
        ASSERT_TRUE(probe->running());
    }
    // Lets the node see what was sent and the client see the answer.
    void exchange() {
        settle();
        settle();
    }
    // Moves the clock in steps of at most 500 ms and lets packets cross after each, so 1200 ms
    // becomes 500, 500 and 200. One big jump would fire a timeout late, and the client treats a
    // late timeout as a sleeping machine, not as a miss.
    void advance(qint64 ms) {
        for (qint64 done = 0; done < ms; done += 500) {
            clock.advance(std::min<qint64>(500, ms - done));
            exchange();
        }
    }

    kit::FakeClock clock;
    fake::UdpProbeResponder node;
    ProbeRecorder rec;
    // Declared last and so destroyed first, before the recorder, node and clock it works with.
    std::unique_ptr<TunnelUdpProbeClient> probe;
};

TEST_F(UdpProbeTest, AnEchoIsHealthyOnceWithItsLatency) {
    startProbe();
    ASSERT_TRUE(pumpUntil([&] { return !rec.statuses.empty(); }));
    EXPECT_EQ(rec.statuses, std::vector<bool>{true});
    ASSERT_EQ(rec.latencies.size(), 1u);
    EXPECT_EQ(rec.latencies[0], 0) << "no time passed on the fake clock";
    advance(10'000);
    EXPECT_EQ(rec.statuses, std::vector<bool>{true}) << "published only on change";
    // More than two packets show that probing went on, so the single status above does not come
    // from a single probe.
    EXPECT_GT(node.received(), 2);
}

TEST_F(UdpProbeTest, ThreeMissesInARowAreUnhealthyAndTheFirstAnswerHealthyAgain) {
    startProbe(3);
    ASSERT_TRUE(pumpUntil([&] { return !rec.statuses.empty(); }));

    // Two misses and then an answer: nothing new.
    node.setMode(fake::UdpProbeResponder::Mode::Drop);
    advance(4'000);  // the next probe goes out at 3 s ...
    advance(6'000);  // ... and it and its fast retry time out
    // Two misses in a row open one failure window, not two.
    EXPECT_EQ(rec.failureWindows, 1);
    EXPECT_EQ(probe->missCount(), 2);
    node.setMode(fake::UdpProbeResponder::Mode::Echo);
    // One answer sets the count back to zero. Nothing is published, since two misses stayed below
    // the threshold of three and the last status is still healthy.
    advance(1'000);
    EXPECT_EQ(probe->missCount(), 0);
    EXPECT_EQ(rec.statuses, std::vector<bool>{true});

    // Three in a row: false, once; later misses only log.
    node.setMode(fake::UdpProbeResponder::Mode::Drop);
    // The count starts again from zero, so the two earlier misses do not help to reach the
    // threshold.
    advance(12'000);
    EXPECT_EQ(rec.statuses, (std::vector<bool>{true, false}));
    advance(20'000);
    EXPECT_EQ(rec.statuses, (std::vector<bool>{true, false}));
    EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe recovery check missed reason=timeout")));

    node.setMode(fake::UdpProbeResponder::Mode::Echo);
    // Recovery has no threshold: the first echo after the failure publishes healthy.
    advance(4'000);
    EXPECT_EQ(rec.statuses, (std::vector<bool>{true, false, true}));
}

TEST_F(UdpProbeTest, BrokenRepliesAreMisses) {
    for (auto mode : {fake::UdpProbeResponder::Mode::Cut36, fake::UdpProbeResponder::Mode::WrongVersion,
                      fake::UdpProbeResponder::Mode::WrongNonce, fake::UdpProbeResponder::Mode::OlderSequence}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // The recorder is shared by the passes, so the false of the last one would spoil the
        // comparison.
        rec.statuses.clear();
        node.setMode(mode);
        startProbe(3);
        advance(12'000);
        // The first status of a run may be false; it needs no healthy one before it.
        EXPECT_EQ(rec.statuses, std::vector<bool>{false});
        EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe response ignored")));
        // The next pass expects its own false, so neither the misses nor the last status may carry
        // over into a new run.
        probe->stop();
    }
}

TEST_F(UdpProbeTest, MissesWithoutARealNetworkAreNotCounted) {
    node.setMode(fake::UdpProbeResponder::Mode::Drop);
    rec.realNetwork = false;
    // With a threshold of 1 a single counted miss would already publish false, so an empty status
    // list proves that none was counted.
    startProbe(1);
    advance(15'000);
    EXPECT_TRUE(rec.statuses.empty());
    EXPECT_EQ(rec.failureWindows, 0);
    EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe miss ignored while no real network reason=timeout")));
}

TEST_F(UdpProbeTest, ALateReplyTimeoutRestartsTheTransportInsteadOfCountingAMiss) {
    node.setMode(fake::UdpProbeResponder::Mode::Hold);
    startProbe(1);
    exchange();
    // The machine sleeps: the 3 s timeout fires 5 s after the send.
    clock.setNow(clock.nowMs() + 5'000);
    // The time jumps in one go, unlike in the fixture's advance, so the timeout fires 2 s after it
    // was due.
    clock.advance(0);
    exchange();
    EXPECT_TRUE(rec.statuses.empty());
    EXPECT_EQ(probe->missCount(), 0);
    EXPECT_TRUE(rec.logged(QStringLiteral("reason=timeout_delayed")));
    // The held echo of the old socket's probe is dropped with the socket; after 2 s a new start
    // probes afresh and its echo is published.
    node.releaseHeld();
    node.setMode(fake::UdpProbeResponder::Mode::Echo);
    advance(2'000);
    ASSERT_TRUE(pumpUntil([&] { return !rec.statuses.empty(); }));
    EXPECT_EQ(rec.statuses, std::vector<bool>{true});
}

TEST_F(UdpProbeTest, InvalidTargetsChangeNothing) {
    startProbe(3);
    // An accepted start could disturb the running probe; an unchanged sequence number shows that
    // the refused ones left it alone.
    const quint64 seq = probe->nextSequence();
    // The two ports lie just outside the valid range of 1 to 65535.
    for (int port : {0, 65536}) QCoro::waitFor(probe->start(QStringLiteral("127.0.0.1"), 3, port));
    QCoro::waitFor(probe->start(QStringLiteral("  "), 3, node.port()));
    EXPECT_TRUE(probe->running());
    EXPECT_EQ(probe->nextSequence(), seq);
    EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe start refused")));
}

TEST_F(UdpProbeTest, ProbeOnceGivesUpAfterThreePacketsAndThreeSeconds) {
    node.setMode(fake::UdpProbeResponder::Mode::Drop);
    bool done = false;
    // Starts as true so that the false checked below can only come from the finished call.
    bool result = true;
    // Runs beside the test instead of under waitFor, because the call can only time out while the
    // test moves the fake clock. The coroutine uses the lambda's captures, so the lambda must live
    // until it ends.
    auto task = [&]() -> QCoro::Task<> {
        result = co_await probe->probeOnce(QStringLiteral("127.0.0.1"), node.port());
        done = true;
    };
    auto t = task();
    exchange();
    EXPECT_EQ(node.received(), 1);
    advance(1'000);
    EXPECT_EQ(node.received(), 2);
    advance(1'000);
    EXPECT_EQ(node.received(), 3);
    // The third packet leaves at 2 s and still has a full second to be answered.
    EXPECT_FALSE(done);
    advance(1'000);
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_FALSE(result);
    advance(3'000);
    EXPECT_EQ(node.received(), 3);
    EXPECT_TRUE(rec.statuses.empty()) << "the readiness check publishes no status";
}

TEST_F(UdpProbeTest, ProbeOnceAnswersAtTheFirstEchoAndRefusesBadTargets) {
    EXPECT_TRUE(QCoro::waitFor(probe->probeOnce(QStringLiteral("127.0.0.1"), node.port())));
    EXPECT_EQ(rec.latencies.size(), 1u);
    EXPECT_FALSE(QCoro::waitFor(probe->probeOnce(QStringLiteral(""), node.port())));
    EXPECT_FALSE(QCoro::waitFor(probe->probeOnce(QStringLiteral("127.0.0.1"), 0)));
    // The single check leaves no continuous probe running behind it.
    EXPECT_FALSE(probe->running());
}

// The tunnel's interface exists but is not up (in a namespace of the test's own): every send fails
// at once. The probe takes it as a local failure and tries the transport again later, without
// touching the socket it let go of.
TEST_F(UdpProbeTest, SendsThatFailAtOnceRestartTheTransport) {
    // The test adds network interfaces, so it runs only where the variable says the namespace is
    // separate and is skipped elsewhere.
    if (qEnvironmentVariable("DORO_NETNS_ISOLATED") != QStringLiteral("1"))
        GTEST_SKIP() << "needs a namespace of its own (in_own_netns.sh)";
    // A new veth pair is down until something brings it up. The test leaves it so: the interface
    // is found, but sends through it fail.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"),
                                {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("doroprobe0"),
                                 QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                                 QStringLiteral("name"), QStringLiteral("doroprobe1")}),
              0);
    probe = std::make_unique<TunnelUdpProbeClient>(&rec, &rec, clock, QStringLiteral("doroprobe0"));
    QCoro::waitFor(probe->start(QStringLiteral("10.77.0.1"), 3, 7000));
    exchange();
    EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe send failed")));
    EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe local failure reason=")));
    advance(2'000);
    EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe transport recovery")));
    EXPECT_TRUE(probe->running());
    EXPECT_EQ(probe->missCount(), 0);
    EXPECT_TRUE(rec.statuses.empty());
    // The fake clock stands still during waitFor, so this returns only if the failed send itself
    // ends the check, without waiting for a timeout.
    EXPECT_FALSE(QCoro::waitFor(probe->probeOnce(QStringLiteral("10.77.0.1"), 7000)));
}

// Probes go only through the tunnel's interface. Without it (the tunnel is down) nothing is sent,
// even to a node this machine could reach by another route: the probe waits, counting no misses,
// and tries the interface again every 2 s.
TEST_F(UdpProbeTest, WithoutTheTunnelsInterfaceNoProbeLeaves) {
    probe = std::make_unique<TunnelUdpProbeClient>(&rec, &rec, clock, QStringLiteral("doro-absent0"));
    startProbe();
    advance(10'000);
    EXPECT_EQ(node.received(), 0);
    EXPECT_TRUE(rec.logged(QStringLiteral("interface=doro-absent0")));
    EXPECT_TRUE(rec.logged(QStringLiteral("UDP probe transport recovery")));
    EXPECT_TRUE(probe->running());
    EXPECT_EQ(probe->missCount(), 0);
    EXPECT_TRUE(rec.statuses.empty());
    // The node is reachable over the loopback, so false here means the missing interface was
    // respected. The clock does not move, so the answer has to come without a timeout.
    EXPECT_FALSE(QCoro::waitFor(probe->probeOnce(QStringLiteral("127.0.0.1"), node.port())));
    exchange();
    EXPECT_EQ(node.received(), 0);
}

// The port-health probe of the control stream client, as the app wires it: with the tunnel down,
// none of its recovery probes leaves by the ordinary route.
TEST_F(UdpProbeTest, TheStreamClientsPortHealthProbesWaitForTheTunnel) {
    if (QNetworkInterface::interfaceFromName(QStringLiteral("doro_client")).isValid())
        GTEST_SKIP() << "a tunnel interface is up on this machine";
    VirtualNetwork network;
    // Points the network at the local node, which needs no tunnel to be reached; a probe sent by
    // the ordinary route would therefore be counted there.
    network.serviceVirtualIP.set(QStringLiteral("127.0.0.1"));
    network.probePort = node.port();
    GrpcStreamClient streams(nullptr, &network);
    streams.beginPortHealthConfigGeneration(QStringLiteral("test"));
    streams.resetPortHealthObservation(QStringLiteral("test"));
    advance(10'000);
    EXPECT_EQ(node.received(), 0);
    // Pauses the reporting and runs what is still queued while the client and the network it
    // points to exist.
    streams.pausePortHealthReporting(false, QStringLiteral("test"));
    exchange();
}

}  // namespace
}  // namespace streamtest
