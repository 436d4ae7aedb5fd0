/*
 * Checks the mapping of the control stream in both directions: messages from the manager become
 * ControlStreamMessage values and back, and a ControlStreamRequest becomes the message that opens
 * the stream. Much of it is about presence, which protobuf tracks apart from the value. The two
 * nested parts are optional in the client's value and keep their presence through a round trip,
 * whereas scalars lose it: a default value is not written back. The opening request follows
 * another rule and writes its fields even when they are empty.
 */
#include "shared/net/repositories/connection_mapping.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pb = manager::v25::client;

// Returns a fresh message with non-default values throughout, so a field lost by the mapping
// cannot hide behind a default. It is built a second time for the round trip, which keeps the
// expected bytes independent of the message that was read.
pb::Connection_Stream fullMessage() {
    pb::Connection_Stream m;
    m.set_action(pb::Connection_Stream::ACTION_CONNECT);
    m.set_timestamp(1700000000);
    m.set_message_code(4012);
    m.mutable_traffic_stats()->set_traffic_used(987654321);
    auto* c = m.mutable_online_config();
    c->set_service_endpoint("203.0.113.7:51820");
    c->set_obfuscation(true);
    c->set_encryption("wireguard");
    c->set_tunnel_provider("wireguard");
    // Both repeated fields are deliberately out of sorted order, so that the comparison also
    // proves the order is kept.
    c->add_proxy_cidrs("192.168.1.0/24");
    c->add_proxy_cidrs("10.0.0.0/8");
    c->add_dns("2606:4700::1111");
    c->add_dns("1.1.1.1");
    c->mutable_wireguard()->set_service_public_key("3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=");
    c->mutable_wireguard()->set_service_virtual_ip("10.7.0.1");
    c->mutable_wireguard()->set_client_virtual_ip("10.7.3.2");
    c->set_probe_port(7001);
    c->set_service_node_id("节点-1");
    c->set_network_id("net-1");
    return m;
}

