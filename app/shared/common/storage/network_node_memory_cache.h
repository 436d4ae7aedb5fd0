#pragma once

#include "shared/models/network_node.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kit {
class Clock;
}

// Each network's last node list, kept for 120 s on the given clock.
class NetworkNodeMemoryCache {
public:
    using Node = ServiceNodeInfo;
    static constexpr qint64 kTtlMs = 120'000;

    explicit NetworkNodeMemoryCache(kit::Clock& clock) : clock_(clock) {}

    // A copy of the list saved less than 120 s ago; an older entry is removed.
    std::optional<QList<Node>> getNetworkNodes(const QString& networkId);
    void saveNetworkNodes(const QString& networkId, const QList<Node>& nodes);
    QStringList getCachedNetworkIds() const;
    void removeNetwork(const QString& networkId);
    void clearAllCache();

private:
    struct CacheEntry {
        QList<Node> nodes;
        qint64 savedAtMs = 0;
        qint64 ttlMs = kTtlMs;
    };
    kit::Clock& clock_;
    QHash<QString, CacheEntry> entries_;
};
