#pragma once

#include "wireguard/wg_fields.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

namespace tunnel {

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

// Linux interface names: 1 to 15 of [A-Za-z0-9_=+.-], not starting with "-", not "." or "..".
bool isValidInterfaceName(const QString& name);

}  // namespace tunnel
