#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

namespace tunnel {

// An address with a prefix length. The address keeps any host bits it was written with.
struct IpNetwork {
    QHostAddress address;
    int prefix = 0;

    bool isIpv4() const { return address.protocol() == QHostAddress::IPv4Protocol; }
    QString text() const;
    // The network with its host bits cleared ("10.7.0.0/16" for "10.7.3.2/16").
    IpNetwork masked() const;
    bool contains(const QHostAddress& host) const;
};

struct WgEndpoint {
    QString host;  // a literal address or a DNS name, without brackets
    quint16 port = 0;
    bool isLiteral() const { return !QHostAddress(host).isNull(); }
    QString text() const;
};

// The field rules of a tunnel configuration, one set for the app that takes the configuration from
// the manager and the plug-in that applies it. Every form is one that WireGuard and the system's
// resolver read the same way.
// Dotted-quad IPv4 (no leading zeros) or IPv6 without scope.
std::optional<QHostAddress> parseIpAddress(const QString& text);
std::optional<IpNetwork> parseIpNetwork(const QString& text);
// Standard base64 of exactly 32 bytes, in its one canonical spelling (the unused bits zero).
std::optional<QByteArray> parseWgKey(const QString& text);
// A decimal of one to six digits from `min` to `max`.
std::optional<int> parseBoundedInt(const QString& text, int min, int max);
// "host:port" with a literal address ("[...]" for IPv6) or a DNS name, and a port of 1 to 65535.
// A name that the resolver would read as an address ("0x7f.1", "2130706433") is refused.
std::optional<WgEndpoint> parseEndpoint(const QString& text);

}  // namespace tunnel
