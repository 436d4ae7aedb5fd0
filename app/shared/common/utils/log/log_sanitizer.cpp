#include "shared/common/utils/log/log_sanitizer.h"

#include "kit/never_destroyed.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace doro {
namespace {

// The tables and patterns below are never destroyed (kit::NeverDestroyed): a line logged from a
// late static's destructor, or written by the logger's pool thread while the process exits, still
// finds them whole.

constexpr std::array<char32_t, 23> kMarkers = {
    0xFE0F,  0x200D, 0x1F4CB, 0x1F41B, 0x2139,  0x2705,  0x26A0, 0x274C,  0x1F310, 0x1F4E1, 0x1F4BE, 0x1F3A8,
    0x1F4BC, 0x25B6, 0x23F9,  0x23F3,  0x1F504, 0x1F6D1, 0x23F1, 0x1F4CA, 0x1F680, 0x1F4CC, 0x1F514,
};

constexpr std::array<char32_t, 12> kDecorations = {
    0x2554, 0x2560, 0x255A, 0x2550, 0x2551, 0x27A1, 0xFE0F, 0x1F517, 0x23F1, 0x2705, 0x274C, 0x26A0,
};

template <std::size_t N>
bool isOneOf(char32_t c, const std::array<char32_t, N>& set) {
    for (char32_t s : set)
        if (s == c) return true;
    return false;
}

// The code point at `i` and its length in UTF-16 units.
std::pair<char32_t, int> codePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

bool containsAny(const QString& text, const QStringList& keys) {
    for (const QString& k : keys)
        if (text.contains(k)) return true;
    return false;
}

// One row of a keyword table: the first row with a keyword found in the text gives its value.
struct KeywordRow {
    QStringList keys;
    QString value;
};
using KeywordTable = std::vector<KeywordRow>;

KeywordTable makeTable(std::initializer_list<std::pair<std::initializer_list<const char*>, const char*>> rows) {
    KeywordTable table;
    for (const auto& [keys, value] : rows) {
        KeywordRow row;
        for (const char* k : keys) row.keys << QString::fromUtf8(k);
        row.value = QString::fromUtf8(value);
        table.push_back(std::move(row));
    }
    return table;
}

const KeywordTable& flowTags() {
    static const kit::NeverDestroyed<KeywordTable> rows = makeTable({
        {{"udp", "probe"}, "UDP"},
        {{"traffic"}, "TRAFFIC"},
        {{"grpc"}, "GRPC"},
        {{"vpn", "wireguard", "tunnel", "wg"}, "VPN"},
        {{"login", "logout", "auth", "token", "password", "passkey"}, "AUTH"},
        {{"iap", "purchase", "subscription", "product", "restore"}, "IAP"},
        {{"account", "user"}, "USER"},
        {{"device"}, "DEVICE"},
        {{"network", "api"}, "API"},
        {{"log"}, "LOG"},
        {{"ui", "dialog"}, "UI"},
    });
    return *rows;
}

const KeywordRow* firstMatch(const QString& lower, const KeywordTable& rows) {
    for (const KeywordRow& row : rows)
        if (containsAny(lower, row.keys)) return &row;
    return nullptr;
}

// Keys compared in lower case with "_" and "-" removed, so "access_token", "accessToken" and
// "Access-Token" are one key.
QString normalizedKey(QStringView word) {
    QString out;
    out.reserve(word.size());
    for (QChar c : word)
        if (c != QLatin1Char('_') && c != QLatin1Char('-')) out += c.toLower();
    return out;
}

QSet<QString> normalizedSet(std::initializer_list<const char*> keys) {
    QSet<QString> set;
    for (const char* k : keys) set.insert(normalizedKey(QString::fromLatin1(k)));
    return set;
}

const QSet<QString>& sensitiveKeys() {
    static const kit::NeverDestroyed<QSet<QString>> keys = normalizedSet({
        "host",
        "endpoint",
        "url",
        "link",
        "path",
        "token",
        "accessToken",
        "refreshToken",
        "password",
        "credential",
        "credentials",
        "offerToken",
        "offerIdToken",
        "deviceId",
        "networkId",
        "serviceNodeId",
        "productID",
        "productId",
        "priceId",
        "ids",
        "id",
        "loginId",
        "pid",
        "secret",
        "code",
        "email",
        "phone",
        "serial",
        "serialNumber",
        "deviceName",
        "fingerprint",
        "address",
        "ip",
        "ipAddress",
        "authUri",
        "ssid",
        "bssid",
        "mac",
        "imei",
        "imsi",
        "privateKey",
        "private_key",
        "publicKey",
        "public_key",
        "presharedKey",
        "preshared_key",
        "access_token",
        "refresh_token",
        "serviceEndpoint",
        "service_endpoint",
        "network_id",
        "service_node_id",
        "service_virtual_ip",
        "client_virtual_ip",
        "allowedIPs",
        "allowed_ip",
        "dns",
        "serverIp",
        "managerIp",
        "rawServer",
        "rawManager",
        "resolvedServer",
        "resolvedManager",
        "serviceVirtualIP",
        "clientVirtualIP",
        "serviceIp",
        "clientIp",
        "probeHost",
        // Credentials under other names.
        "authorization",
        "jwt",
        "otp",
        "totp",
        "cookie",
        "pwd",
        "pin",
        "session",
        "code_verifier",
        "apiKey",
        "idToken",
    });
    return *keys;
}

// A key that ends in one of these is a credential whatever its prefix ("user_password", "client_secret").
constexpr std::array<const char*, 18> kSecretSuffixes = {
    "password", "passwd",     "pwd",          "passphrase",       "secret",      "token",
    "apikey",   "privatekey", "presharedkey", "credential",       "credentials", "authorization",
    "cookie",   "authcode",   "verifycode",   "verificationcode", "otpcode",     "codeverifier",
};

const QSet<QString>& portKeys() {
    static const kit::NeverDestroyed<QSet<QString>> keys =
        normalizedSet({"port", "rawPort", "grpcPort", "udpProbePort", "reportedPort", "probePort"});
    return *keys;
}

enum class KeyKind { none, sensitive, port };

KeyKind classifyKey(QStringView word) {
    const QString key = normalizedKey(word);
    if (key.isEmpty()) return KeyKind::none;
    if (sensitiveKeys().contains(key)) return KeyKind::sensitive;
    if (portKeys().contains(key)) return KeyKind::port;
    for (const char* suffix : kSecretSuffixes)
        if (key.endsWith(QLatin1String(suffix))) return KeyKind::sensitive;
    return KeyKind::none;
}

// A key known by name, not only by a secret suffix ("token", not "abc123token").
bool isNamedKey(QStringView word) {
    const QString key = normalizedKey(word);
    return sensitiveKeys().contains(key) || portKeys().contains(key);
}

// A key known only by its credential ending keeps its name in the output when the name reads like
// one ("user_password", "client_secret"): letters, "_" and "-". One with digits or of great length
// is as likely a secret run into a key ("x9Fq2token").
bool isPlainKeyName(QStringView word) {
    if (word.size() > 40) return false;
    for (QChar c : word)
        if (!c.isLetter() && c != QLatin1Char('_') && c != QLatin1Char('-')) return false;
    return true;
}

bool isSchemeWord(QStringView word) {
    for (const char* s : {"bearer", "basic", "token", "digest", "negotiate"})
        if (word.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool isKeyChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'); }
bool isRegexWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }
bool isOpenBracket(QChar c) { return c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'); }
bool isCloseBracket(QChar c) { return c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}'); }
// Ends a bare value wherever it stands; "&" and closing brackets end one only in some places
// (Redactor::endsBareValue).
bool isValueStop(QChar c) {
    return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('|') || c == QLatin1Char(';');
}
bool isHexOrColon(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':';
}
bool isNotInUserInfo(QChar c) {
    switch (c.unicode()) {
        case '|':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '}':
        case '[':
        case ']':
            return true;
        default:
            return false;
    }
}
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isBase64Char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
           u == '=' || u == '-' || u == '_' || u == '.';
}

// The gRPC status names of one word; the others have an underscore.
constexpr std::array<const char*, 8> kStatusWords = {
    "OK", "CANCELLED", "UNKNOWN", "ABORTED", "INTERNAL", "UNAVAILABLE", "UNIMPLEMENTED", "UNAUTHENTICATED",
};

bool isAsciiUpper(QChar c) { return c.unicode() >= 'A' && c.unicode() <= 'Z'; }
bool isAsciiLower(QChar c) { return c.unicode() >= 'a' && c.unicode() <= 'z'; }

bool isStatusName(QStringView name) {
    for (const char* w : kStatusWords)
        if (name == QLatin1String(w)) return true;
    if (name.isEmpty() || !isAsciiUpper(name.front()) || !isAsciiUpper(name.back())) return false;
    bool underscore = false;
    for (qsizetype k = 0; k < name.size(); ++k) {
        if (name[k] == QLatin1Char('_')) {
            if (name[k - 1] == QLatin1Char('_')) return false;
            underscore = true;
        } else if (!isAsciiUpper(name[k])) {
            return false;
        }
    }
    return underscore;
}

// An error code is no secret: a status or disconnect number of up to three digits, optionally with
// its status name in brackets ("14(UNAVAILABLE)"), a status name ("PERMISSION_DENIED") or a
// manager's dotted error code ("shared.auth.password_wrong"). Verification codes (six digits) and
// authorization codes (long opaque runs) have none of these forms.
bool isErrorCode(QStringView v) {
    if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front()) v = v.mid(1, v.size() - 2);
    if (v.isEmpty() || v.size() > 64) return false;
    if (isAsciiDigit(v.front()) || (v.front() == QLatin1Char('-') && v.size() > 1 && isAsciiDigit(v[1]))) {
        qsizetype k = v.front() == QLatin1Char('-') ? 1 : 0;
        const qsizetype digits = k;
        while (k < v.size() && isAsciiDigit(v[k])) ++k;
        if (k - digits > 3) return false;
        if (k == v.size()) return true;
        return v[k] == QLatin1Char('(') && v.back() == QLatin1Char(')') && isStatusName(v.mid(k + 1, v.size() - k - 2));
    }
    if (isStatusName(v)) return true;
    // Dotted segments of lower-case letters, digits and "_", each starting with a letter.
    int segments = 0;
    for (const QStringView segment : v.tokenize(QLatin1Char('.'))) {
        if (segment.isEmpty() || !isAsciiLower(segment.front())) return false;
        for (const QChar c : segment)
            if (!isAsciiLower(c) && !isAsciiDigit(c) && c != QLatin1Char('_')) return false;
        ++segments;
    }
    return segments >= 2;
}

// One left-to-right pass over a line that finds keys and their values together: a value is taken
// whole (quoted, escaped-quoted, bracketed, or bare up to a delimiter, with any quoted or bracketed
// part inside it), so nothing in it is read again as text and nothing after it is swallowed.
// Every step moves forward; the pass is linear in the length of the line.
class Redactor {
public:
    // `cut`: the text is the start of a longer one, so what runs to its end may be the first part of
    // a credential whose ending would have marked it as one.
    explicit Redactor(const QString& text, bool cut = false) : t_(text), n_(text.size()), cut_(cut) {}

