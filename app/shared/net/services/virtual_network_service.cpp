#include "shared/net/services/virtual_network_service.h"

#include "shared/models/device_model.h"

#include "shared/base/app_environment.h"
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/models/virtual_network_ip.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/network_mapping.h"
#include "shared/net/repositories/user_repository.h"

#include "engine/method_channel.h"
#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <QDebug>
#include <QPointer>

#include <stdexcept>

namespace {

const QString kVirtualNetworkServiceTag = QStringLiteral("network.config");

}  // namespace

VirtualNetworkService::VirtualNetworkService(VirtualNetwork& model, net::ConnectionMemory& connections,
                                             kit::Clock& clock, VirtualNetworkLists lists,
                                             engine::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent),
      model_(model),
      connections_(connections),
      clock_(clock),
      lists_(lists),
      messenger_(messenger ? messenger : doro::AppEnvironment::messenger()) {}

QString VirtualNetworkService::safeGetIp(const QString& address) { return ::safeGetIp(address); }

QCoro::Task<> VirtualNetworkService::processOnlineConfig(ControlStreamMessage stream) {
    const OnlineConfig& c = stream.config();
    if (const auto field = tunnel_fields::invalidOnlineConfigField(c)) throw TunnelConfigError(*field);
    model_.updateConnectionResponse(stream);
    model_.dnsList = c.dns;
    // For servers a and b this gives "DNS = a,b" and a newline. An empty list gives an empty
    // string, so no "DNS =" without a value is ever produced.
    model_.dnsLine = model_.dnsList.isEmpty()
                         ? QString()
                         : QStringLiteral("DNS = ") + model_.dnsList.join(QLatin1Char(',')) + QLatin1Char('\n');
    if (c.obfuscation && c.encryption == QStringLiteral("wireguard")) {
        model_.endpoint = QString::fromLatin1(kObfuscatedEndpoint);
        obfuscatedEndpoint_ = c.serviceEndpoint;
    } else {
        model_.endpoint = c.serviceEndpoint;
        // Cleared so that an endpoint left by an earlier configuration cannot start the relay for
        // this one.
        obfuscatedEndpoint_.clear();
    }
    // Must run before calculateAllowedIPs(), which reads the server address, both virtual IPs and
    // the routed networks from the model.
    updateBasicConfig(c);
    co_await calculateAllowedIPs();
}

void VirtualNetworkService::updateBasicConfig(const OnlineConfig& c) {
    // The node's real address, even when model_.endpoint points at the relay:
    // calculateAllowedIPs() needs it to keep the node itself out of the tunnel.
    model_.serverAddress = c.serviceEndpoint;
    model_.probePort = c.probePort;
    VirtualNetwork::setAndNotify(model_.serviceVirtualIP, c.wireguard.serviceVirtualIp);
    VirtualNetwork::setAndNotify(model_.clientVirtualIP, c.wireguard.clientVirtualIp);
    model_.routedNetwork = c.proxyCidrs.join(QLatin1Char(','));
    model_.servicePubKey = c.wireguard.servicePublicKey;
}

// Builds allowedIPs as the service's virtual IP, the client's /16 and the routed networks minus
// the manager and server addresses. Without that exclusion, packets meant for the server could be
// routed into the tunnel they are supposed to carry.
QCoro::Task<> VirtualNetworkService::calculateAllowedIPs() {
    model_.managerIp = safeGetIp(connections_.lastConnection());
    model_.serverIp = safeGetIp(model_.serverAddress);
    QStringList excludes;
    // An address that yielded no IP is left out, so the exclusion list holds no empty entries.
    for (const QString& e : {model_.managerIp, model_.serverIp})
        if (!e.isEmpty()) excludes << e;
    const QList<IPNetwork> networks = co_await utilCalculateAllowedIPs(model_.routedNetwork, excludes);
    QStringList computed;
    for (const IPNetwork& n : networks) computed << n.toString();

    // The client's own /16: its address with the low 16 bits cleared.
    QString prefix = model_.serviceVirtualIP() + QStringLiteral("/32");
    // A client address that does not parse costs only its /16: the prefix keeps the service's /32
    // and the calculation goes on.
    try {
        const IPAddress client = IPAddress::fromString(model_.clientVirtualIP());
        prefix += QLatin1Char(',') + IPNetwork{client, 16}.masked().toString();
    } catch (const AllowedIpsError& e) {
        kit::logWarning(kVirtualNetworkServiceTag, QStringLiteral("Error parsing virtual IP: ") + e.what());
    }
    // Holds the routed networks as configured, whereas allowedIPs below gets the list with the
    // exclusions taken out.
    VirtualNetwork::setAndNotify(model_.servingNetworks, prefix + QLatin1Char(',') + model_.routedNetwork);
    QString allowed = prefix + QLatin1Char(',') + computed.join(QLatin1Char(','));
    // When nothing was computed, the join adds nothing after the separator, and the comma left at
    // the end is cut off.
    if (allowed.endsWith(QLatin1Char(','))) allowed.chop(1);
    model_.allowedIPs = allowed;
    kit::logInfo(kVirtualNetworkServiceTag, QStringLiteral("Actual allowed IPs calculated: ") + allowed);
}

