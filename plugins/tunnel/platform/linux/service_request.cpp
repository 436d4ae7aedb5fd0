/*
 * Packs a tunnel request into JSON and turns such JSON back into checked values. decode() settles
 * the form first (one object, no repeated or unknown key, the right types) and then hands the
 * loose fields to validate(), which parses the configuration, addresses and domains. The first
 * failure ends the work with a message in *error and no request, so a caller never gets a
 * half-checked one.
 */
#include "service_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace tunnel {

namespace {
bool isDomain(const QString& d) {
    // Each label has 1 to 63 characters (1 + 61 + 1) and begins and ends with a letter or digit,
    // so "a-b.example" passes while "-a.example", "a..b", "example." and an empty string fail.
    static const QRegularExpression re(QStringLiteral(
        "^([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)*[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    return d.size() <= 253 && re.match(d).hasMatch();
}

// The keys of every object in `v`, nested ones included.
qsizetype keyCount(const QJsonValue& v) {
    qsizetype n = 0;
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // For {"a":{"b":1},"c":[{"d":2}]} this adds 2 here, then 1 for "b" and 1 for "d" through
        // the recursion: 4 in all.
        n += o.size();
        for (auto it = o.begin(); it != o.end(); ++it) n += keyCount(it.value());
    } else if (v.isArray()) {
        for (const QJsonValue& item : v.toArray()) n += keyCount(item);
    }
    return n;
}

// A reader over JSON text that QJsonDocument has already accepted: it only walks the structure to
// find an object that names a key twice (QJsonDocument keeps the last one silently). It also
// counts the keys it read: a count other than the document's means the text names one twice or
// holds a form this reader does not follow, and either way the request is refused.
class DuplicateKeyScan {
public:
    // Keeps a reference, so the text must outlive the scan. The position and the key count are not
    // reset, so one scan object serves one call of found().
    explicit DuplicateKeyScan(const QByteArray& text) : t_(text) {}

    bool found(const QJsonDocument& parsed) {
        // QJsonDocument skips a leading UTF-8 byte-order mark.
        if (t_.startsWith("\xEF\xBB\xBF")) i_ = 3;
        value(0);
        const QJsonValue root = parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(parsed.array());
        return duplicate_ || keys_ != keyCount(root);
    }

private:
    // Bounds the recursion, and with it the stack that deeply nested text can use.
    static constexpr int kMaxDepth = 512;

    void spaces() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    // The string at i_ (after its quote), its escapes resolved.
    QString string() {
        QString out;
        QByteArray run;
        ++i_;
        while (i_ < t_.size() && t_[i_] != '"') {
            if (t_[i_] != '\\') {
                // Raw bytes are gathered and decoded together, since a UTF-8 character of several
                // bytes would be garbled if converted byte by byte.
                run += t_[i_++];
                continue;
            }
            out += QString::fromUtf8(run);
            run.clear();
            const char e = i_ + 1 < t_.size() ? t_[i_ + 1] : '\0';
            i_ += 2;
            switch (e) {
                case 'b':
                    out += QChar(0x08);
                    break;
                case 'f':
                    out += QChar(0x0C);
                    break;
                case 'n':
                    out += QChar(0x0A);
                    break;
                case 'r':
                    out += QChar(0x0D);
                    break;
                case 't':
                    out += QChar(0x09);
                    break;
                case 'u': {
                    bool ok = false;
                    out += QChar(static_cast<char16_t>(t_.mid(i_, 4).toUShort(&ok, 16)));
                    i_ += 4;
                    break;
                }
                default:
                    out += QLatin1Char(e);
                    break;
            }
        }
        out += QString::fromUtf8(run);
        ++i_;
        return out;
    }
    void value(int depth) {
        spaces();
        if (i_ >= t_.size() || depth > kMaxDepth || duplicate_) return;
        const char c = t_[i_];
        if (c == '{') {
            ++i_;
            // A set for each object: {"a":{"a":1}} is fine, as the two keys sit at different
            // levels, while {"a":1,"a":2} stops at the second "a".
            QSet<QString> keys;
            for (;;) {
                spaces();
                if (i_ >= t_.size() || t_[i_] == '}') break;
                if (t_[i_] == ',') ++i_;
                spaces();
                if (i_ >= t_.size() || t_[i_] != '"') break;
                const QString key = string();
                if (keys.contains(key)) {
                    duplicate_ = true;
                    return;
                }
                keys.insert(key);
                ++keys_;
                spaces();
                if (i_ < t_.size() && t_[i_] == ':') ++i_;
                value(depth + 1);
                if (duplicate_) return;
            }
            ++i_;
        } else if (c == '[') {
            ++i_;
            for (;;) {
                spaces();
                if (i_ >= t_.size() || t_[i_] == ']') break;
                if (t_[i_] == ',') ++i_;
                const qsizetype before = i_;
                value(depth + 1);
                // value() can return without moving, for instance below the depth limit; without
                // this test the loop would then never end.
                if (duplicate_ || i_ == before) break;
            }
            ++i_;
        } else if (c == '"') {
            // The text is dropped; reading it only moves past the string, so that braces, commas
            // or escaped quotes inside are not taken for structure.
            string();
        } else {
            // Numbers, true, false and null run up to the next delimiter, which stays unread for
            // the enclosing loop.
            while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && t_[i_] != ' ' &&
                   t_[i_] != '\n' && t_[i_] != '\r' && t_[i_] != '\t')
                ++i_;
        }
    }

    const QByteArray& t_;
    qsizetype i_ = 0;
    qsizetype keys_ = 0;
    bool duplicate_ = false;
};

// Absent and null are "none"; anything but a string is malformed.
QString optionalString(const QJsonValue& v, bool* ok) {
    // *ok is only ever lowered, here and in toStrings(), so decode() can pass one flag through
    // several calls and test it once at the end.
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isString()) *ok = false;
    return v.toString();
}

