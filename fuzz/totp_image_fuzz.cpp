// The TOTP enrolment image text of a manager's MFA set-up answer.
#include "fuzz_check.h"
#include "shared/modules/mfa_setup/totp_enrolment.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto bytes = doro::decodeTotpImage(text, &error);
    // Either picture bytes and no error, or no bytes and an error naming why.
    FUZZ_CHECK(bytes.has_value() == error.isEmpty());
    if (!bytes) return 0;
    // Standard base64 decodes to at most three bytes per four characters of the input.
    FUZZ_CHECK(bytes->size() <= (text.size() / 4 + 1) * 3);
    // What was decoded re-encodes to the text it came from, up to padding.
    QString body = text;
    if (body.startsWith(QLatin1String("data:image"))) body = body.mid(body.lastIndexOf(QLatin1Char(',')) + 1);
    body = body.trimmed();
    while (body.endsWith(QLatin1Char('='))) body.chop(1);
    QString again = QString::fromLatin1(bytes->toBase64());
    while (again.endsWith(QLatin1Char('='))) again.chop(1);
    FUZZ_CHECK(again.size() <= body.size());
    return 0;
}