QCoro::Task<> VirtualNetworkService::startConfiguredObfuscation() {
    if (obfuscatedEndpoint_.isEmpty()) co_return;
    co_await startTrafficObfuscation(obfuscatedEndpoint_);
}

// Takes the endpoint by value because the coroutine still needs it after the caller's string may
// be gone. The outcome is only logged, so a relay that does not start raises no error here.
QCoro::Task<> VirtualNetworkService::startTrafficObfuscation(QString endpoint) {
    if (!messenger_) co_return;
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kObfuscationChannel));
    QVariantMap arguments;
    arguments.insert(QString::fromLatin1("endpoint"), endpoint);
    const engine::MethodResponse r = co_await channel.call(QString::fromLatin1("startObfuscation"), arguments);
    // A declined elevation prompt is the user's choice and is logged as a warning; the other error
    // codes are logged as errors.
    if (r.isError() && r.errorCode == QLatin1String("ELEVATION_CANCELLED"))
        kit::logWarning(kVirtualNetworkServiceTag,
                        QStringLiteral("Traffic obfuscation declined at the elevation prompt"));
    else if (r.isError())
        kit::logError(kVirtualNetworkServiceTag,
                      QStringLiteral("Traffic obfuscation failed to start: ") + r.errorMessage);
    else if (r.isNotImplemented())
        kit::logWarning(kVirtualNetworkServiceTag, QStringLiteral("Traffic obfuscation is not answered by the host"));
}

QCoro::Task<> VirtualNetworkService::stopTrafficObfuscation() {
    if (!messenger_) co_return;
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kObfuscationChannel));
    const engine::MethodResponse r = co_await channel.call(QString::fromLatin1("stopObfuscation"));
    if (r.isError())
        kit::logWarning(kVirtualNetworkServiceTag,
                        QStringLiteral("Traffic obfuscation stop failed: ") + r.errorMessage);
    else if (r.isNotImplemented())
        kit::logWarning(kVirtualNetworkServiceTag, QStringLiteral("Traffic obfuscation is not answered by the host"));
    else kit::logInfo(kVirtualNetworkServiceTag, QStringLiteral("Traffic obfuscation stopped"));
}

// Both names are compared exactly, case included, so "WireGuard" would not pass.
bool VirtualNetworkService::isServedNetwork(const NetworkInfo& n) {
    return !n.obfuscation && n.tunnelType == QLatin1String("wireguard") && n.encryption != QLatin1String("gm");
}

// Compares element by element in order, so the same networks in another order count as a change.
bool VirtualNetworkService::isSameNetworkList(const QList<NetworkInfo>& current, const QList<NetworkInfo>& next) {
    return current == next;
}