    QString run() {
        out_.reserve(n_);
        qsizetype i = 0;
        while (i < n_) i = step(i);
        return out_;
    }

private:
    QChar at(qsizetype i) const { return i < n_ ? t_.at(i) : QChar(); }
    QStringView mid(qsizetype from, qsizetype to) const { return QStringView(t_).mid(from, to - from); }
    qsizetype skipSpaces(qsizetype i) const {
        while (i < n_ && t_.at(i).isSpace()) ++i;
        return i;
    }
    qsizetype wordEnd(qsizetype i) const {
        while (i < n_ && isKeyChar(t_.at(i))) ++i;
        return i;
    }

    qsizetype step(qsizetype i) {
        const QChar c = t_.at(i);
        const bool atBoundary = i == 0 || !isKeyChar(t_.at(i - 1));
        if (isAsciiDigit(c) && (i == 0 || !isRegexWordChar(t_.at(i - 1)))) {
            if (const qsizetype e = ipv4End(i); e > i) {
                out_ += QLatin1String("<ip>");
                return e;
            }
        }
        if (isKeyChar(c) && atBoundary) return word(i);
        if (c == QLatin1Char('[')) {
            qsizetype j = i + 1;
            bool colon = false;
            while (j < n_ && isHexOrColon(t_.at(j))) colon |= t_.at(j++) == QLatin1Char(':');
            if (colon && at(j) == QLatin1Char(']')) {
                out_ += QLatin1String("[<ip>]");
                return j + 1;
            }
            out_ += c;
            return i + 1;
        }
        if (c == QLatin1Char(':') && at(i + 1) == QLatin1Char('/') && at(i + 2) == QLatin1Char('/')) {
            // User info in a URL: scheme://user:pass@host. It holds no character a URL does not
            // allow there, and a key with its separator inside it is a key of its own.
            qsizetype j = i + 3;
            while (j < n_) {
                const QChar d = t_.at(j);
                if (d.isSpace() || d == QLatin1Char('/') || d == QLatin1Char('?') || d == QLatin1Char('#') ||
                    d == QLatin1Char('@') || isQuote(d) || isNotInUserInfo(d) || (j > i + 3 && startsKey(j)))
                    break;
                ++j;
            }
            out_ += QLatin1String("://");
            if (at(j) == QLatin1Char('@') && j > i + 3) {
                out_ += QLatin1String("<hidden>@");
                return j + 1;
            }
            if (cut_ && j == n_ && j > i + 3) {
                out_ += QLatin1String("<hidden>");
                return j;
            }
            return i + 3;
        }
        out_ += c;
        return i + 1;
    }

