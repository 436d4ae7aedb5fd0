/*
 * Derives a per-application machine identifier in two steps: both ids are decoded from hex, then
 * hashed together and stamped as a UUID. A malformed id on either side gives an empty result
 * instead of an identifier built from partial input.
 */
#include "shared/models/device_identity.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace DeviceIdentity {

namespace {
QByteArray id128(const QByteArray& hex) {
    // QByteArray::fromHex skips characters that are not hex, so length and digits are checked
    // first.
    if (hex.size() != 32) return {};
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return {};
    return QByteArray::fromHex(hex);
}
}  // namespace

QString appSpecificId(const QString& machineIdHex, const QByteArray& applicationIdHex) {
    const QByteArray machine = id128(machineIdHex.trimmed().toLatin1());
    const QByteArray app = id128(applicationIdHex);
    if (machine.size() != 16 || app.size() != 16) return {};
    QByteArray id = QMessageAuthenticationCode::hash(app, machine, QCryptographicHash::Sha256).left(16);
    // Byte 6 keeps its low four bits under version 4, so 0xC7 becomes 0x47; byte 8 keeps six bits
    // under the variant, so 0xFF becomes 0xBF.
    id[6] = static_cast<char>((id[6] & 0x0F) | 0x40);
    id[8] = static_cast<char>((id[8] & 0x3F) | 0x80);
    return QString::fromLatin1(id.toHex());
}

}  // namespace DeviceIdentity
