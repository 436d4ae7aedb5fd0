#include "wg_config.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace tunnel {

namespace {

bool isIpv6Text(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    return text.contains(QLatin1Char(':')) && re.match(text).hasMatch();
}

std::optional<quint32> parseIpv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    quint32 value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return std::nullopt;
        if (part.size() > 1 && part.startsWith(QLatin1Char('0'))) return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const uint octet = part.toUInt();
        if (octet > 255) return std::nullopt;
        value = (value << 8) | octet;
    }
    return value;
}

std::optional<int> parseBoundedInt(const QString& text, int min, int max) {
    if (text.isEmpty() || text.size() > 6) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int v = text.toInt();
    if (v < min || v > max) return std::nullopt;
    return v;
}

bool isDnsName(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& l : labels)
        if (!label.match(l).hasMatch()) return false;
    // A name of digits and dots only is a malformed address, not a name.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(host).hasMatch();
}

// A key name is echoed in an error only when it cannot be a pasted secret.
QString keyForMessage(const QString& key) {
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

QString IpNetwork::text() const { return address.toString() + QLatin1Char('/') + QString::number(prefix); }

IpNetwork IpNetwork::masked() const {
    if (isIpv4()) {
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        return {QHostAddress(address.toIPv4Address() & mask), prefix};
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 16; ++i) {
        const int bits = qBound(0, prefix - i * 8, 8);
        bytes[i] &= static_cast<quint8>(bits == 0 ? 0 : 0xff << (8 - bits));
    }
    return {QHostAddress(bytes), prefix};
}

bool IpNetwork::contains(const QHostAddress& host) const { return host.isInSubnet(address, prefix); }

QString WgEndpoint::text() const {
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return h + QLatin1Char(':') + QString::number(port);
}

std::optional<QHostAddress> parseIpAddress(const QString& text) {
    if (const auto v4 = parseIpv4(text)) return QHostAddress(*v4);
    if (!isIpv6Text(text)) return std::nullopt;
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QHostAddress::IPv6Protocol) return std::nullopt;
    return a;
}

std::optional<IpNetwork> parseIpNetwork(const QString& text) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash <= 0) return std::nullopt;
    const auto address = parseIpAddress(text.left(slash));
    if (!address) return std::nullopt;
    const int maxPrefix = address->protocol() == QHostAddress::IPv4Protocol ? 32 : 128;
    const auto prefix = parseBoundedInt(text.mid(slash + 1), 0, maxPrefix);
    if (!prefix) return std::nullopt;
    return IpNetwork{*address, *prefix};
}

std::optional<QByteArray> parseWgKey(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=$"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return std::nullopt;
    return decoded.decoded;
}

std::optional<WgEndpoint> parseEndpoint(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    QString host = text.left(colon);
    const auto port = parseBoundedInt(text.mid(colon + 1), 1, 65535);
    if (!port) return std::nullopt;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
        const auto a = parseIpAddress(host);
        if (!a || a->protocol() != QHostAddress::IPv6Protocol) return std::nullopt;
        return WgEndpoint{a->toString(), static_cast<quint16>(*port)};
    }
    if (host.contains(QLatin1Char(':'))) return std::nullopt;
    if (const auto a = parseIpAddress(host)) return WgEndpoint{a->toString(), static_cast<quint16>(*port)};
    if (!isDnsName(host)) return std::nullopt;
    return WgEndpoint{host.toLower(), static_cast<quint16>(*port)};
}

bool isValidInterfaceName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_=+.-]{1,15}$"));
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

    if (text.size() > 64 * 1024) return {std::nullopt, QStringLiteral("configuration text is too long")};
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int n = i + 1;
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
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

        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) return fail(n, QStringLiteral("expected \"Key = value\""));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == Section::None) return fail(n, QStringLiteral("key outside a section"));
        const QString lower = key.toLower();
        const QString scoped = (section == Section::Interface ? QStringLiteral("i.") : QStringLiteral("p.")) + lower;
        if (seen.contains(scoped)) return fail(n, QStringLiteral("key %1 given twice").arg(keyForMessage(key)));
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
                const auto k = parseBoundedInt(value, 0, 65535);
                if (!k) return bad("number (0 to 65535)");
                config.persistentKeepalive = *k;
            } else {
                return fail(n, QStringLiteral("unknown key %1 in [Peer]").arg(keyForMessage(key)));
            }
        }
    }

    if (!sawInterface) return {std::nullopt, QStringLiteral("missing [Interface] section")};
    if (!sawPeer) return {std::nullopt, QStringLiteral("missing [Peer] section")};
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
