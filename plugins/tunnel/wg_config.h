#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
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

// A tunnel configuration reduced to the fields this client understands, every one validated.
struct WgConfig {
    QByteArray privateKey;  // 32 raw bytes
    QList<IpNetwork> addresses;
    int mtu = 0;  // 0: the interface default
    QList<QHostAddress> dns;
    QByteArray peerPublicKey;  // 32 raw bytes
    QList<IpNetwork> allowedIps;
    WgEndpoint endpoint;
    int persistentKeepalive = 0;
};

struct WgConfigResult {
    std::optional<WgConfig> config;
    QString error;  // never holds a value taken from the text, only line numbers and key names
};

// Parses the "[Interface]"/"[Peer]" text: the keys PrivateKey, Address, MTU, DNS and PublicKey,
// AllowedIPs, Endpoint, PersistentKeepalive, one section each. Anything else is refused.
WgConfigResult parseWgConfig(const QString& text);

// Strict forms shared with the service: dotted-quad IPv4 (no leading zeros) or IPv6 without scope.
std::optional<QHostAddress> parseIpAddress(const QString& text);
std::optional<IpNetwork> parseIpNetwork(const QString& text);
// Standard base64 of exactly 32 bytes.
std::optional<QByteArray> parseWgKey(const QString& text);
std::optional<WgEndpoint> parseEndpoint(const QString& text);
// Linux interface names: 1 to 15 of [A-Za-z0-9_=+.-], not starting with "-", not "." or "..".
bool isValidInterfaceName(const QString& name);

}  // namespace tunnel
