/*
 * Converts control-stream messages in both directions and builds the request that opens the
 * stream. Reading goes from toControlStreamMessage to actionOf for the action and to
 * toOnlineConfig for the nested configuration; writing mirrors this with the toMessage overloads.
 * Presence of the online configuration and traffic statistics is carried over as optionals, while
 * plain numbers left at 0 are not written.
 */
#include "shared/net/repositories/connection_mapping.h"

#include "shared/net/repositories/proto_text.h"

#include <google/protobuf/unknown_field_set.h>

namespace net {
namespace {

namespace pb = manager::v25::client;

// The enum is closed: a number outside it is kept among the unknown fields, the field left unset.
StreamAction actionOf(const pb::Connection_Stream& m) {
    if (m.has_action()) return toStreamAction(m.action());
    // An unset action has two causes, told apart here: if the unknown fields hold an entry with
    // the action's field number, the sender used a number this enum lacks, giving unknown;
    // otherwise nothing was sent, giving noAction.
    const auto& unknown = m.GetReflection()->GetUnknownFields(m);
    for (int i = 0; i < unknown.field_count(); ++i)
        if (unknown.field(i).number() == pb::Connection_Stream::kActionFieldNumber) return StreamAction::unknown;
    return StreamAction::noAction;
}

}  // namespace

StreamAction toStreamAction(int number) {
    switch (number) {
        case pb::Connection_Stream::ACTION_NO_ACTION:
            return StreamAction::noAction;
        case pb::Connection_Stream::ACTION_CONNECT:
            return StreamAction::connect;
        case pb::Connection_Stream::ACTION_DISCONNECT:
            return StreamAction::disconnect;
        case pb::Connection_Stream::ACTION_UPDATE_STATS:
            return StreamAction::updateStats;
        default:
            return StreamAction::unknown;
    }
}

OnlineConfig toOnlineConfig(const pb::Connection_Stream_OnlineConfig& m) {
    OnlineConfig c;
    c.serviceEndpoint = fromProto(m.service_endpoint());
    c.obfuscation = m.obfuscation();
    c.encryption = fromProto(m.encryption());
    c.tunnelProvider = fromProto(m.tunnel_provider());
    c.proxyCidrs = fromProto(m.proxy_cidrs());
    c.dns = fromProto(m.dns());
    // An absent wireguard submessage reads as its default instance, so it cannot be told from one
    // sent empty.
    c.wireguard.servicePublicKey = fromProto(m.wireguard().service_public_key());
    c.wireguard.serviceVirtualIp = fromProto(m.wireguard().service_virtual_ip());
    c.wireguard.clientVirtualIp = fromProto(m.wireguard().client_virtual_ip());
    c.probePort = m.probe_port();
    c.serviceNodeId = fromProto(m.service_node_id());
    c.networkId = fromProto(m.network_id());
    return c;
}

ControlStreamMessage toControlStreamMessage(const pb::Connection_Stream& m) {
    ControlStreamMessage s;
    s.action = actionOf(m);
    // Read without a presence check, like messageCode below: a missing field gives the default.
    s.timestamp = m.timestamp();
    if (m.has_online_config()) s.onlineConfig = toOnlineConfig(m.online_config());
    if (m.has_traffic_stats()) s.trafficStats = StreamTrafficStatistics{m.traffic_stats().traffic_used()};
    s.messageCode = m.message_code();
    return s;
}

pb::Connection_Stream_OnlineConfig toMessage(const OnlineConfig& c) {
    pb::Connection_Stream_OnlineConfig m;
    setTextIfAny(c.serviceEndpoint, [&](std::string v) { m.set_service_endpoint(std::move(v)); });
    if (c.obfuscation) m.set_obfuscation(true);
    setTextIfAny(c.encryption, [&](std::string v) { m.set_encryption(std::move(v)); });
    setTextIfAny(c.tunnelProvider, [&](std::string v) { m.set_tunnel_provider(std::move(v)); });
    for (const QString& cidr : c.proxyCidrs) m.add_proxy_cidrs(cidr.toStdString());
    for (const QString& dns : c.dns) m.add_dns(dns.toStdString());
    // mutable_wireguard() creates the submessage, so it is called only if some WireGuard value
    // differs from the default; otherwise has_wireguard() stays false.
    if (c.wireguard != OnlineWireGuardConfig{}) {
        auto* wg = m.mutable_wireguard();
        setTextIfAny(c.wireguard.servicePublicKey, [&](std::string v) { wg->set_service_public_key(std::move(v)); });
        setTextIfAny(c.wireguard.serviceVirtualIp, [&](std::string v) { wg->set_service_virtual_ip(std::move(v)); });
        setTextIfAny(c.wireguard.clientVirtualIp, [&](std::string v) { wg->set_client_virtual_ip(std::move(v)); });
    }
    if (c.probePort != 0) m.set_probe_port(c.probePort);
    setTextIfAny(c.serviceNodeId, [&](std::string v) { m.set_service_node_id(std::move(v)); });
    setTextIfAny(c.networkId, [&](std::string v) { m.set_network_id(std::move(v)); });
    return m;
}

pb::Connection_Stream toMessage(const ControlStreamMessage& s) {
    pb::Connection_Stream m;
    // Neither value is written, so unknown does not survive a round trip: it reads back as
    // noAction. The others are cast by number and need StreamAction to match the protobuf enum.
    if (s.action != StreamAction::noAction && s.action != StreamAction::unknown)
        m.set_action(static_cast<pb::Connection_Stream_Action>(s.action));
    if (s.timestamp != 0) m.set_timestamp(s.timestamp);
    if (s.onlineConfig) *m.mutable_online_config() = toMessage(*s.onlineConfig);
    // The submessage is created even when trafficUsed is 0, because its presence carries meaning:
    // it reads back as statistics of 0, not as no statistics.
    if (s.trafficStats) {
        auto* stats = m.mutable_traffic_stats();
        if (s.trafficStats->trafficUsed != 0) stats->set_traffic_used(s.trafficStats->trafficUsed);
    }
    if (s.messageCode != 0) m.set_message_code(s.messageCode);
    return m;
}

// The tokens and keys are set even when empty, as is the network id, so their fields are present
// in the request; only the service node id goes through setTextIfAny.
pb::Connection_CreateReq toMessage(const ControlStreamRequest& r) {
    pb::Connection_CreateReq m;
    m.set_access_token(r.accessToken.toStdString());
    m.set_network_id(r.networkId.toStdString());
    setTextIfAny(r.serviceNodeId, [&](std::string v) { m.set_service_node_id(std::move(v)); });
    m.set_wg_public_key(r.wireGuardPublicKey.toStdString());
    m.set_ssh_public_key(r.sshPublicKey.toStdString());
    return m;
}

}  // namespace net