// Without a repository or an access token no request is made. The list in the model changes only
// after a successful answer or when the manager says that something does not exist.
QCoro::Task<NetworkListLoadResult> VirtualNetworkService::getNetworkList() {
    if (!lists_.repository || !lists_.tokens || lists_.tokens->accessToken().isEmpty())
        co_return NetworkListLoadResult::aborted;
    QPointer<VirtualNetworkService> self(this);
    const net::ApiResult<manager::v25::client::Network_List> result = co_await lists_.repository->getNetworkList();
    // The service may be destroyed while the request runs; from here on its members may be used
    // only if the pointer still holds.
    if (!self) co_return NetworkListLoadResult::aborted;
    // Its answer does not change the load's.
    if (lists_.device) {
        co_await lists_.device->getCurrentDeviceInfo();
        if (!self) co_return NetworkListLoadResult::aborted;
    }
    if (!result.isSuccess) {
        const QString message = result.message.value_or(QString());
        // A cancelled call is recognised by its message text and is reported as aborted, without
        // an error log.
        if (message.contains(QLatin1String("aborted"))) co_return NetworkListLoadResult::aborted;
        kit::logError(
            kVirtualNetworkServiceTag,
            QStringLiteral("Error in get network list: %1-%2").arg(message, result.errorCode.value_or(QString())));
        // Other failures keep the last known networks, so a passing network error does not empty
        // the list.
        if (message.contains(QLatin1String("does not exist"))) model_.networks.clear();
        co_return NetworkListLoadResult::failure;
    }
    const QList<NetworkInfo> listed = net::toNetworkInfos(*result.data);
    QList<NetworkInfo> kept;
    int line = 0;
    // Each listed network is logged, the ones left out too, which shows why a network is not
    // offered.
    for (const NetworkInfo& n : listed) {
        const bool include = isServedNetwork(n);
        if (include) kept.append(n);
        const QString cidrs = n.proxyCidrs.isEmpty() ? QStringLiteral("-") : n.proxyCidrs.join(QStringLiteral(", "));
        qDebug().noquote() << QStringLiteral(
                                  "%1. included=%2 id=%3 name=%4 tunnelType=%5 encryption=%6 obfuscation=%7 "
                                  "availableNodeCount=%8 countTraffic=%9 proxyCidrs=[")
                                      .arg(++line)
                                      .arg(include)
                                      .arg(n.id, n.name, n.tunnelType, n.encryption)
                                      .arg(n.obfuscation)
                                      .arg(n.availableNodeCount)
                                      .arg(n.countTraffic) +
                                  cidrs + QLatin1Char(']');
    }
    qDebug().noquote()
        << QStringLiteral("getNetworkServerList summary: total=%1 visible=%2").arg(listed.size()).arg(kept.size());
    kit::logInfo(QStringLiteral("network.count"), QStringLiteral("Visible network count checked"));
    if (isSameNetworkList(model_.networks(), kept))
        kit::logDebug(kVirtualNetworkServiceTag, QStringLiteral("Network list unchanged"));
    else model_.networks.assign(kept);
    // Stamped for an unchanged list too: it tells when the list was last confirmed, not when it
    // last changed.
    networkListRefreshedAtMs_ = clock_.nowMs();
    if (lists_.cache) {
        QStringList keptIds;
        for (const NetworkInfo& n : kept) keptIds << n.id;
        // Compares with the kept networks, not the listed ones. With a and b kept and a and c
        // cached, c is dropped, even if the manager still lists it as a network that is not
        // served.
        for (const QString& id : lists_.cache->getCachedNetworkIds()) {
            if (keptIds.contains(id)) continue;
            lists_.cache->removeNetwork(id);
            kit::logInfo(kVirtualNetworkServiceTag, QStringLiteral("Dropped the cached nodes of network ") + id);
        }
    }
    co_return NetworkListLoadResult::success;
}

QCoro::Task<QList<ServiceNodeInfo>> VirtualNetworkService::getServiceNodeList(
    QString networkId, int maxRetries, std::optional<std::chrono::milliseconds> timeout) {
    if (!lists_.repository) throw std::runtime_error("The node list is not wired");
    // Only noted in the log; the request below is made whether or not a cached list exists.
    if (lists_.cache && lists_.cache->getNetworkNodes(networkId))
        kit::logDebug(kVirtualNetworkServiceTag, QStringLiteral("A cached node list exists for ") + networkId);
    QPointer<VirtualNetworkService> self(this);
    const net::ApiResult<manager::v25::client::ServiceNode_List> result =
        co_await lists_.repository->getServiceNodeList(networkId, maxRetries, timeout);
    if (!result.isSuccess) {
        const QString message = result.message.value_or(QString());
        // An aborted call is not logged as an error, but it still throws below like the other
        // failures.
        if (!message.contains(QLatin1String("aborted")))
            kit::logError(kVirtualNetworkServiceTag, QStringLiteral("Error in get service node list: %1-%2")
                                                         .arg(message, result.errorCode.value_or(QString())));
        throw std::runtime_error(message.toStdString());
    }
    const QList<ServiceNodeInfo> nodes = net::toServiceNodeInfos(*result.data);
    // If the service is gone, the caller still gets the nodes, but neither the time nor the cache
    // is updated.
    if (self) {
        kit::logInfo(QStringLiteral("serviceNode.count"), QStringLiteral("Service node count checked"));
        nodeRefreshedAtMs_.insert(networkId, clock_.nowMs());
        if (lists_.cache) lists_.cache->saveNetworkNodes(networkId, nodes);
    }
    co_return nodes;
}
