/*
 * Turns the image text of a TOTP enrolment into raw picture bytes, keeping empty text (an empty
 * array) apart from malformed text (nullopt).
 */
#include "shared/modules/mfa_setup/totp_enrolment.h"

namespace doro {

std::optional<QByteArray> decodeTotpImage(const QString& text, QString* error) {
    QString body = text;
    if (body.startsWith(QLatin1String("data:image"))) body = body.mid(body.lastIndexOf(QLatin1Char(',')) + 1);
    body = body.trimmed();
    if (body.isEmpty()) return QByteArray();
    while (body.size() % 4 != 0) body.append(QLatin1Char('='));
    const QByteArray ascii = body.toLatin1();
    // toLatin1 puts "?" for characters it cannot hold, so the round trip catches them before
    // decoding.
    if (QString::fromLatin1(ascii) != body) {
        if (error) *error = QStringLiteral("not base64: characters outside Latin-1");
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        if (error) *error = QStringLiteral("not base64");
        return std::nullopt;
    }
    return *decoded;
}

}  // namespace doro
