#include "shared/common/utils/doro_probe_packet.h"

#include "kit/clock.h"

QByteArray DoroProbePacket::build(const QByteArray& nonce, quint64 sequence) {
    return build(nonce, sequence, kit::Clock::instance().nowMs());
}
