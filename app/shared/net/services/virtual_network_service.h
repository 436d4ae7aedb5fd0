#pragma once

#include "shared/models/virtual_network.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace engine {
class BinaryMessenger;
}

namespace net {
class ConnectionMemory;
}

// Applies the control stream's online configuration to the virtual-network model and starts or
// stops traffic obfuscation over the host channel "traffic_obfuscation".
class VirtualNetworkService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObfuscationChannel = "traffic_obfuscation";
    static constexpr const char* kObfuscatedEndpoint = "127.0.0.1:50001";

    // `connections` gives the current manager address; the messenger carries the obfuscation
    // calls (none: the app's messenger).
    VirtualNetworkService(VirtualNetwork& model, net::ConnectionMemory& connections,
                          engine::BinaryMessenger* messenger = nullptr, QObject* parent = nullptr);

    // Checks every field first: a field the tunnel cannot use throws TunnelConfigError naming it
    // and leaves the model untouched. Errors of the allowed-IP step reach the caller.
    QCoro::Task<> processOnlineConfig(Connection_Stream stream);
    void updateBasicConfig(const Connection_Stream_OnlineConfig& config);
    QCoro::Task<> calculateAllowedIPs();
    static QString safeGetIp(const QString& address);
    QCoro::Task<> stopTrafficObfuscation();

private:
    QCoro::Task<> startTrafficObfuscation(QString endpoint);

    VirtualNetwork& model_;
    net::ConnectionMemory& connections_;
    engine::BinaryMessenger* messenger_;
};
