// The UDP datagrams that come back from a service node's probe port.
#include "fuzz_check.h"
#include "shared/common/utils/doro_probe_packet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto sentAt = DoroProbePacket::readSentAtMs(reply);
    FUZZ_CHECK(sentAt.has_value() == (reply.size() >= DoroProbePacket::kSize));

    // A probe built from the reply's own fields matches the reply exactly when the reply carries
    // the magic and the version.
    const QByteArray nonce = reply.mid(13, 16).leftJustified(16, '\0');
    quint64 sequence = 0;
    for (int i = 5; i < 13 && i < reply.size(); ++i) sequence = (sequence << 8) | static_cast<quint8>(reply[i]);
    const QByteArray probe = DoroProbePacket::build(nonce, sequence, sentAt.value_or(0));
    FUZZ_CHECK(probe.size() == DoroProbePacket::kSize);
    FUZZ_CHECK(DoroProbePacket::matches(probe, nonce, sequence));
    FUZZ_CHECK(DoroProbePacket::readSentAtMs(probe) == sentAt.value_or(0));
    const bool sameHeader = reply.size() >= DoroProbePacket::kSize && reply.left(5) == probe.left(5);
    FUZZ_CHECK(DoroProbePacket::matches(reply, nonce, sequence) == sameHeader);
    return 0;
}
