#pragma once

#include "../../wg_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tunnel {

struct PeerStats {
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    qint64 lastHandshakeSec = 0;
};

// The userspace WireGuard control socket of one interface (line protocol "set=1"/"get=1").
class UapiClient {
public:
    explicit UapiClient(QString interfaceName);

    static QString socketPath(const QString& interfaceName);
    // Whether the control socket takes a connection: its file appears a moment before it listens.
    bool accepting() const;

    // Applies the keys, peer, endpoint (an address: names are resolved by the caller) and
    // allowed networks. The key material goes over the socket only.
    bool configure(const WgConfig& config, const QHostAddress& endpoint, QString* error) const;
    std::optional<PeerStats> stats(QString* error = nullptr) const;

private:
    std::optional<QByteArray> exchange(const QByteArray& request, QString* error) const;

    QString interface_;
};

}  // namespace tunnel
