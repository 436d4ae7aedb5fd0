/*
 * Checks how long a cached node list is served and in which order networks and nodes are listed.
 * The cache takes its time from a fake clock that the test moves by hand, so expiry is tested to
 * the millisecond without waiting. The sorter's results are compared by id alone, which keeps rows
 * with equal names distinguishable.
 */
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/modules/connection/virtual_network_sorter.h"

#include "kit/clock.h"

#include <gtest/gtest.h>

namespace {

using Network = VirtualNetworkSorter::Network;
using Node = VirtualNetworkSorter::Node;

Network network(const char* id, const char* name, int nodes) {
    Network n;
    n.id = QString::fromUtf8(id);
    n.name = QString::fromUtf8(name);
    n.availableNodeCount = nodes;
    return n;
}

Node node(const char* id, const char* name) {
    Node n;
    n.id = QString::fromUtf8(id);
    n.name = QString::fromUtf8(name);
    return n;
}

template <class T>
QStringList ids(const QList<T>& list) {
    QStringList out;
    for (const T& e : list) out << e.id;
    return out;
}

TEST(NodeCache, ServesACopyForLessThan120Seconds) {
    kit::FakeClock clock;
    // The clock is a local object, so the instance set here is reset at the end; a pointer left
    // behind would outlive it.
    kit::Clock::setInstance(&clock);
    NetworkNodeMemoryCache cache{clock};
    QList<Node> nodes{node("n1", "one")};
    cache.saveNetworkNodes(QStringLiteral("net"), nodes);
    nodes[0].name = QStringLiteral("changed by the caller");
    // At 119,999 ms the entry is still served; the one millisecond added below makes 120,000, and
    // that already counts as expired.
    clock.advance(119'999);
    const auto cached = cache.getNetworkNodes(QStringLiteral("net"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->at(0).name, "one");
    clock.advance(1);
    EXPECT_FALSE(cache.getNetworkNodes(QStringLiteral("net")));
    EXPECT_TRUE(cache.getCachedNetworkIds().isEmpty());  // the expired entry is gone
    EXPECT_FALSE(cache.getNetworkNodes(QStringLiteral("other")));
    kit::Clock::setInstance(nullptr);
}

TEST(NetworkSorter, OrdersByNodesThenPinyinNameThenId) {
    struct Case {
        const char* name;
        QList<Network> input;
        QString selected;
        QStringList expected;
    };
    // The keys apply in turn: selection, then having nodes, then the name, then the id. In the
    // last row "beta" has no nodes and the later name, yet it leads because it is selected.
    const std::vector<Case> cases = {
        {"nodes first", {network("a", "alpha", 0), network("b", "Beta", 2)}, {}, {"b", "a"}},
        {"lower-cased keys", {network("1", "b", 0), network("2", "A", 0)}, {}, {"2", "1"}},
        {"equal names by id", {network("z", "Same", 1), network("m", "Same", 1)}, {}, {"m", "z"}},
        // 北京 (beijing) < 上海 (shanghai) < Tokyo by pinyin, whatever the code points say.
        {"Chinese names by pinyin",
         {network("tk", "Tokyo", 1), network("sh", "上海", 1), network("bj", "北京", 1)},
         {},
         {"bj", "sh", "tk"}},
        {"selected first even without nodes", {network("a", "alpha", 1), network("b", "beta", 0)}, "b", {"b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(VirtualNetworkSorter::sortNetworks(c.input, c.selected)), c.expected);
    }
    // "Aachen" and "aachen" are equal once lower-cased, so ids 1 and 2 decide between them; 东京
    // follows as "dongjing". Selecting node 3 moves it to the front and leaves the others in
    // order.
    const QList<Node> nodes{node("3", "东京"), node("1", "Aachen"), node("2", "aachen")};
    EXPECT_EQ(ids(VirtualNetworkSorter::sortServiceNodes(nodes)), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(ids(VirtualNetworkSorter::sortServiceNodes(nodes, QStringLiteral("3"))), (QStringList{"3", "1", "2"}));
}

}  // namespace
