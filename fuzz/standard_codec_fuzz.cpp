// The engine's standard codec: values, method calls and replies from the other side of a channel.
#include "engine/standard_codec.h"
#include "fuzz_check.h"

#include <QVariantMap>

#include <cstddef>
#include <cstdint>

using engine::StandardMessageCodec;
using engine::StandardMethodCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto decoded = StandardMessageCodec::decode(bytes);
    if (decoded.ok) {
        // What was read encodes again, and that encoding reads back to the same encoding.
        QByteArray once;
        FUZZ_CHECK(StandardMessageCodec::encode(decoded.value, once));
        const auto again = StandardMessageCodec::decode(once);
        FUZZ_CHECK(again.ok);
        QByteArray twice;
        FUZZ_CHECK(StandardMessageCodec::encode(again.value, twice));
        FUZZ_CHECK(once == twice);
        // A string keeps every character it was sent with (a leading U+FEFF included).
        if (size >= 2 && data[0] == 7 && data[1] < 254) FUZZ_CHECK(decoded.value.toString().toUtf8() == bytes.mid(2));
        // A map keeps every entry it was sent with: a repeated key is refused, not merged.
        if (size >= 2 && data[0] == 13 && data[1] < 254) FUZZ_CHECK(decoded.value.toMap().size() == data[1]);
    } else {
        FUZZ_CHECK(!decoded.error.isEmpty());
    }
    const auto call = StandardMethodCodec::decodeMethodCall(bytes);
    if (!call.ok) FUZZ_CHECK(!call.error.isEmpty());
    const auto reply = StandardMethodCodec::decodeResponse(bytes);
    (void)reply;
    return 0;
}
