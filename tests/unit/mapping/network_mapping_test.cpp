/*
 * Checks how networks and service nodes are mapped to client values and back, and how their lists
 * are read. Each full-field test first compares the fields one by one and then makes a round trip.
 * Defaults are not written, so a value converted back to a message marks as present only what
 * differs from its default.
 */
#include "shared/net/repositories/network_mapping.h"

#include <gtest/gtest.h>

namespace {

namespace pb = manager::v25::client;

TEST(NetworkMapping, ReadsEveryFieldOfANetwork) {
    pb::Network::Info m;
    m.set_id("net-1");
    m.set_name("办公室 Office");
    m.set_encryption("gm");
    m.set_tunnel_type("wireguard");
    m.set_obfuscation(true);
    m.add_proxy_cidrs("10.0.0.0/8");
    m.add_proxy_cidrs("192.168.1.0/24");
    m.set_available_node_count(3);
    m.set_count_traffic(true);

    const NetworkInfo n = net::toNetworkInfo(m);
    EXPECT_EQ(n.id, QStringLiteral("net-1"));
    EXPECT_EQ(n.name, QStringLiteral("办公室 Office"));
    EXPECT_EQ(n.encryption, QStringLiteral("gm"));
    EXPECT_EQ(n.tunnelType, QStringLiteral("wireguard"));
    EXPECT_TRUE(n.obfuscation);
    EXPECT_EQ(n.proxyCidrs, QStringList({QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.1.0/24")}));
    EXPECT_EQ(n.availableNodeCount, 3);
    EXPECT_TRUE(n.countTraffic);
    // The round trip comes after the single comparisons because alone it proves less: two fields
    // swapped in both directions would still give an equal value.
    EXPECT_EQ(net::toNetworkInfo(net::toMessage(n)), n);
}

TEST(NetworkMapping, ReadsEveryFieldOfANode) {
    pb::ServiceNode::Info m;
    m.set_id("node-a");
    m.set_name("Alpha");
    m.set_public_ip("203.0.113.7");
    // The port lies above 32767, so a signed 16-bit field anywhere on the way would not return it
    // intact.
    m.set_probe_port(51820);

    const ServiceNodeInfo n = net::toServiceNodeInfo(m);
    EXPECT_EQ(n.id, QStringLiteral("node-a"));
    EXPECT_EQ(n.name, QStringLiteral("Alpha"));
    EXPECT_EQ(n.publicIp, QStringLiteral("203.0.113.7"));
    EXPECT_EQ(n.probePort, 51820);
    EXPECT_EQ(net::toServiceNodeInfo(net::toMessage(n)), n);
}

// Absent and explicitly default fields read the same; the way back leaves defaults absent, so a
// message made from a value carries no field the manager did not send.
TEST(NetworkMapping, AbsentFieldsReadAsDefaultsAndStayAbsent) {
    // These fields are set to the values they would have anyway, so on the wire they are present,
    // unlike in the empty message compared below.
    pb::Network::Info explicitDefaults;
    explicitDefaults.set_id("");
    explicitDefaults.set_obfuscation(false);
    explicitDefaults.set_available_node_count(0);
    EXPECT_EQ(net::toNetworkInfo(explicitDefaults), NetworkInfo{});
    EXPECT_EQ(net::toNetworkInfo(pb::Network::Info{}), NetworkInfo{});

    const pb::Network::Info back = net::toMessage(NetworkInfo{});
    // Presence has to be asked for explicitly, as the getters would return the same defaults for a
    // field that was written and one that was not.
    EXPECT_FALSE(back.has_id());
    EXPECT_FALSE(back.has_name());
    EXPECT_FALSE(back.has_obfuscation());
    EXPECT_FALSE(back.has_available_node_count());
    EXPECT_FALSE(back.has_count_traffic());
    EXPECT_EQ(back.proxy_cidrs_size(), 0);

    const pb::ServiceNode::Info node = net::toMessage(ServiceNodeInfo{});
    EXPECT_FALSE(node.has_id());
    EXPECT_FALSE(node.has_public_ip());
    EXPECT_FALSE(node.has_probe_port());
    EXPECT_EQ(net::toServiceNodeInfo(pb::ServiceNode::Info{}), ServiceNodeInfo{});
}

TEST(NetworkMapping, ListsKeepTheManagersOrder) {
    pb::Network::List networks;
    // The ids are in neither ascending nor descending order, so sorting in either direction would
    // be noticed.
    for (const char* id : {"b", "a", "c"}) networks.add_network()->set_id(id);
    QStringList ids;
    for (const NetworkInfo& n : net::toNetworkInfos(networks)) ids << n.id;
    EXPECT_EQ(ids, QStringList({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));

    pb::ServiceNode::List nodes;
    nodes.add_service_nodes()->set_id("n2");
    nodes.add_service_nodes()->set_id("n1");
    const QList<ServiceNodeInfo> read = net::toServiceNodeInfos(nodes);
    // A wrong size ends the test here, before the list is indexed.
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].id, QStringLiteral("n2"));
    EXPECT_EQ(read[1].id, QStringLiteral("n1"));
    EXPECT_TRUE(net::toNetworkInfos(pb::Network::List{}).isEmpty());
}

}  // namespace