    // A dotted IPv4 address with an optional "/prefix", between word boundaries; its end or `i`.
    qsizetype ipv4End(qsizetype i) const {
        qsizetype j = i;
        for (int group = 0; group < 4; ++group) {
            if (group > 0) {
                if (at(j) != QLatin1Char('.')) return i;
                ++j;
            }
            const qsizetype start = j;
            while (j < n_ && j - start < 3 && isAsciiDigit(t_.at(j))) ++j;
            if (j == start) return i;
        }
        if (at(j) == QLatin1Char('/') && isAsciiDigit(at(j + 1))) {
            qsizetype k = j + 1;
            while (k < n_ && k - j <= 2 && isAsciiDigit(t_.at(k))) ++k;
            if (k - j <= 3 && !isRegexWordChar(at(k))) return k;
        }
        if (j < n_ && isRegexWordChar(t_.at(j))) return i;
        return j;
    }

    qsizetype word(qsizetype i) {
        const qsizetype e = wordEnd(i);
        const QStringView w = mid(i, e);
        if (w.startsWith(QLatin1String("eyJ"))) {
            // A JSON web token anywhere in the text.
            qsizetype j = e;
            while (j < n_ && isBase64Char(t_.at(j))) ++j;
            if (j - i >= 16 && mid(i, j).contains(QLatin1Char('.'))) {
                out_ += QLatin1String("<hidden>");
                return j;
            }
        }
        // "private key: x": two words that name a credential together.
        const qsizetype phrase = keyPhraseEnd(e);
        const KeyKind kind = phrase > e ? KeyKind::sensitive : classifyKey(w);
        if (kind != KeyKind::none) {
            const qsizetype nameEnd = qMax(phrase, e);
            qsizetype valueStart = separatorEnd(nameEnd);
            if (valueStart > nameEnd) {
                // "token: password: x": a value that is another key is hidden with that key's value.
                // When nothing follows the last such key ("password=abcToken:;"), the key-shaped
                // words were the value itself.
                const qsizetype firstValue = valueStart;
                for (qsizetype next = chainedKeyEnd(valueStart); next > valueStart; next = chainedKeyEnd(valueStart))
                    valueStart = separatorEnd(next);
                qsizetype valueEnd = qMax(chainedValueEnd(valueStart), valueStart);
                if (valueEnd == valueStart && valueStart > firstValue) {
                    valueStart = firstValue;
                    valueEnd = qMax(bareEnd(firstValue), firstValue);
                }
                if (valueEnd > valueStart) {
                    if (valueStart == firstValue && normalizedKey(w) == QLatin1String("code") &&
                        isErrorCode(mid(valueStart, valueEnd))) {
                        out_ += mid(i, valueEnd);
                        return valueEnd;
                    }
                    // Right after "Bearer " or "Token " a word is the credential even when it ends
                    // like a key: only a key known by name keeps its name there.
                    if (phrase > e) out_ += mid(i, phrase);
                    else if (!isNamedKey(w) && (followsAuthScheme(i) || !isPlainKeyName(w)))
                        out_ += QLatin1String("<hidden>");
                    else out_ += w;
                    out_ += kind == KeyKind::port ? QLatin1String("=<value>") : QLatin1String("=<hidden>");
                    return valueEnd;
                }
                // A word that is a key only by its ending and has no value is as likely a secret
                // run into the text after it ("...Zq9token: ,").
                if (!isNamedKey(w) && !isPlainKeyName(w)) {
                    out_ += QLatin1String("<hidden>");
                    return e;
                }
            }
        }
        if (w.compare(QLatin1String("bearer"), Qt::CaseInsensitive) == 0 ||
            w.compare(QLatin1String("basic"), Qt::CaseInsensitive) == 0) {
            const bool bearer = w.size() == 6;
            const qsizetype runStart = skipSpaces(e);
            if (runStart > e && runStart < n_ && !credentialIsKey(runStart)) {
                qsizetype runEnd = runStart;
                if (bearer) {
                    runEnd = schemeRunEnd(runStart, bareEnd(runStart));
                } else {
                    while (runEnd < n_ && isBase64Char(t_.at(runEnd))) ++runEnd;
                    if (runEnd - runStart < 8 && !(cut_ && runEnd == n_)) runEnd = runStart;
                }
                if (runEnd > runStart) {
                    out_ += bearer ? QLatin1String("Bearer <hidden>") : QLatin1String("Basic <hidden>");
                    return runEnd;
                }
            }
        }
        out_ += w;
        return e;
    }

