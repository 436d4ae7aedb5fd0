/*
 * Feeds literal answers in the line-based WireGuard control format to parsePeerStats and checks
 * the totals or the refusal. Counters are summed over the peers in unsigned 64-bit numbers, and
 * text that is not a plain number or a sum that does not fit gives no result and an error text. An
 * answer counts only if it closes with errno=0.
 */
#include "plugins/tunnel/platform/linux/uapi_client.h"

#include <gtest/gtest.h>

using namespace tunnel;

// The received sum is 18446744073709551000 + 615 = 18446744073709551615, the largest 64-bit value,
// so it must still be accepted. The handshake time is the latest of the peers, 100 and not 90.
TEST(UapiAnswer, SumsTheCountersOfEveryPeer) {
    const QByteArray answer =
        "private_key=00\npublic_key=aa\nrx_bytes=18446744073709551000\ntx_bytes=7\nlast_handshake_time_sec=100\n"
        "public_key=bb\nrx_bytes=615\ntx_bytes=0\nlast_handshake_time_sec=90\nerrno=0\n\n";
    QString error;
    const auto s = parsePeerStats(answer, &error);
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_EQ(s->rxBytes, 18446744073709551615u);
    EXPECT_EQ(s->txBytes, 7u);
    EXPECT_EQ(s->lastHandshakeSec, 100);
}

TEST(UapiAnswer, RefusesCountersThatAreNotPlainUnsignedNumbers) {
    // The three sent counters add up to exactly 2^64, which would wrap to 0. The handshake value
    // times 1000 is 9223372036854776000, just past the signed 64-bit limit. The NUL case states
    // its length, 12, because a plain literal would be cut at the NUL.
    const struct {
        const char* name;
        QByteArray lines;
    } cases[] = {
        {"sum past 64 bits", "rx_bytes=18446744073709551615\nrx_bytes=1\n"},
        {"sum past the signed range", "tx_bytes=9223372036854775807\ntx_bytes=9223372036854775807\ntx_bytes=2\n"},
        {"negative", "rx_bytes=-5\n"},
        {"plus sign", "tx_bytes=+5\n"},
        {"number followed by a NUL byte", QByteArray("rx_bytes=5\0\n", 12)},
        {"number followed by a space", "rx_bytes=5 \n"},
        {"past 64 bits", "rx_bytes=18446744073709551616\n"},
        {"empty", "tx_bytes=\n"},
        {"handshake past what milliseconds hold", "last_handshake_time_sec=9223372036854776\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // The lines around the case are valid, so only the counter can cause the refusal.
        EXPECT_FALSE(parsePeerStats("public_key=aa\n" + c.lines + "errno=0\n\n", &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // Good counters do not help when the answer reports an error or, as in the next check, has no
    // errno line.
    EXPECT_FALSE(parsePeerStats("rx_bytes=1\nerrno=1\n\n"));
    EXPECT_FALSE(parsePeerStats("rx_bytes=1\n\n"));
}
