#pragma once

#include "kit/reactive.h"
#include "shared/models/control_stream.h"
#include "shared/models/network_node.h"

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A tunnel parameter that fails validation. The text names the field, never its value.
class TunnelConfigError : public std::runtime_error {
public:
    explicit TunnelConfigError(const QString& field);
    const QString& field() const { return field_; }

private:
    QString field_;
};

// Owner of the stored key "whitelist_rules" of the default key-value container.
class WhiteListCIDRManager {
public:
    static constexpr const char* kKey = "whitelist_rules";
    void clearWhiteListRules();
};

// Field checks shared by the apply step and the configuration text: the tunnel plug-in's own rules
// (wireguard/wg_fields.h), so that nothing passes here that the plug-in refuses or that WireGuard
// reads differently.
namespace tunnel_fields {
// Standard base64 of exactly 32 bytes, its unused bits zero.
bool isWireGuardKey(const QString& text);
// "host:port" with an IPv4 literal or a DNS name and a port of 1 to 65535.
bool isEndpoint(const QString& text);
// An IPv4 (dotted quad, no leading zeros) or IPv6 literal.
bool isIpLiteral(const QString& text);
bool isIpv4Literal(const QString& text);
// "a.b.c.d/n" with an IPv4 literal as above.
bool isIpv4Network(const QString& text);
// The first field of `config` that the tunnel cannot use, or none.
std::optional<QString> invalidOnlineConfigField(const OnlineConfig& config);
}  // namespace tunnel_fields

// The parameters of the WireGuard tunnel, made from the online configuration of the control
// stream. One object for the process.
class VirtualNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr int kMtu = 1342;
    static constexpr int kPersistentKeepalive = 15;
    static constexpr int kAddressPrefix = 16;

    explicit VirtualNetwork(QObject* parent = nullptr);

    kit::RxList<NetworkInfo> networks;
    kit::Rx<ControlStreamMessage> connectionResponse;
    kit::Rx<QString> servingNetworks;
    kit::Rx<QString> clientVirtualIP;
    kit::Rx<QString> serviceVirtualIP;
    qint64 probePort = 0;
    QString clientPubKey;
    // Secret: never logged.
    QString clientPrivateKey;
    QString allowedIPs;
    QString routedNetwork;
    QString servicePubKey;
    QString serverAddress;
    QString endpoint;
    // Holds the private key: never logged.
    QString config;
    QStringList splitDomains;
    QStringList dnsServers;
    QStringList dnsList;
    QString dnsLine;
    QString managerIp;
    QString serverIp;
    WhiteListCIDRManager whiteListCidrManager;
    const QRegularExpression nodeNotRunningPattern{QStringLiteral("target service node.*is not running")};

    void updateConnectionResponse(const ControlStreamMessage& stream) { connectionResponse.set(stream); }

    // The configuration text the tunnel plug-in receives. Every field is checked first; a field
    // that fails throws TunnelConfigError naming it.
    QString generateWireGuardConfig() const;

    // Back to the start values; the whitelist rules are removed.
    void resetAllState();

    // Sets a reactive text and notifies its listeners even when it did not change.
    static void setAndNotify(kit::Rx<QString>& value, const QString& text);
};
