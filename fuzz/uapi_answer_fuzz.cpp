// The answer of the userspace WireGuard control socket to "get=1".
#include "fuzz_check.h"
#include "plugins/tunnel/platform/linux/uapi_client.h"

#include <cstddef>
#include <cstdint>

namespace {

// An independent reading: the sums in 128 bits over values of digits only.
bool digitsOnly(const QByteArray& v) {
    if (v.isEmpty()) return false;
    for (const char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto stats = tunnel::parsePeerStats(answer, &error);
    if (!stats) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    unsigned __int128 rx = 0, tx = 0;
    bool sawErrnoZero = false;
    for (const QByteArray& line : answer.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Lines without "=" and lines with an empty key are skipped, which covers the blank line
        // that ends the answer.
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        // A later errno line overrides an earlier one, so it is the last one that has to be 0.
        if (key == "errno") sawErrnoZero = value == "0";
        if (key != "rx_bytes" && key != "tx_bytes" && key != "last_handshake_time_sec") continue;
        // Twenty digits is the length of the largest unsigned 64-bit value, 18446744073709551615.
        // With that cap, n and the sums cannot overflow 128 bits for an input that fits in memory.
        FUZZ_CHECK(digitsOnly(value) && value.size() <= 20);
        unsigned __int128 n = 0;
        for (const char c : value) n = n * 10 + unsigned(c - '0');
        if (key == "rx_bytes") rx += n;
        if (key == "tx_bytes") tx += n;
    }
    FUZZ_CHECK(sawErrnoZero);
    // Lines of 5 and 7 for one key must total 12. A parser total that had wrapped would differ
    // from the wider sum here.
    FUZZ_CHECK(rx == stats->rxBytes && tx == stats->txBytes);
    FUZZ_CHECK(stats->lastHandshakeSec >= 0);
    return 0;
}