    // True when the word at `i` comes right after an auth scheme word ("Bearer", "Token") and spaces.
    bool followsAuthScheme(qsizetype i) const {
        qsizetype p = i;
        while (p > 0 && t_.at(p - 1).isSpace()) --p;
        if (p == i) return false;
        qsizetype start = p;
        while (start > 0 && isKeyChar(t_.at(start - 1))) --start;
        return isSchemeWord(mid(start, p));
    }

    // After the word that ends at `e`, which has no separator of its own: the end of a second word
    // that names a credential together with it ("private" "key", "Preshared Key") and has its
    // separator, or `e`.
    qsizetype keyPhraseEnd(qsizetype e) const {
        const qsizetype second = skipSpaces(e);
        if (second == e || second >= n_ || !isKeyChar(t_.at(second)) || separatorEnd(e) > e) return e;
        const qsizetype secondEnd = wordEnd(second);
        if (separatorEnd(secondEnd) == secondEnd) return e;
        qsizetype first = e;
        while (first > 0 && isKeyChar(t_.at(first - 1))) --first;
        const QString joined = normalizedKey(mid(first, e)) + normalizedKey(mid(second, secondEnd));
        return sensitiveKeys().contains(joined) ? secondEnd : e;
    }

    // True when the text at `i` is a scheme word or a key with its separator: not a credential.
    bool credentialIsKey(qsizetype i) const {
        const qsizetype e = wordEnd(i);
        if (e == i) return false;
        return isSchemeWord(mid(i, e)) || anyKeyWithSeparatorAt(i);
    }
    // A key with its separator inside a value (not at its first character, which is the value's
    // own text) ends the value there: the key then hides its own value, so no value can carry a
    // later key's secret past the scanner.
    bool startsKey(qsizetype k) const { return isKeyChar(t_.at(k)) && anyKeyWithSeparatorAt(k); }
    // Any sensitive or port key, or key phrase, followed by its separator.
    bool anyKeyWithSeparatorAt(qsizetype i) const { return keyEndAt(i) > i; }
    // The end of the name of a key with its separator (one word or a phrase) at `i`, or `i`.
    qsizetype keyEndAt(qsizetype i) const {
        if (i >= n_ || !isKeyChar(t_.at(i)) || (i > 0 && isKeyChar(t_.at(i - 1)))) return i;
        const qsizetype e = wordEnd(i);
        if (classifyKey(mid(i, e)) != KeyKind::none && separatorEnd(e) > e) return e;
        const qsizetype phrase = keyPhraseEnd(e);
        return phrase > e ? phrase : i;
    }
    // A quote (or an escaped quote) that opens a key with its separator ("abc"password": x"): the
    // key then hides its own value.
    bool startsQuotedKey(qsizetype k) const {
        const bool quote = isQuote(t_.at(k));
        if (!quote && !(t_.at(k) == QLatin1Char('\\') && isQuote(at(k + 1)))) return false;
        const qsizetype inner = k + (quote ? 1 : 2);
        return keyEndAt(inner) > inner;
    }
    // The end of the name of a key, bare or after a quote ("password": x, "password=x"), that a
    // value starts with, or `j`.
    qsizetype chainedKeyEnd(qsizetype j) const {
        if (const qsizetype e = keyEndAt(j); e > j) return e;
        if (j < n_ && startsQuotedKey(j)) return keyEndAt(j + (isQuote(t_.at(j)) ? 1 : 2));
        return j;
    }
    // After a key: an optional closing quote, "=" or ":" (or "," after the closing quote, as in a
    // printed map), with blanks around. Returns where the value starts, or `e` when there is none.
    qsizetype separatorEnd(qsizetype e) const {
        qsizetype j = e;
        bool closedQuote = false;
        if (isQuote(at(j))) {
            ++j;
            closedQuote = true;
        } else if (at(j) == QLatin1Char('\\') && isQuote(at(j + 1))) {
            j += 2;
            closedQuote = true;
        }
        j = skipSpaces(j);
        const QChar s = at(j);
        if (s == QLatin1Char('=') || s == QLatin1Char(':')) {
            ++j;
            if (at(j) == QLatin1Char('>') || at(j) == QLatin1Char('=')) ++j;
        } else if (s == QLatin1Char(',') && closedQuote) {
            ++j;
        } else {
            return e;
        }
        return skipSpaces(j);
    }