QStringList toStrings(const QJsonValue& v, bool* ok) {
    QStringList out;
    if (v.isUndefined() || v.isNull()) return out;
    if (!v.isArray()) {
        *ok = false;
        return out;
    }
    for (const QJsonValue& item : v.toArray()) {
        // A wrong item still enters the list as an empty string, so the result means nothing until
        // *ok has been tested.
        if (!item.isString()) *ok = false;
        out << item.toString();
    }
    return out;
}
}  // namespace

// Checks nothing itself. The field names must stay in step with the known list in decode(), which
// refuses a request with any other; an address left empty is written as "" and read back as none.
QByteArray ServiceRequest::encode(const QString& configText, const QString& managerIp, const QString& serverIp,
                                  const QStringList& dnsServers, const QStringList& splitDomains) {
    QJsonObject o;
    o[QLatin1String("config")] = configText;
    o[QLatin1String("managerIp")] = managerIp;
    o[QLatin1String("serverIp")] = serverIp;
    o[QLatin1String("dnsServers")] = QJsonArray::fromStringList(dnsServers);
    o[QLatin1String("splitDomains")] = QJsonArray::fromStringList(splitDomains);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ServiceRequest> ServiceRequest::decode(const QByteArray& json, QString* error) {
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("the request is not a JSON object");
        return std::nullopt;
    }
    // Must look at the raw text, because the parsed document has already dropped the earlier of
    // two equal keys.
    if (DuplicateKeyScan(json).found(doc)) {
        *error = QStringLiteral("the request names a field twice");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        static const QStringList known{QStringLiteral("config"), QStringLiteral("managerIp"),
                                       QStringLiteral("serverIp"), QStringLiteral("dnsServers"),
                                       QStringLiteral("splitDomains")};
        if (!known.contains(it.key())) {
            *error = QStringLiteral("unknown request field");
            return std::nullopt;
        }
    }
    // The configuration is the one required field: if it is absent, ok starts out false, whereas
    // the other four may be missing or null.
    bool ok = o.value(QLatin1String("config")).isString();
    const QString managerIp = optionalString(o.value(QLatin1String("managerIp")), &ok);
    const QString serverIp = optionalString(o.value(QLatin1String("serverIp")), &ok);
    const QStringList dns = toStrings(o.value(QLatin1String("dnsServers")), &ok);
    const QStringList domains = toStrings(o.value(QLatin1String("splitDomains")), &ok);
    if (!ok) {
        *error = QStringLiteral("malformed request fields");
        return std::nullopt;
    }
    return validate(o.value(QLatin1String("config")).toString(), managerIp, serverIp, dns, domains, error);
}

std::optional<ServiceRequest> ServiceRequest::validate(const QString& configText, const QString& managerIp,
                                                       const QString& serverIp, const QStringList& dnsServers,
                                                       const QStringList& splitDomains, QString* error) {
    const WgConfigResult parsed = parseWgConfig(configText);
    if (!parsed.config) {
        *error = QStringLiteral("invalid configuration: ") + parsed.error;
        return std::nullopt;
    }
    ServiceRequest r;
    r.config = *parsed.config;
    const auto optionalIp = [&](const QString& text, std::optional<QHostAddress>& out, const char* what) {
        // Empty means not given: the optional stays unset and the check passes.
        if (text.isEmpty()) return true;
        const auto a = parseIpAddress(text);
        if (!a) {
            *error = QStringLiteral("invalid %1 address").arg(QLatin1String(what));
            return false;
        }
        out = *a;
        return true;
    };
    // Stops at the first bad address, so when both are wrong the message names the manager.
    if (!optionalIp(managerIp, r.managerIp, "manager") || !optionalIp(serverIp, r.serverIp, "server"))
        return std::nullopt;
    for (const QString& s : dnsServers) {
        const auto a = parseIpAddress(s);
        if (!a) {
            *error = QStringLiteral("invalid DNS server address");
            return std::nullopt;
        }
        r.dnsServers << *a;
    }
    for (const QString& d : splitDomains) {
        if (!isDomain(d)) {
            *error = QStringLiteral("invalid split domain");
            return std::nullopt;
        }
        // Domain names compare without regard to case, so they are stored in one form:
        // "Corp.Example" becomes "corp.example".
        r.splitDomains << d.toLower();
    }
    return r;
}

}  // namespace tunnel
