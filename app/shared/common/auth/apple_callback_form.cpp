#include "shared/common/auth/apple_callback_form.h"

#include <QStringDecoder>

namespace doro::apple_login {

namespace {

// One percent-encoded piece decoded by itself: a sequence cut at its end is an error here, never
// carried into the next piece. A leading U+FEFF stays part of the text.
std::optional<QString> decodePiece(QByteArray piece) {
    piece.replace('+', ' ');
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(QByteArray::fromPercentEncoding(piece));
    if (utf8.hasError()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<QMap<QString, QString>> parseForm(const QByteArray& text) {
    QMap<QString, QString> out;
    if (text.isEmpty()) return out;
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        const auto key = decodePiece(eq < 0 ? pair : pair.left(eq));
        const auto value = decodePiece(eq < 0 ? QByteArray() : pair.mid(eq + 1));
        if (!key || !value) return std::nullopt;
        if (!out.contains(*key)) out.insert(*key, *value);
    }
    return out;
}

}  // namespace doro::apple_login
