#include "shared/common/utils/doro_probe_packet.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>
#include <stdexcept>

namespace {
constexpr char kMagic[4] = {'D', 'O', 'R', 'O'};
}

QByteArray DoroProbePacket::build(const QByteArray& nonce, quint64 sequence, qint64 sentAtMs) {
    if (nonce.size() < kNonceSize) throw std::invalid_argument("probe nonce shorter than 16 bytes");
    QByteArray out(kSize, '\0');
    auto* p = reinterpret_cast<uchar*>(out.data());
    memcpy(p, kMagic, 4);
    p[4] = kVersion;
    qToBigEndian<quint64>(sequence, p + 5);
    memcpy(p + 13, nonce.constData(), kNonceSize);
    qToBigEndian<qint64>(sentAtMs, p + kSentAtOffset);
    return out;
}

QByteArray DoroProbePacket::makeNonce() {
    QByteArray nonce(kNonceSize, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), kNonceSize / 4);
    return nonce;
}

std::optional<qint64> DoroProbePacket::readSentAtMs(const QByteArray& bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    return qFromBigEndian<qint64>(reinterpret_cast<const uchar*>(bytes.constData()) + kSentAtOffset);
}

bool DoroProbePacket::matches(const QByteArray& reply, const QByteArray& nonce, quint64 sequence) {
    if (reply.size() < kSize || nonce.size() < kNonceSize) return false;
    const auto* p = reinterpret_cast<const uchar*>(reply.constData());
    return memcmp(p, kMagic, 4) == 0 && p[4] == kVersion && qFromBigEndian<quint64>(p + 5) == sequence &&
           memcmp(p + 13, nonce.constData(), kNonceSize) == 0;
}