    // A value followed by more ":" or "=" values, as when a key sat inside the quotes of the
    // previous value ("x":"a "password":"b").
    qsizetype chainedValueEnd(qsizetype j) const {
        qsizetype end = valueEnd(j);
        while (end > j && end < n_) {
            const QChar c = t_.at(end);
            if (c != QLatin1Char(':') && c != QLatin1Char('=')) break;
            const qsizetype next = skipSpaces(end + 1);
            if (anyKeyWithSeparatorAt(next)) break;
            const qsizetype more = valueEnd(next);
            if (more <= next) break;
            j = end;
            end = more;
        }
        return end;
    }

    qsizetype valueEnd(qsizetype j) const {
        if (j >= n_) return j;
        const QChar c = t_.at(j);
        if (isQuote(c)) return quotedEnd(j, c);
        if (c == QLatin1Char('\\') && isQuote(at(j + 1))) return escapedQuotedEnd(j, at(j + 1));
        if (isOpenBracket(c)) return bracketEnd(j);
        if (isValueStop(c) || isCloseBracket(c)) return j;
        return schemeRunEnd(j, bareEnd(j));
    }

    // An auth scheme at the end of a bare run goes with its credential ("Token abc", "x?bearer
    // abc"), past further scheme words ("Token Bearer abc").
    qsizetype schemeRunEnd(qsizetype j, qsizetype end) const {
        while (endsInSchemeWord(j, end)) {
            const qsizetype run = skipSpaces(end);
            if (run == end || run >= n_ || anyKeyWithSeparatorAt(run)) break;
            const qsizetype runEnd = bareEnd(run);
            if (runEnd <= run) break;
            end = runEnd;
        }
        return end;
    }

