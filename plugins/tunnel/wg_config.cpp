/*
 * Turns configuration text into a WgConfig in one pass over its lines, then checks that the
 * required keys were there. The section last opened decides which keys are accepted, and a value
 * has to get through its field parser before it is stored. One set of key names serves both the
 * duplicate check in the loop and the required check after it. The first problem ends the parse
 * with an error and no config, so a caller is not handed a half-filled one.
 */
#include "wg_config.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace tunnel {

namespace {

// A key name is echoed in an error only when it cannot be a pasted secret.
QString keyForMessage(const QString& key) {
    // A 32-byte key in base64 has 43 characters before its "=" padding, so a whole one pasted as
    // the key name exceeds the 32 allowed here, even if it is all letters.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z]{1,32}$"));
    return plain.match(key).hasMatch() ? QStringLiteral("\"%1\"").arg(key) : QStringLiteral("(unreadable)");
}

template <typename T, typename Parse>
std::optional<QList<T>> parseList(const QString& value, Parse parse) {
    QList<T> out;
    for (const QString& raw : value.split(QLatin1Char(','))) {
        const auto item = parse(raw.trimmed());
        if (!item) return std::nullopt;
        out.append(*item);
    }
    return out;
}

}  // namespace

bool isValidInterfaceName(const QString& name) {
    // "\z" matches only at the very end, whereas "$" would also let through a name followed by a
    // newline.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_=+.-]{1,15}\\z"));
    // A leading "-" would read as an option in the argument lists of wireguard-go and ip.
    return re.match(name).hasMatch() && !name.startsWith(QLatin1Char('-')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

WgConfigResult parseWgConfig(const QString& text) {
    enum class Section { None, Interface, Peer };
    Section section = Section::None;
    bool sawInterface = false;
    bool sawPeer = false;
    QSet<QString> seen;
    WgConfig config;

    const auto fail = [](int line, const QString& why) {
        return WgConfigResult{std::nullopt, QStringLiteral("line %1: %2").arg(line).arg(why)};
    };

    // Counts UTF-16 units, not bytes, and comes before split so that oversized text is not cut
    // into lines first.
    if (text.size() > 64 * 1024) return {std::nullopt, QStringLiteral("configuration text is too long")};
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int n = i + 1;
        QString line = lines[i];
        // Drops the "\r" of a CRLF ending, which the control-character check would refuse; one
        // elsewhere in the line is still an error.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Has to run before trimmed(), which would silently strip characters such as a vertical
        // tab from the ends of the line.
        for (QChar c : line)
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
                return fail(n, QStringLiteral("control character in the line"));
        line = line.trimmed();
        if (line.isEmpty()) continue;

        if (line.startsWith(QLatin1Char('['))) {
            if (line.compare(QLatin1String("[Interface]"), Qt::CaseInsensitive) == 0) {
                if (sawInterface) return fail(n, QStringLiteral("second [Interface] section"));
                sawInterface = true;
                section = Section::Interface;
            } else if (line.compare(QLatin1String("[Peer]"), Qt::CaseInsensitive) == 0) {
                if (sawPeer) return fail(n, QStringLiteral("second [Peer] section"));
                sawPeer = true;
                section = Section::Peer;
            } else {
                return fail(n, QStringLiteral("unknown section"));
            }
            continue;
        }

        // Splitting at the first "=" leaves the padding of a base64 key in the value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Comment lines get no special treatment: "# home" fails here, and "# a = b" fails further
        // on.
        if (eq < 0) return fail(n, QStringLiteral("expected \"Key = value\""));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == Section::None) return fail(n, QStringLiteral("key outside a section"));
        const QString lower = key.toLower();
        // The prefix keeps the two sections' keys apart, and lower-casing makes "MTU" and "mtu"
        // the same entry, "i.mtu".
        const QString scoped = (section == Section::Interface ? QStringLiteral("i.") : QStringLiteral("p.")) + lower;
        if (seen.contains(scoped)) return fail(n, QStringLiteral("key %1 given twice").arg(keyForMessage(key)));
        // Entered before the value is checked, which is sound because a bad value returns at once:
        // after the loop, an entry means that its value was stored.
        seen.insert(scoped);
        if (value.isEmpty()) return fail(n, QStringLiteral("empty value for %1").arg(keyForMessage(key)));

        const auto bad = [&](const char* what) {
            return fail(n, QStringLiteral("invalid %1 for %2").arg(QLatin1String(what), keyForMessage(key)));
        };

        if (section == Section::Interface) {
            if (lower == QLatin1String("privatekey")) {
                const auto k = parseWgKey(value);
                if (!k) return bad("key (expected base64 of 32 bytes)");
                config.privateKey = *k;
            } else if (lower == QLatin1String("address")) {
                const auto list = parseList<IpNetwork>(value, parseIpNetwork);
                if (!list) return bad("address (expected address/prefix)");
                config.addresses = *list;
            } else if (lower == QLatin1String("mtu")) {
                // The lower bound also refuses 0, which the field keeps for "not given"; leave the
                // key out to get the interface default.
                const auto mtu = parseBoundedInt(value, 576, 65535);
                if (!mtu) return bad("number (576 to 65535)");
                config.mtu = *mtu;
            } else if (lower == QLatin1String("dns")) {
                const auto list = parseList<QHostAddress>(value, parseIpAddress);
                if (!list) return bad("address list");
                config.dns = *list;
            } else {
                return fail(n, QStringLiteral("unknown key %1 in [Interface]").arg(keyForMessage(key)));
            }
        } else {
            if (lower == QLatin1String("publickey")) {
                const auto k = parseWgKey(value);
                if (!k) return bad("key (expected base64 of 32 bytes)");
                config.peerPublicKey = *k;
            } else if (lower == QLatin1String("allowedips")) {
                const auto list = parseList<IpNetwork>(value, parseIpNetwork);
                if (!list) return bad("network list (expected address/prefix)");
                config.allowedIps = *list;
            } else if (lower == QLatin1String("endpoint")) {
                const auto e = parseEndpoint(value);
                if (!e) return bad("endpoint (expected host:port)");
                config.endpoint = *e;
            } else if (lower == QLatin1String("persistentkeepalive")) {
                // A written 0 is accepted and gives the same result as leaving the key out.
                const auto k = parseBoundedInt(value, 0, 65535);
                if (!k) return bad("number (0 to 65535)");
                config.persistentKeepalive = *k;
            } else {
                return fail(n, QStringLiteral("unknown key %1 in [Peer]").arg(keyForMessage(key)));
            }
        }
    }

    // Sections are checked before keys, so empty text is reported as a missing [Interface]
    // section, not as a missing PrivateKey.
    if (!sawInterface) return {std::nullopt, QStringLiteral("missing [Interface] section")};
    if (!sawPeer) return {std::nullopt, QStringLiteral("missing [Peer] section")};
    // The scoped names must be spelled as the loop builds them, prefix and lower case included.
    // MTU, DNS and PersistentKeepalive are not listed, so they keep their WgConfig defaults when
    // absent.
    const struct {
        const char* scoped;
        const char* name;
    } required[] = {{"i.privatekey", "PrivateKey"},
                    {"i.address", "Address"},
                    {"p.publickey", "PublicKey"},
                    {"p.allowedips", "AllowedIPs"},
                    {"p.endpoint", "Endpoint"}};
    for (const auto& r : required)
        if (!seen.contains(QLatin1String(r.scoped)))
            return {std::nullopt, QStringLiteral("missing %1").arg(QLatin1String(r.name))};
    return {config, {}};
}

}  // namespace tunnel
