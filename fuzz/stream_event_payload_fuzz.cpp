// The "data" of the tunnel plug-in's control-stream events: JSON bytes, integer lists, numbers
// and base64 text.
#include "doro/channel/grpc_stream_payload.h"
#include "fuzz_check.h"

#include <QVariantList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace p = grpc_stream_payload;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Bytes as a byte array and as the same list of integers read the same.
    QVariantList ints;
    for (char b : bytes) ints << static_cast<int>(static_cast<quint8>(b));
    const auto direct = p::asBytes(QVariant(bytes));
    const auto listed = p::asBytes(QVariant(ints));
    FUZZ_CHECK(direct && listed && *direct == *listed);
    FUZZ_CHECK(p::asMap(QVariant(bytes)).has_value() == p::asMap(QVariant(ints)).has_value());

    const QString text = QString::fromUtf8(bytes);
    if (const auto i = p::asInteger(QVariant(text))) FUZZ_CHECK(p::asNumber(QVariant(text)).has_value());
    if (const auto decoded = p::decodeBase64(text))
        FUZZ_CHECK(p::decodeBase64(QString::fromLatin1(decoded->toBase64())) == *decoded);
    FUZZ_CHECK(p::decodeBase64(QString::fromLatin1(bytes.toBase64())) == bytes);
    return 0;
}