    // True when the text from `j` to `end` ends in a whole scheme word.
    bool endsInSchemeWord(qsizetype j, qsizetype end) const {
        qsizetype p = end;
        while (p > j && isKeyChar(t_.at(p - 1))) --p;
        return p < end && isSchemeWord(mid(p, end));
    }

    // A quoted text; a quote right after "=" or ":" inside it opens a nested quote.
    qsizetype quotedEnd(qsizetype j, QChar q) const {
        qsizetype k = j + 1;
        bool nested = false;
        while (k < n_) {
            const QChar c = t_.at(k);
            if (startsKey(k)) return k;
            if (c == QLatin1Char('\\')) {
                k += 2;
                continue;
            }
            if (c == q) {
                if (nested) {
                    nested = false;
                } else {
                    qsizetype p = k - 1;
                    while (p > j && t_.at(p).isSpace()) --p;
                    if (p > j && (t_.at(p) == QLatin1Char('=') || t_.at(p) == QLatin1Char(':'))) nested = true;
                    else return k + 1;
                }
            }
            ++k;
        }
        return n_;
    }

    qsizetype escapedQuotedEnd(qsizetype j, QChar q) const {
        qsizetype k = j + 2;
        while (k + 1 < n_) {
            if (startsKey(k)) return k;
            if (t_.at(k) == QLatin1Char('\\') && t_.at(k + 1) == q) return k + 2;
            ++k;
        }
        return n_;
    }

    // A bracketed value with everything nested in it; quoted texts inside are skipped whole.
    qsizetype bracketEnd(qsizetype j) const {
        int depth = 0;
        qsizetype k = j;
        while (k < n_) {
            const QChar c = t_.at(k);
            if (startsKey(k)) return k;
            if (isQuote(c)) {
                k = quotedEnd(k, c);
                if (k < n_ && startsKey(k)) return k;
                continue;
            }
            if (c == QLatin1Char('\\')) {
                k += 2;
                continue;
            }
            if (isOpenBracket(c)) ++depth;
            else if (isCloseBracket(c) && --depth == 0) return k + 1;
            ++k;
        }
        return n_;
    }

