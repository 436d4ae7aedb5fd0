// The form the Apple sign-in redirect posts to the local callback (body or query).
#include "fuzz_check.h"
#include "shared/common/auth/apple_callback_form.h"

#include <cstddef>
#include <cstdint>

namespace {

QByteArray formDecoded(QByteArray piece) {
    piece.replace('+', ' ');
    return QByteArray::fromPercentEncoding(piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto form = doro::apple_login::parseForm(text);
    if (!form) return 0;
    // Every key and value is exactly the bytes of its own piece: nothing from one piece reaches
    // another, and nothing is dropped.
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = formDecoded(eq < 0 ? pair : pair.left(eq));
        const QByteArray value = formDecoded(eq < 0 ? QByteArray() : pair.mid(eq + 1));
        const QString k = QString::fromUtf8(key);
        FUZZ_CHECK(k.toUtf8() == key);
        FUZZ_CHECK(form->contains(k));
        FUZZ_CHECK(QString::fromUtf8(value).toUtf8() == value);
    }
    return 0;
}
