#include "shared/models/virtual_network.h"

#include "shared/common/storage/kv_store.h"
#include "shared/models/virtual_network_ip.h"

#include "wireguard/wg_fields.h"

#include "kit/log.h"

#include <QByteArray>
#include <QHostAddress>

TunnelConfigError::TunnelConfigError(const QString& field)
    : std::runtime_error(("Invalid tunnel configuration field: " + field).toStdString()), field_(field) {}

void WhiteListCIDRManager::clearWhiteListRules() { doro::KvStore::instance().remove(QString::fromLatin1(kKey)); }

namespace tunnel_fields {

// The plug-in's own field rules: what passes here is what it applies.

bool isWireGuardKey(const QString& text) { return tunnel::parseWgKey(text).has_value(); }

bool isEndpoint(const QString& text) {
    const auto endpoint = tunnel::parseEndpoint(text);
    return endpoint && !endpoint->host.contains(QLatin1Char(':'));
}

bool isIpLiteral(const QString& text) { return tunnel::parseIpAddress(text).has_value(); }

bool isIpv4Literal(const QString& text) {
    const auto address = tunnel::parseIpAddress(text);
    return address && address->protocol() == QHostAddress::IPv4Protocol;
}

bool isIpv4Network(const QString& text) {
    const auto network = tunnel::parseIpNetwork(text);
    return network && network->isIpv4();
}

std::optional<QString> invalidOnlineConfigField(const OnlineConfig& c) {
    if (!isEndpoint(c.serviceEndpoint)) return QStringLiteral("serviceEndpoint");
    if (!isWireGuardKey(c.wireguard.servicePublicKey)) return QStringLiteral("wireguard.servicePublicKey");
    if (!isIpv4Literal(c.wireguard.clientVirtualIp)) return QStringLiteral("wireguard.clientVirtualIp");
    if (!isIpv4Literal(c.wireguard.serviceVirtualIp)) return QStringLiteral("wireguard.serviceVirtualIp");
    for (const QString& cidr : c.proxyCidrs)
        if (!isIpv4Network(cidr)) return QStringLiteral("proxyCidrs");
    for (const QString& dns : c.dns)
        if (!isIpLiteral(dns)) return QStringLiteral("dns");
    if (c.probePort < 0 || c.probePort > 65535) return QStringLiteral("probePort");
    return std::nullopt;
}

}  // namespace tunnel_fields

VirtualNetwork::VirtualNetwork(QObject* parent) : QObject(parent) {}

void VirtualNetwork::setAndNotify(kit::Rx<QString>& value, const QString& text) {
    if (!value.set(text)) value.refresh();
}

QString VirtualNetwork::generateWireGuardConfig() const {
    using namespace tunnel_fields;
    if (!isWireGuardKey(clientPrivateKey)) throw TunnelConfigError(QStringLiteral("clientPrivateKey"));
    if (!isIpv4Literal(clientVirtualIP())) throw TunnelConfigError(QStringLiteral("clientVirtualIP"));
    for (const QString& dns : dnsList)
        if (!isIpLiteral(dns)) throw TunnelConfigError(QStringLiteral("dnsList"));
    if (!isWireGuardKey(servicePubKey)) throw TunnelConfigError(QStringLiteral("servicePubKey"));
    const QStringList allowed = allowedIPs.split(QLatin1Char(','));
    for (const QString& cidr : allowed)
        if (!isIpv4Network(cidr)) throw TunnelConfigError(QStringLiteral("allowedIPs"));
    if (!isEndpoint(endpoint)) throw TunnelConfigError(QStringLiteral("endpoint"));

    const QString indent(8, QLatin1Char(' '));
    const QString line = QStringLiteral("\n");
    QString text;
    text += indent + QStringLiteral("[Interface]") + line;
    text += indent + QStringLiteral("PrivateKey = ") + clientPrivateKey + line;
    text += indent + QStringLiteral("Address = ") + clientVirtualIP() + QLatin1Char('/') +
            QString::number(kAddressPrefix) + line;
    text += indent + QStringLiteral("MTU = ") + QString::number(kMtu) + QString(4, QLatin1Char(' ')) + line;
    text += indent + line;
    text += indent + dnsLine + line;
    text += line;
    text += indent + QStringLiteral("[Peer]") + line;
    text += indent + QStringLiteral("PublicKey = ") + servicePubKey + line;
    text += indent + QStringLiteral("PersistentKeepalive = ") + QString::number(kPersistentKeepalive) + line;
    text += indent + QStringLiteral("AllowedIPs = ") + allowedIPs + line;
    text += indent + QStringLiteral("Endpoint = ") + endpoint + line;
    text += indent;
    return text;
}

void VirtualNetwork::resetAllState() {
    connectionResponse.set(ControlStreamMessage{});
    networks.clear();
    servingNetworks.set({});
    clientVirtualIP.set({});
    serviceVirtualIP.set({});
    probePort = 0;
    clientPubKey.clear();
    clientPrivateKey.clear();
    allowedIPs.clear();
    routedNetwork.clear();
    servicePubKey.clear();
    serverAddress.clear();
    endpoint.clear();
    config.clear();
    dnsLine.clear();
    managerIp.clear();
    serverIp.clear();
    splitDomains.clear();
    dnsServers.clear();
    dnsList.clear();
    try {
        whiteListCidrManager.clearWhiteListRules();
    } catch (...) {
        kit::logWarning(QStringLiteral("network"), QStringLiteral("Could not clear the whitelist rules"));
    }
}
