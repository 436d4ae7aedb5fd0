/*
 * Keeps node lists per network in a hash, each stamped with its save time from the given clock,
 * and logs hits and saves.
 */
#include "shared/common/storage/network_node_memory_cache.h"

#include "kit/clock.h"
#include "kit/log.h"

namespace {
const QString kNetworkNodeMemoryCacheTag = QStringLiteral("serviceNode.cache");
}

std::optional<QList<NetworkNodeMemoryCache::Node>> NetworkNodeMemoryCache::getNetworkNodes(const QString& networkId) {
    const auto it = entries_.constFind(networkId);
    if (it == entries_.constEnd()) return std::nullopt;
    // Age counts from the save, not the last read: a list saved at 1,000 ms is served until
    // 120,999 and dropped at 121,000.
    if (clock_.nowMs() - it->savedAtMs >= it->ttlMs) {
        entries_.remove(networkId);
        return std::nullopt;
    }
    kit::logDebug(kNetworkNodeMemoryCacheTag,
                  QStringLiteral("Nodes of network %1 from memory cache: %2").arg(networkId).arg(it->nodes.size()));
    return it->nodes;
}

void NetworkNodeMemoryCache::saveNetworkNodes(const QString& networkId, const QList<Node>& nodes) {
    entries_.insert(networkId, CacheEntry{nodes, clock_.nowMs(), kTtlMs});
    kit::logDebug(kNetworkNodeMemoryCacheTag,
                  QStringLiteral("Saved %1 nodes; %2 networks cached").arg(nodes.size()).arg(entries_.size()));
}

// Expiry is checked only by getNetworkNodes(), so these ids can include networks whose list is too
// old.
QStringList NetworkNodeMemoryCache::getCachedNetworkIds() const { return entries_.keys(); }

void NetworkNodeMemoryCache::removeNetwork(const QString& networkId) { entries_.remove(networkId); }

void NetworkNodeMemoryCache::clearAllCache() { entries_.clear(); }
