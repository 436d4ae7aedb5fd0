/*
 * Describes a loaded image for the log: its pixel size, read from the first header fields, and its
 * transfer speed.
 */
#include "shared/modules/feedback/feedback_image_info.h"

#include <climits>

namespace doro {

namespace {

quint32 be32(const QByteArray& b, qsizetype at) {
    // The quint8 casts matter because char may be signed, and a byte such as 0xFF would otherwise
    // extend to a negative number.
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
           quint32(quint8(b[at + 3]));
}

int be16(const QByteArray& b, qsizetype at) { return (int(quint8(b[at])) << 8) | int(quint8(b[at + 1])); }

}  // namespace

std::optional<QSize> FeedbackImageInfo::pixelSize(const QByteArray& b) {
    const qsizetype n = b.size();
    // Width and height are the two 32-bit numbers at bytes 16 and 20, hence the minimum of 24
    // bytes.
    if (n >= 24 && quint8(b[0]) == 137 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        const quint32 w = be32(b, 16);
        const quint32 h = be32(b, 20);
        if (w > quint32(INT_MAX) || h > quint32(INT_MAX)) return std::nullopt;
        return QSize(int(w), int(h));
    }
    if (n >= 4 && quint8(b[0]) == 0xFF && quint8(b[1]) == 0xD8) {
        qsizetype offset = 2;
        while (offset + 9 < n) {
            if (quint8(b[offset]) != 0xFF) {
                ++offset;
                continue;
            }
            const int marker = quint8(b[offset + 1]);
            const int length = be16(b, offset + 2);
            // The three excluded markers lie in the same range but carry no frame size. In a frame
            // segment the height stands at offset 5 and the width at 7.
            const bool startOfFrame =
                marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (startOfFrame && length > 6) return QSize(be16(b, offset + 7), be16(b, offset + 5));
            // The length counts its own two bytes but not the two of the marker, so a length of 16
            // moves on by 18.
            offset += qsizetype(length) + 2;
        }
    }
    return std::nullopt;
}

QString FeedbackImageInfo::pixelsText(const QByteArray& bytes) {
    const auto size = pixelSize(bytes);
    if (!size) return QStringLiteral("pixels=unknown");
    return QStringLiteral("pixels=%1x%2").arg(size->width()).arg(size->height());
}

QString FeedbackImageInfo::speedKbText(qint64 bytes, qint64 ms) {
    // Avoids a division by zero; 2048 bytes in 500 ms give 2 / 0.5 = "4.0".
    if (ms <= 0) return QStringLiteral("0.0");
    return QString::number(double(bytes) / 1024.0 / (double(ms) / 1000.0), 'f', 1);
}

}  // namespace doro
