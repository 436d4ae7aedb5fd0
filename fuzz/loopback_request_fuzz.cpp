// The requests a browser, or any local program, sends to the loopback sign-in callback servers.
#include "fuzz_check.h"
#include "shared/common/auth/loopback_http_request.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr qsizetype kMaxHead = 512;
    constexpr qint64 kMaxBody = 256;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const doro::LoopbackHttpParse p = doro::parseLoopbackHttpRequest(bytes, kMaxHead, kMaxBody);
    using Outcome = doro::LoopbackHttpParse::Outcome;
    if (p.outcome == Outcome::refused) {
        FUZZ_CHECK(p.status == 400 || p.status == 413 || p.status == 431);
        FUZZ_CHECK(!p.message.isEmpty());
        return 0;
    }
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (p.outcome == Outcome::incomplete) {
        // Waiting for more only while the head fits.
        FUZZ_CHECK(headEnd >= 0 || bytes.size() <= kMaxHead);
        return 0;
    }
    // A whole request: its head ended within the limit, and its body is within the bytes and the
    // limit, right after the head.
    FUZZ_CHECK(headEnd >= 0 && headEnd <= kMaxHead);
    FUZZ_CHECK(!p.request.method.isEmpty() && !p.request.method.contains(' '));
    FUZZ_CHECK(!p.request.target.contains(' '));
    FUZZ_CHECK(p.request.body.size() <= kMaxBody);
    FUZZ_CHECK(bytes.mid(headEnd + 4, p.request.body.size()) == p.request.body);
    // More bytes after a whole request change nothing of it.
    const doro::LoopbackHttpParse again = doro::parseLoopbackHttpRequest(bytes + "trailing", kMaxHead, kMaxBody);
    FUZZ_CHECK(again.outcome == Outcome::complete && again.request.method == p.request.method &&
               again.request.target == p.request.target && again.request.body == p.request.body);
    return 0;
}
