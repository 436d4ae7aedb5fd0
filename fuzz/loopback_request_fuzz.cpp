// The first bytes a browser, or any local program, sends to the loopback sign-in callback servers,
// as the check in front of the HTTP server reads them.
#include "fuzz_check.h"
#include "shared/common/auth/loopback_request_gate.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr qsizetype kMaxHead = 512;
    constexpr qint64 kMaxBody = 256;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const doro::LoopbackRequestCheck c = doro::checkLoopbackRequestHead(bytes, kMaxHead, kMaxBody);
    using Outcome = doro::LoopbackRequestCheck::Outcome;
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (c.outcome == Outcome::refused) {
        FUZZ_CHECK(c.status == 400 || c.status == 413 || c.status == 431);
        FUZZ_CHECK(!c.message.isEmpty());
        return 0;
    }
    if (c.outcome == Outcome::incomplete) {
        // Waiting for more only while the head fits.
        FUZZ_CHECK(headEnd < 0 && bytes.size() <= kMaxHead);
        return 0;
    }
    // Let through: its head ended within the limit with an HTTP/1.x start line.
    FUZZ_CHECK(headEnd >= 0 && headEnd <= kMaxHead);
    FUZZ_CHECK(bytes.left(bytes.indexOf('\n')).contains("HTTP/1."));
    // Bytes after the head (the body, or more) change nothing of the verdict.
    const doro::LoopbackRequestCheck again = doro::checkLoopbackRequestHead(bytes + "trailing", kMaxHead, kMaxBody);
    FUZZ_CHECK(again.outcome == Outcome::accepted);
    return 0;
}
