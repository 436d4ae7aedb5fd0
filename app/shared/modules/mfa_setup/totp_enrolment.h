#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace doro {

// The picture bytes of a TOTP enrolment's image text: after the last "," of a "data:image"
// prefix, trimmed, padded with "=" to a multiple of 4 and decoded as standard base64. Empty when
// nothing is left; none (with `error` set) when the text is not base64.
std::optional<QByteArray> decodeTotpImage(const QString& text, QString* error = nullptr);

}  // namespace doro