TEST(ConnectionMapping, ReadsEveryFieldOfAStreamMessageInOrder) {
    const ControlStreamMessage s = net::toControlStreamMessage(fullMessage());
    EXPECT_EQ(s.action, StreamAction::connect);
    EXPECT_EQ(s.timestamp, 1700000000);
    EXPECT_EQ(s.messageCode, 4012);
    // The optional must be asserted before it is dereferenced, since reading through an empty one
    // is undefined behaviour.
    ASSERT_TRUE(s.trafficStats);
    EXPECT_EQ(s.trafficStats->trafficUsed, 987654321);
    ASSERT_TRUE(s.onlineConfig);
    // This refers into s and copies nothing, so it is valid only as long as s is.
    const OnlineConfig& c = *s.onlineConfig;
    EXPECT_EQ(c.serviceEndpoint, QStringLiteral("203.0.113.7:51820"));
    EXPECT_TRUE(c.obfuscation);
    EXPECT_EQ(c.encryption, QStringLiteral("wireguard"));
    EXPECT_EQ(c.tunnelProvider, QStringLiteral("wireguard"));
    EXPECT_EQ(c.proxyCidrs, QStringList({QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.0/8")}));
    EXPECT_EQ(c.dns, QStringList({QStringLiteral("2606:4700::1111"), QStringLiteral("1.1.1.1")}));
    EXPECT_EQ(c.wireguard.servicePublicKey, QStringLiteral("3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08="));
    EXPECT_EQ(c.wireguard.serviceVirtualIp, QStringLiteral("10.7.0.1"));
    EXPECT_EQ(c.wireguard.clientVirtualIp, QStringLiteral("10.7.3.2"));
    EXPECT_EQ(c.probePort, 7001);
    EXPECT_EQ(c.serviceNodeId, QStringLiteral("节点-1"));
    EXPECT_EQ(c.networkId, QStringLiteral("net-1"));

    // The way back writes the same message.
    EXPECT_EQ(net::toMessage(s).SerializeAsString(), fullMessage().SerializeAsString());
}

// The configuration and the statistics are there exactly when the manager sent them, also when
// they carry nothing; scalars absent or explicitly default read the same.
TEST(ConnectionMapping, PresenceOfTheConfigurationAndTheStatistics) {
    const ControlStreamMessage bare = net::toControlStreamMessage(pb::Connection_Stream{});
    EXPECT_EQ(bare, ControlStreamMessage{});
    EXPECT_FALSE(bare.onlineConfig);
    EXPECT_FALSE(bare.trafficStats);
    // config() can be called without a check: with no configuration present it yields a default
    // one instead of failing.
    EXPECT_EQ(bare.config(), OnlineConfig{});

    pb::Connection_Stream empty;
    // These two calls create the nested messages without content. The zeros set below are likewise
    // present on the wire, though they equal the defaults.
    empty.mutable_online_config();
    empty.mutable_traffic_stats();
    empty.set_timestamp(0);
    empty.set_message_code(0);
    const ControlStreamMessage s = net::toControlStreamMessage(empty);
    ASSERT_TRUE(s.onlineConfig);
    EXPECT_EQ(*s.onlineConfig, OnlineConfig{});
    ASSERT_TRUE(s.trafficStats);
    EXPECT_EQ(s.trafficStats->trafficUsed, 0);
    EXPECT_EQ(s.timestamp, 0);

    const pb::Connection_Stream back = net::toMessage(s);
    // Presence of the nested parts survives the round trip.
    EXPECT_TRUE(back.has_online_config());
    EXPECT_TRUE(back.has_traffic_stats());
    EXPECT_FALSE(back.has_action());
    // The explicit zeros do not survive it: timestamp was set to 0 in the source message, reads as
    // 0, and is then left out because the value no longer tells whether it was sent.
    EXPECT_FALSE(back.has_timestamp());
    EXPECT_FALSE(back.has_message_code());
    EXPECT_FALSE(back.traffic_stats().has_traffic_used());
    const pb::Connection_Stream_OnlineConfig& c = back.online_config();
    EXPECT_FALSE(c.has_service_endpoint());
    EXPECT_FALSE(c.has_obfuscation());
    // WireGuard data is a plain member of OnlineConfig, not an optional one, so a part with only
    // defaults is written as absent.
    EXPECT_FALSE(c.has_wireguard());
    EXPECT_FALSE(c.has_probe_port());
    EXPECT_FALSE(c.has_network_id());
    EXPECT_EQ(c.dns_size(), 0);

    const pb::Connection_Stream none = net::toMessage(ControlStreamMessage{});
    EXPECT_FALSE(none.has_online_config());
    EXPECT_FALSE(none.has_traffic_stats());
}

// Field 1 (the action) as a varint on the wire.
std::string actionOnTheWire(int number) { return std::string{'\x08', static_cast<char>(number)}; }

// The cases are given as raw bytes so that a number outside the enum can be sent like any other.
// The tag 0x08 means field 1 as a varint, and one byte is enough for the number because the values
// used stay below 128: connect is 08 01.
TEST(ConnectionMapping, ActionsKnownAbsentAndUnknown) {
    const struct {
        const char* what;
        std::string wire;
        StreamAction action;
    } cases[] = {
        {"absent", std::string(), StreamAction::noAction},
        {"no action", actionOnTheWire(0), StreamAction::noAction},
        {"connect", actionOnTheWire(1), StreamAction::connect},
        {"disconnect", actionOnTheWire(2), StreamAction::disconnect},
        {"update stats", actionOnTheWire(3), StreamAction::updateStats},
        {"a number the client does not know", actionOnTheWire(9), StreamAction::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pb::Connection_Stream m;
        // An empty string is a valid encoding of a message with nothing set, so the absent case
        // parses too.
        ASSERT_TRUE(m.ParseFromString(c.wire));
        const ControlStreamMessage s = net::toControlStreamMessage(m);
        EXPECT_EQ(s.action, c.action);
        // Only a known action other than "no action" is written back.
        const pb::Connection_Stream back = net::toMessage(s);
        // For connect this is true and the bytes 08 01 must come back unchanged. For 9 it is
        // false: the number itself is not kept in the value, so there is nothing to write.
        const bool written = c.action != StreamAction::noAction && c.action != StreamAction::unknown;
        EXPECT_EQ(back.has_action(), written);
        if (written) {
            EXPECT_EQ(back.SerializeAsString(), c.wire);
        }
    }
    // The conversion is also called directly with a number far above the range and a negative one,
    // without a message around it.
    EXPECT_EQ(net::toStreamAction(42), StreamAction::unknown);
    EXPECT_EQ(net::toStreamAction(-1), StreamAction::unknown);
}

// The stream's request sends every field, also when empty, except an empty node id: the manager
// then picks the node.
TEST(ConnectionMapping, TheStreamRequest) {
    ControlStreamRequest r;
    r.accessToken = QStringLiteral("access-1");
    r.networkId = QStringLiteral("net-1");
    r.serviceNodeId = QStringLiteral("node-1");
    r.wireGuardPublicKey = QStringLiteral("hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");
    r.sshPublicKey = r.wireGuardPublicKey;
    const pb::Connection_CreateReq m = net::toMessage(r);
    EXPECT_EQ(m.access_token(), "access-1");
    EXPECT_EQ(m.network_id(), "net-1");
    EXPECT_EQ(m.service_node_id(), "node-1");
    EXPECT_EQ(m.wg_public_key(), "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");
    EXPECT_EQ(m.ssh_public_key(), m.wg_public_key());

    const pb::Connection_CreateReq empty = net::toMessage(ControlStreamRequest{});
    // The has_ calls matter here, because the getter returns an empty string both for a field sent
    // empty and for one not sent.
    EXPECT_TRUE(empty.has_access_token());
    EXPECT_TRUE(empty.has_network_id());
    EXPECT_FALSE(empty.has_service_node_id());
    EXPECT_TRUE(empty.has_wg_public_key());
    EXPECT_TRUE(empty.has_ssh_public_key());
}

}  // namespace
