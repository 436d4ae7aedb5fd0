// The log file's sanitiser. Besides any text, it gets lines with a secret in one of the shapes logs
// carry (the value of a credential key in every separator and quoting form, a key phrase, a bearer,
// basic or URL credential) between two arbitrary texts, and checks that no part of the secret
// reaches the file form: no run of four of its characters that the texts around it do not hold.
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

const char* const kJoiners[] = {" ",  "{\"", "{'", "(\"", "?", "&", "\\\"", "\t", "|",   ";",
                                ", ", "[\"", "\n", "\"",  "'", "(", "[",    "{",  "\r\n"};
const char* const kKeys[] = {
    "password",      "Password",    "user_password", "new_password",  "client_secret", "secret",
    "token",         "accessToken", "refresh_token", "idToken",       "apiKey",        "x-api-key",
    "jwt",           "otp",         "code",          "authorization", "Authorization", "privateKey",
    "credentials",   "PASSWORD",    "pwd",           "user_pwd",      "session",       "Session",
    "pin",           "PIN",         "code_verifier", "codeVerifier",  "private key",   "Private Key",
    "preshared key", "private_key", "passwd",        "cookie",        "PWD",           "pkce_code_verifier",
    "PRIVATE KEY",   "public key",  "SESSION"};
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
                                   "=>",
                                   "\" = \"",
                                   "\":",
                                   "' : ",
                                   ":\t",
                                   ": \"",
                                   "\\\": \\\""};
const char* const kStandalone[] = {
    "Bearer ",         "bearer ", "Basic ", "https://user:", "Authorization: Bearer ", "eyJhbGciOiJIUzI1NiJ9.",
    "Cookie: session="};

// What a secret may hold in its middle. Blanks, ",", "|", ";" and quotes end a bare value, so they
// are inside a secret only when it is quoted; "&" starts the next parameter where a name and "="
// follow it.
const char* const kInnerMarks[] = {"",  "&", ")", "]", "}", "=", ":", "/", "+", ".", "-", "_",
                                   "@", "!", "#", "%", "*", "?", "~", "$", "(", "[", "{", "^"};
const char* const kQuotedInnerMarks[] = {" ", ",", ";", "|", " & ", ") ", "] ", "} "};
// Characters of a bearer token and of base64.
const char* const kTokenMarks[] = {"", "-", ".", "_", "~", "+", "/"};
const char* const kBase64Marks[] = {"", "+", "/"};
const char* const kWebTokenMarks[] = {"", "+", "/", ".", "-", "_"};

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

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'); }

// "&" followed by a name and "=" is the next parameter of a query.
bool startsParameter(const QString& text) {
    qsizetype k = 0;
    while (k < text.size() && isWordChar(text.at(k))) ++k;
    return k > 0 && k < text.size() && text.at(k) == QLatin1Char('=');
}

// The text as the file form may show it: the sanitiser turns line breaks, tabs and decoration
// symbols into blanks and a run of blanks into one. Every blank, surrogate and symbol from U+2000
// on becomes one blank here.
QString blanksFolded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const bool blank = c.isSpace() || c.isSurrogate() || c.unicode() >= 0x2000;
        if (!blank) out += c;
        else if (!out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString file = LogSanitizer::sanitizeFileMessage(raw);
    FUZZ_CHECK(!file.isEmpty());
    FUZZ_CHECK(!file.contains(QLatin1Char('\n')) && !file.contains(QLatin1Char('\r')));
    (void)LogSanitizer::sanitizeMessage(raw);
    (void)LogSanitizer::normalizeFileTag(raw.left(40), raw);

    if (size < 5) return 0;
    // Bytes 0-4 choose the shape; the rest is split into the text before and after the secret.
    const qsizetype split = static_cast<qsizetype>(data[3]) * static_cast<qsizetype>(size - 5) / 255;
    const QString before = QString::fromUtf8(reinterpret_cast<const char*>(data + 5), split);
    const QString after =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 5 + split), static_cast<qsizetype>(size - 5) - split);

    QString lead = before + QString::fromUtf8(pick(kJoiners, data[0]));
    const char* mark = "";
    QString trail;
    if (data[1] & 0x80) {
        const char* standalone = pick(kStandalone, data[2]);
        lead += QString::fromUtf8(standalone);
        const QString s = QString::fromUtf8(standalone);
        if (s.startsWith(QLatin1String("https"))) trail = QStringLiteral("@");
        else if (s == QLatin1String("Basic ")) mark = pick(kBase64Marks, data[4]);
        else if (s.startsWith(QLatin1String("eyJ"))) mark = pick(kWebTokenMarks, data[4]);
        else mark = pick(kTokenMarks, data[4]);
    } else {
        const QString separator = QString::fromUtf8(pick(kSeparators, data[2]));
        lead += QString::fromUtf8(pick(kKeys, data[1])) + separator;
        const bool quoted = separator.endsWith(QLatin1Char('"')) || separator.endsWith(QLatin1Char('\''));
        if (separator.endsWith(QLatin1String("Basic "))) mark = pick(kBase64Marks, data[4]);
        else if (separator.endsWith(QLatin1String("Bearer ")) || separator.endsWith(QLatin1String("Token ")))
            mark = pick(kTokenMarks, data[4]);
        else if (quoted && (data[4] & 0x80)) mark = pick(kQuotedInnerMarks, data[4]);
        else mark = pick(kInnerMarks, data[4]);
    }
    const QString tail = QStringLiteral("cretZq9") + trail + after;
    if (QLatin1String(mark).contains(QLatin1Char('&')) && startsParameter(tail)) mark = "";
    const QString secret = QStringLiteral("Zq9Se") + QString::fromUtf8(mark) + QStringLiteral("cretZq9");
    const QString line = lead + secret + trail + after;
    const QString redacted = LogSanitizer::sanitizeFileMessage(line);

    // A run of the secret that the text around it holds too may show.
    const QString around = blanksFolded(lead + trail + after);
    const QString leadFolded = blanksFolded(lead);
    const QString afterFolded = blanksFolded(after);
    for (qsizetype k = 0; k + 4 <= secret.size(); ++k) {
        const QString run = secret.mid(k, 4);
        if (!redacted.contains(run) || leadFolded.contains(run) || afterFolded.contains(run) || around.contains(run))
            continue;
        std::fprintf(stderr, "secret kept (\"%s\"):\n  in:  %s\n  out: %s\n", run.toUtf8().constData(),
                     printable(line).c_str(), printable(redacted).c_str());
        std::abort();
    }
    return 0;
}