    // A bare value: up to a blank, ",", "|", ";", "&" or a closing bracket; a quote that closes an
    // outer text ends it, any other quoted or bracketed part is taken whole.
    qsizetype bareEnd(qsizetype j) const {
        qsizetype k = j;
        while (k < n_) {
            const QChar c = t_.at(k);
            if (endsBareValue(k)) break;
            if (k > j && (startsKey(k) || startsQuotedKey(k))) break;
            const bool escapedQuote = c == QLatin1Char('\\') && isQuote(at(k + 1));
            if (isQuote(c) || escapedQuote) {
                const qsizetype after = k + (escapedQuote ? 2 : 1);
                if (after >= n_ || isValueStop(t_.at(after)) || isCloseBracket(t_.at(after))) break;
                k = escapedQuote ? escapedQuotedEnd(k, at(k + 1)) : quotedEnd(k, c);
                continue;
            }
            if (isOpenBracket(c)) {
                k = bracketEnd(k);
                continue;
            }
            ++k;
        }
        return k;
    }

    // "&" ends a bare value where a parameter ("&next=1"), a blank or nothing follows, a closing
    // bracket where no letter or digit follows; otherwise either is part of the value ("pa&ss",
    // "pa)ss").
    bool endsBareValue(qsizetype k) const {
        const QChar c = t_.at(k);
        if (isValueStop(c)) return true;
        if (c == QLatin1Char('&')) {
            const qsizetype next = k + 1;
            if (next >= n_ || isValueStop(t_.at(next))) return true;
            return isKeyChar(t_.at(next)) && at(wordEnd(next)) == QLatin1Char('=');
        }
        if (isCloseBracket(c)) return !isKeyChar(at(k + 1));
        return false;
    }

    const QString& t_;
    const qsizetype n_;
    const bool cut_;
    QString out_;
};

// At most `max` UTF-16 units, never ending inside a surrogate pair.
QString cutAtCharacter(const QString& text, qsizetype max) {
    if (text.size() <= max) return text;
    qsizetype end = max;
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end);
}

QString collapseDecorations(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (qsizetype i = 0; i < text.size();) {
        const auto [cp, len] = codePointAt(text, i);
        if (isOneOf(cp, kDecorations)) {
            if (!inRun) out += QLatin1Char(' ');
            inRun = true;
        } else {
            out += QStringView(text).mid(i, len);
            inRun = false;
        }
        i += len;
    }
    return out;
}

}  // namespace

bool LogSanitizer::containsChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) return true;
    return false;
}

QString LogSanitizer::sanitizeMessage(const QString& message) {
    const QString text = message.trimmed();
    qsizetype i = 0;
    while (i < text.size()) {
        const auto [cp, len] = codePointAt(text, i);
        if (!isOneOf(cp, kMarkers)) break;
        i += len;
    }
    if (i == 0) return text;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    return text.mid(i);
}

std::optional<QString> LogSanitizer::matchFlowTag(const QString& lowerText) {
    const KeywordRow* row = firstMatch(lowerText, flowTags());
    if (!row) return std::nullopt;
    return row->value;
}

QString LogSanitizer::normalizeTag(const QString& tag) {
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty() || containsChinese(trimmed)) return QStringLiteral("APP");
    if (auto flow = matchFlowTag(trimmed.toLower())) return *flow;
    if (trimmed.size() < 25) return trimmed.toUpper();
    return QStringLiteral("APP");
}

QString LogSanitizer::normalizeFileTag(const QString& tag, const QString& message) {
    if (auto flow = matchFlowTag((tag + QLatin1Char(' ') + message).toLower())) return *flow;
    return normalizeTag(tag);
}

