// The log file's sanitiser. Besides any text, it gets lines with a secret after a credential key in
// one of the shapes logs carry, and checks that the secret never reaches the file form.
#include "fuzz_check.h"
#include "shared/common/utils/log/log_sanitizer.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

using doro::LogSanitizer;

namespace {

const char* const kJoiners[] = {" ", "{\"", "{'", "(\"", "?", "&", "\\\"", "\t", "|", ";", ", ", "[\"", "\n"};
const char* const kKeys[] = {"password",      "Password",      "user_password", "new_password",  "client_secret",
                             "secret",        "token",         "accessToken",   "refresh_token", "idToken",
                             "apiKey",        "x-api-key",     "jwt",           "otp",           "code",
                             "authorization", "Authorization", "privateKey",    "credentials",   "PASSWORD"};
const char* const kSeparators[] = {"=",
                                   ":",
                                   ": ",
                                   " = ",
                                   "\":\"",
                                   "\": \"",
                                   "':'",
                                   "': '",
                                   "\\\":\\\"",
                                   "=\"",
                                   ":'",
                                   "\", \"",
                                   "\", QVariant(QString, \"",
                                   "=[\"",
                                   ":{\"v\":\"",
                                   "=Bearer ",
                                   ": Bearer ",
                                   ": Token ",
                                   ": Basic ",
                                   "=>"};
const char* const kStandalone[] = {"Bearer ", "bearer ", "Basic ", "https://user:"};
constexpr char kSecret[] = "Zq9SecretZq9";

// Control characters as \xNN, so a line with NULs prints whole.
std::string printable(const QString& text) {
    std::string out;
    for (const char c : text.toStdString()) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

template <typename T, std::size_t N>
const T& pick(const T (&table)[N], uint8_t b) {
    return table[b % N];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString file = LogSanitizer::sanitizeFileMessage(raw);
    FUZZ_CHECK(!file.isEmpty());
    FUZZ_CHECK(!file.contains(QLatin1Char('\n')) && !file.contains(QLatin1Char('\r')));
    (void)LogSanitizer::sanitizeMessage(raw);
    (void)LogSanitizer::normalizeFileTag(raw.left(40), raw);

    if (size < 4) return 0;
    // Bytes 0-3 choose the shape; the rest is split into the text before and after the secret.
    const qsizetype split = static_cast<qsizetype>(data[3]) * static_cast<qsizetype>(size - 4) / 255;
    const QString before = QString::fromUtf8(reinterpret_cast<const char*>(data + 4), split);
    const QString after =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 4 + split), static_cast<qsizetype>(size - 4) - split);
    if (before.contains(QLatin1String("zq9"), Qt::CaseInsensitive) ||
        after.contains(QLatin1String("zq9"), Qt::CaseInsensitive))
        return 0;
    QString line = before + QString::fromUtf8(pick(kJoiners, data[0]));
    if (data[1] & 0x80) {
        line += QString::fromUtf8(pick(kStandalone, data[2]));
    } else {
        line += QString::fromUtf8(pick(kKeys, data[1])) + QString::fromUtf8(pick(kSeparators, data[2]));
    }
    line += QLatin1String(kSecret);
    if (line.startsWith(QLatin1String("https://user:")) || line.contains(QLatin1String("https://user:"
                                                                                       "Zq9")))
        line += QLatin1Char('@');
    line += after;
    const QString redacted = LogSanitizer::sanitizeFileMessage(line);
    if (redacted.contains(QLatin1String(kSecret))) {
        std::fprintf(stderr, "secret kept:\n  in:  %s\n  out: %s\n", printable(line).c_str(),
                     printable(redacted).c_str());
        std::abort();
    }
    return 0;
}
