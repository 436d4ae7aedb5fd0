/*
 * Turns the text fields of a tunnel configuration into typed values, and writes networks and
 * endpoints back as text. Each parser returns either a complete value or nullopt, so a caller
 * never sees a half-read field. The larger parsers build on the smaller: a network is an address
 * plus a bounded number, and an endpoint is a bounded port plus a host tried first as an address
 * and then as a DNS name.
 */
#include "wireguard/wg_fields.h"

#include <QRegularExpression>
#include <QStringList>

namespace tunnel {

namespace {

// Only a filter before Qt's parser: the character set shuts out "%" scopes. The pattern ends in \z
// because $ would also match before a final newline.
bool isIpv6Text(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f:.]+\\z"));
    return text.contains(QLatin1Char(':')) && re.match(text).hasMatch();
}

std::optional<quint32> parseIpv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    quint32 value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return std::nullopt;
        // Some resolvers read a leading zero as octal, making "010" 8 instead of 10.
        if (part.size() > 1 && part.startsWith(QLatin1Char('0'))) return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const uint octet = part.toUInt();
        if (octet > 255) return std::nullopt;
        value = (value << 8) | octet;
    }
    return value;
}

bool isDnsName(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    // One label of 1 to 63 characters with no hyphen at either end. An empty label fails, so
    // "a..b" and a trailing dot are refused.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\z"));
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& l : labels)
        if (!label.match(l).hasMatch()) return false;
    // One to four numbers (decimal, octal or "0x" hexadecimal) are what the resolver reads as an
    // IPv4 address in its old forms ("127.1", "0x7f.0.0.1", "2130706433"): a malformed address,
    // not a name.
    static const QRegularExpression number(QStringLiteral("^(0[xX][0-9A-Fa-f]*|[0-9]+)\\z"));
    // Nor is a name whose last label is all digits.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+\\z"));
    if (digits.match(labels.last()).hasMatch()) return false;
    if (labels.size() > 4) return true;
    // One label that is not a number makes the host a name. "127.0x1" passes the last-label check
    // above but is refused here.
    for (const QString& l : labels)
        if (!number.match(l).hasMatch()) return true;
    return false;
}

}  // namespace

std::optional<int> parseBoundedInt(const QString& text, int min, int max) {
    // Six digits cannot overflow toInt. Leading zeros are accepted, so "000080" gives 80.
    if (text.isEmpty() || text.size() > 6) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int v = text.toInt();
    if (v < min || v > max) return std::nullopt;
    return v;
}

QString IpNetwork::text() const { return address.toString() + QLatin1Char('/') + QString::number(prefix); }

IpNetwork IpNetwork::masked() const {
    if (isIpv4()) {
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for prefix 0. The
        // prefix must lie in 0 to 32, which parseIpNetwork ensures.
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        return {QHostAddress(address.toIPv4Address() & mask), prefix};
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 16; ++i) {
        // Number of network bits in this byte. For prefix 20, bytes 0 and 1 keep 8 bits, byte 2
        // keeps 4 (mask 0xf0) and the rest become zero.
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
    // Strict IPv4 comes first, and text without a colon never reaches setAddress, so Qt's looser
    // IPv4 forms stay out.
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
    // A second slash ends up in this text and fails the digit check.
    const auto prefix = parseBoundedInt(text.mid(slash + 1), 0, maxPrefix);
    if (!prefix) return std::nullopt;
    return IpNetwork{*address, *prefix};
}

std::optional<QByteArray> parseWgKey(const QString& text) {
    // 43 characters carry 258 bits for a 256-bit key, so the last one must have its low two bits
    // zero. Otherwise a final "B" would decode to the same key as "A".
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=\\z"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return std::nullopt;
    return decoded.decoded;
}

std::optional<WgEndpoint> parseEndpoint(const QString& text) {
    // The last colon separates the port, as an IPv6 host has colons of its own.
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
    // IPv6 without brackets is ambiguous: "::1:51820" could be an address alone or an address with
    // a port.
    if (host.contains(QLatin1Char(':'))) return std::nullopt;
    if (const auto a = parseIpAddress(host)) return WgEndpoint{a->toString(), static_cast<quint16>(*port)};
    if (!isDnsName(host)) return std::nullopt;
    // Lower case gives one spelling per name, as toString does for addresses.
    return WgEndpoint{host.toLower(), static_cast<quint16>(*port)};
}

}  // namespace tunnel