QString LogSanitizer::englishFileSummary(const QString& text) {
    const QString lower = text.toLower();
    static const kit::NeverDestroyed<KeywordTable> subjects = makeTable({
        {{"iap", "购买", "支付", "purchase"}, "Purchase"},
        {{"恢复", "restore"}, "Restore"},
        {{"拉价", "价格", "商品", "price", "product"}, "Price"},
        {{"订阅", "subscription"}, "Subscription"},
        {{"vpn", "wireguard", "隧道", "连接", "断开", "重连"}, "VPN"},
        {{"grpc", "api", "指令", "配置", "主应用", "updateconfig"}, "API"},
        {{"流量", "traffic"}, "Traffic"},
        {{"tls"}, "TLS"},
        {{"登录", "登出", "token", "auth"}, "Auth"},
        {{"网络", "节点"}, "Network"},
        {{"设备", "device"}, "Device"},
        {{"弹框", "弹窗", "对话框", "dialog"}, "Dialog"},
        {{"版本", "version"}, "Version"},
        {{"权限", "permission"}, "Permission"},
        {{"缓存", "存储", "storage", "cache"}, "Storage"},
    });
    static const kit::NeverDestroyed<KeywordTable> outcomes = makeTable({
        {{"异常", "失败", "错误", "failed", "error"}, "failed"},
        {{"超时", "timeout"}, "timeout"},
        {{"取消", "cancel"}, "cancelled"},
        {{"跳过", "忽略", "skip"}, "skipped"},
        {{"开始", "启动", "start"}, "started"},
        {{"结束", "完成", "成功", "done", "success"}, "finished"},
        {{"刷新", "refresh"}, "refreshed"},
        {{"清理", "clear"}, "cleaned"},
        {{"状态", "state", "status"}, "updated"},
        {{"收到", "接收", "received"}, "received"},
        {{"发送", "通知", "send"}, "sent"},
        {{"配置", "config", "tls"}, "updated"},
    });
    const KeywordRow* subjectRow = firstMatch(lower, *subjects);
    const QString subject = subjectRow ? subjectRow->value : QStringLiteral("App");
    if (const KeywordRow* outcome = firstMatch(lower, *outcomes)) return subject + QLatin1Char(' ') + outcome->value;
    if (subject == QLatin1String("Subscription")) return QStringLiteral("Subscription status updated");
    if (subject == QLatin1String("VPN")) return QStringLiteral("VPN status updated");
    if (subject == QLatin1String("API")) return QStringLiteral("API message handled");
    if (subject == QLatin1String("Traffic")) return QStringLiteral("Traffic stats updated");
    if (subject == QLatin1String("TLS")) return QStringLiteral("TLS setting checked");
    return QStringLiteral("Unmapped non-English log");
}

QString LogSanitizer::redactFileFields(const QString& text) { return Redactor(text).run(); }

QString LogSanitizer::sanitizeFileMessage(const QString& message) {
    static const kit::NeverDestroyed<QRegularExpression> breaks(QStringLiteral("[\\r\\n\\t]+"));
    static const kit::NeverDestroyed<QRegularExpression> blanks(QStringLiteral("\\s{2,}"));
    const bool cut = message.size() > kMaxFileMessageLength;
    QString text = sanitizeMessage(cutAtCharacter(message, kMaxFileMessageLength));
    text.replace(*breaks, QStringLiteral(" "));
    text = collapseDecorations(text);
    if (containsChinese(text)) {
        text = redactFileFields(englishFileSummary(text));
    } else {
        text = Redactor(text, cut).run();
        if (cut) text += QStringLiteral(" [cut]");
    }
    text.replace(*blanks, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty()) return QStringLiteral("Log event");
    return text;
}

bool LogSanitizer::shouldSkipNoisyFileLog(const QString& fileMessage) {
    const QString text = fileMessage.trimmed();
    if (text.contains(QLatin1String("Unmapped non-English log"), Qt::CaseInsensitive)) return true;
    if (text.toLower().contains(QLatin1String("traffic stats updated"))) return true;
    static const kit::NeverDestroyed<std::array<QRegularExpression, 6>> patterns = std::array{
        QRegularExpression(
            QStringLiteral(R"(^(IPC queued grpc event|Event dmg buffer enqueue) method=connectionLatency\b)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"((^| - )Routine: .* - (started|stopped)$)"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(
                R"(^(Interface up requested|MTU updated:|DNS64: mapped .+ to itself\.|UAPI: (Updating private key|Removing all peers)))"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(
                R"(^peer\([^)]+\) - (UAPI: .+|Starting|Sending keepalive packet|Received keepalive packet|Sending handshake initiation|Received handshake response)$)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(
                R"(^UDP probe (send|response matched|recovery burst tick|recovery resend|failure confirm sequence)\b)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(R"(^(skip )?(UDP probe )?report (while paused|cooldown|skipped: current port unavailable))"),
            QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression& rx : *patterns)
        if (rx.match(text).hasMatch()) return true;
    return false;
}

LogLevel LogSanitizer::inferLevel(const QString& message) {
    static const kit::NeverDestroyed<KeywordTable> levels = makeTable({
        {{"error", "failed", "failure", "exception", "异常", "失败", "错误"}, "error"},
        {{"warn", "timeout", "unavailable", "blocked", "missing", "empty", "skip", "ignored", "取消", "超时", "不可用",
          "缺失", "为空", "跳过", "忽略", "不通过"},
         "warning"},
    });
    const KeywordRow* row = firstMatch(message.toLower(), *levels);
    if (!row) return LogLevel::Info;
    return row == &levels->front() ? LogLevel::Error : LogLevel::Warning;
}

}  // namespace doro
