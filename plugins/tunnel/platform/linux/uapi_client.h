#pragma once

#include "../../wg_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tunnel {

struct PeerStats {
    quint64 rxBytes = 0;
    quint64 txBytes = 0;
    qint64 lastHandshakeSec = 0;
};

// The answer to "get=1": the transfer counters summed over the peers and the latest handshake
// (seconds since the epoch, small enough to count in milliseconds). A number that is not a plain
// unsigned decimal, a sum past 64 bits or an errno other than 0 makes the answer unusable.
std::optional<PeerStats> parsePeerStats(const QByteArray& answer, QString* error = nullptr);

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
