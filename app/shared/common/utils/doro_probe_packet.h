#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The 37-byte UDP probe that a service node echoes: "DORO", version 1, the sequence (u64), a
// 16-byte nonce and the build time in ms since the epoch (i64), all big-endian.
class DoroProbePacket {
public:
    static constexpr int kSize = 37;
    static constexpr int kNonceSize = 16;
    static constexpr quint8 kVersion = 1;
    static constexpr int kSentAtOffset = 29;

    // The probe built at `sentAtMs`; throws std::invalid_argument for a nonce shorter than 16 bytes
    // (only its first 16 bytes are used).
    static QByteArray build(const QByteArray& nonce, quint64 sequence, qint64 sentAtMs);
    // 16 bytes from the system's secure generator.
    static QByteArray makeNonce();
    // The build time of a probe, none for fewer than 37 bytes.
    static std::optional<qint64> readSentAtMs(const QByteArray& bytes);
    // Whether `reply` echoes the probe (sequence, nonce): at least 37 bytes, same magic, version,
    // sequence and nonce. The reply's time and what follows byte 36 are not compared.
    static bool matches(const QByteArray& reply, const QByteArray& nonce, quint64 sequence);
};
