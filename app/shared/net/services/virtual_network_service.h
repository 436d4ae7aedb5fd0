#pragma once

#include "shared/models/virtual_network.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace engine {
class BinaryMessenger;
}

class NetworkNodeMemoryCache;

namespace kit {
class Clock;
}

namespace net {
class ConnectionMemory;
class TokenStore;
class UserRepository;
}  // namespace net

class DeviceModel;

enum class NetworkListLoadResult { success, failure, aborted };

// What the list loads run on; a load without them answers aborted.
struct VirtualNetworkLists {
    net::UserRepository* repository = nullptr;
    NetworkNodeMemoryCache* cache = nullptr;
    const net::TokenStore* tokens = nullptr;
    // This device's identity, read again after each network-list call; none skips that.
    DeviceModel* device = nullptr;
};

// Applies the control stream's online configuration to the virtual-network model and starts or
// stops traffic obfuscation over the host channel "traffic_obfuscation".
class VirtualNetworkService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObfuscationChannel = "traffic_obfuscation";
    static constexpr const char* kObfuscatedEndpoint = "127.0.0.1:50001";

    // `connections` gives the current manager address; the clock stamps each list refresh; the
    // messenger carries the obfuscation calls (none: the app's messenger).
    VirtualNetworkService(VirtualNetwork& model, net::ConnectionMemory& connections, kit::Clock& clock,
                          VirtualNetworkLists lists = {}, engine::BinaryMessenger* messenger = nullptr,
                          QObject* parent = nullptr);

    // Loads the account's networks and keeps those this client can serve (WireGuard, no
    // obfuscation, not "gm"). An equal list leaves the model's list untouched.
    QCoro::Task<NetworkListLoadResult> getNetworkList();
    // The network's nodes, saved in the cache; a failure throws std::runtime_error with the
    // manager's message.
    QCoro::Task<QList<ServiceNodeInfo>> getServiceNodeList(
        QString networkId, int maxRetries = 2, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    qint64 networkListRefreshedAtMs() const { return networkListRefreshedAtMs_; }
    qint64 serviceNodeListRefreshedAtMs(const QString& networkId) const { return nodeRefreshedAtMs_.value(networkId); }
    static bool isSameNetworkList(const QList<NetworkInfo>& current, const QList<NetworkInfo>& next);
    static bool isServedNetwork(const NetworkInfo& network);

    // Checks every field first: a field the tunnel cannot use throws TunnelConfigError naming it
    // and leaves the model untouched. Errors of the allowed-IP step reach the caller. A
    // configuration that asks for obfuscation points the tunnel at the local relay, which
    // startConfiguredObfuscation() starts.
    QCoro::Task<> processOnlineConfig(ControlStreamMessage stream);
    void updateBasicConfig(const OnlineConfig& config);
    QCoro::Task<> calculateAllowedIPs();
    static QString safeGetIp(const QString& address);
    // Starts the relay toward the node when the last configuration asks for obfuscation (a
    // failure is only logged: the connect goes on); nothing otherwise.
    QCoro::Task<> startConfiguredObfuscation();
    QCoro::Task<> stopTrafficObfuscation();

private:
    QCoro::Task<> startTrafficObfuscation(QString endpoint);

    VirtualNetwork& model_;
    net::ConnectionMemory& connections_;
    kit::Clock& clock_;
    VirtualNetworkLists lists_;
    engine::BinaryMessenger* messenger_;
    QString obfuscatedEndpoint_;  // the node's endpoint behind the relay; empty without obfuscation
    qint64 networkListRefreshedAtMs_ = 0;
    QHash<QString, qint64> nodeRefreshedAtMs_;
};
