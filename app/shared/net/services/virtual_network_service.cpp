#include "shared/net/services/virtual_network_service.h"

#include "shared/base/app_environment.h"
#include "shared/models/virtual_network_ip.h"
#include "shared/net/net_services.h"

#include "engine/method_channel.h"
#include "kit/async.h"
#include "kit/log.h"

namespace {

const QString kTag = QStringLiteral("network.config");

QString q(const std::string& s) { return QString::fromStdString(s); }

QStringList texts(const google::protobuf::RepeatedPtrField<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) out << q(s);
    return out;
}

}  // namespace

VirtualNetworkService::VirtualNetworkService(VirtualNetwork& model, net::ConnectionMemory& connections,
                                             engine::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent),
      model_(model),
      connections_(connections),
      messenger_(messenger ? messenger : doro::AppEnvironment::messenger()) {}

QString VirtualNetworkService::safeGetIp(const QString& address) { return ::safeGetIp(address); }

QCoro::Task<> VirtualNetworkService::processOnlineConfig(Connection_Stream stream) {
    const Connection_Stream_OnlineConfig& c = stream.online_config();
    if (const auto field = tunnel_fields::invalidOnlineConfigField(c)) throw TunnelConfigError(*field);
    model_.updateConnectionResponse(stream);
    model_.dnsList = texts(c.dns());
    model_.dnsLine = model_.dnsList.isEmpty()
                         ? QString()
                         : QStringLiteral("DNS = ") + model_.dnsList.join(QLatin1Char(',')) + QLatin1Char('\n');
    if (c.obfuscation() && c.encryption() == "wireguard") {
        model_.endpoint = QString::fromLatin1(kObfuscatedEndpoint);
        kit::spawn(startTrafficObfuscation(q(c.service_endpoint())), QStringLiteral("startObfuscation"));
    } else {
        model_.endpoint = q(c.service_endpoint());
    }
    updateBasicConfig(c);
    co_await calculateAllowedIPs();
}

void VirtualNetworkService::updateBasicConfig(const Connection_Stream_OnlineConfig& c) {
    model_.serverAddress = q(c.service_endpoint());
    model_.probePort = c.probe_port();
    VirtualNetwork::setAndNotify(model_.serviceVirtualIP, q(c.wireguard().service_virtual_ip()));
    VirtualNetwork::setAndNotify(model_.clientVirtualIP, q(c.wireguard().client_virtual_ip()));
    model_.routedNetwork = texts(c.proxy_cidrs()).join(QLatin1Char(','));
    model_.servicePubKey = q(c.wireguard().service_public_key());
}

QCoro::Task<> VirtualNetworkService::calculateAllowedIPs() {
    model_.managerIp = safeGetIp(connections_.lastConnection());
    model_.serverIp = safeGetIp(model_.serverAddress);
    QStringList excludes;
    for (const QString& e : {model_.managerIp, model_.serverIp})
        if (!e.isEmpty()) excludes << e;
    const QList<IPNetwork> networks = co_await utilCalculateAllowedIPs(model_.routedNetwork, excludes);
    QStringList computed;
    for (const IPNetwork& n : networks) computed << n.toString();

    // The client's own /16: its address with the low 16 bits cleared.
    QString prefix = model_.serviceVirtualIP() + QStringLiteral("/32");
    try {
        const IPAddress client = IPAddress::fromString(model_.clientVirtualIP());
        prefix += QLatin1Char(',') + IPNetwork{client, 16}.masked().toString();
    } catch (const AllowedIpsError& e) {
        kit::logWarning(kTag, QStringLiteral("Error parsing virtual IP: ") + e.what());
    }
    VirtualNetwork::setAndNotify(model_.servingNetworks, prefix + QLatin1Char(',') + model_.routedNetwork);
    QString allowed = prefix + QLatin1Char(',') + computed.join(QLatin1Char(','));
    if (allowed.endsWith(QLatin1Char(','))) allowed.chop(1);
    model_.allowedIPs = allowed;
    kit::logInfo(kTag, QStringLiteral("Actual allowed IPs calculated: ") + allowed);
}

QCoro::Task<> VirtualNetworkService::startTrafficObfuscation(QString endpoint) {
    if (!messenger_) co_return;
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kObfuscationChannel));
    QVariantMap arguments;
    arguments.insert(QString::fromLatin1("endpoint"), endpoint);
    const engine::MethodResponse r = co_await channel.call(QString::fromLatin1("startObfuscation"), arguments);
    if (r.isError() && r.errorCode == QLatin1String("ELEVATION_CANCELLED"))
        kit::logWarning(kTag, QStringLiteral("Traffic obfuscation declined at the elevation prompt"));
    else if (r.isError()) kit::logError(kTag, QStringLiteral("Traffic obfuscation failed to start: ") + r.errorMessage);
    else if (r.isNotImplemented())
        kit::logWarning(kTag, QStringLiteral("Traffic obfuscation is not answered by the host"));
}

QCoro::Task<> VirtualNetworkService::stopTrafficObfuscation() {
    if (!messenger_) co_return;
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kObfuscationChannel));
    const engine::MethodResponse r = co_await channel.call(QString::fromLatin1("stopObfuscation"));
    if (r.isError()) kit::logWarning(kTag, QStringLiteral("Traffic obfuscation stop failed: ") + r.errorMessage);
    else if (r.isNotImplemented())
        kit::logWarning(kTag, QStringLiteral("Traffic obfuscation is not answered by the host"));
    else kit::logInfo(kTag, QStringLiteral("Traffic obfuscation stopped"));
}
