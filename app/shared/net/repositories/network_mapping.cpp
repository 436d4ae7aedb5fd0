/*
 * Copies network and service node messages field by field into the app's structs, and single ones
 * back again. The list functions run the single conversion on each element, so a new field needs
 * adding only there, and in toMessage for the way back. Both directions agree on defaults: what
 * toMessage leaves out reads back as the same empty, zero or false value.
 */
#include "shared/net/repositories/network_mapping.h"

#include "shared/net/repositories/proto_text.h"

namespace net {

NetworkInfo toNetworkInfo(const manager::v25::client::Network_Info& m) {
    NetworkInfo n;
    n.id = fromProto(m.id());
    n.name = fromProto(m.name());
    n.encryption = fromProto(m.encryption());
    n.tunnelType = fromProto(m.tunnel_type());
    n.obfuscation = m.obfuscation();
    // The repeated field picks the list overload of fromProto, which keeps the order.
    n.proxyCidrs = fromProto(m.proxy_cidrs());
    n.availableNodeCount = m.available_node_count();
    n.countTraffic = m.count_traffic();
    return n;
}

QList<NetworkInfo> toNetworkInfos(const manager::v25::client::Network_List& m) {
    QList<NetworkInfo> out;
    out.reserve(m.network_size());
    for (const auto& n : m.network()) out.append(toNetworkInfo(n));
    return out;
}

ServiceNodeInfo toServiceNodeInfo(const manager::v25::client::ServiceNode_Info& m) {
    ServiceNodeInfo n;
    n.id = fromProto(m.id());
    n.name = fromProto(m.name());
    n.publicIp = fromProto(m.public_ip());
    n.probePort = m.probe_port();
    return n;
}

QList<ServiceNodeInfo> toServiceNodeInfos(const manager::v25::client::ServiceNode_List& m) {
    QList<ServiceNodeInfo> out;
    out.reserve(m.service_nodes_size());
    for (const auto& n : m.service_nodes()) out.append(toServiceNodeInfo(n));
    return out;
}

manager::v25::client::Network_Info toMessage(const NetworkInfo& n) {
    manager::v25::client::Network_Info m;
    // The lambda captures m by reference, which holds because setTextIfAny calls it before
    // returning. A null and an empty QString both leave the field unset.
    setTextIfAny(n.id, [&](std::string v) { m.set_id(std::move(v)); });
    setTextIfAny(n.name, [&](std::string v) { m.set_name(std::move(v)); });
    setTextIfAny(n.encryption, [&](std::string v) { m.set_encryption(std::move(v)); });
    setTextIfAny(n.tunnelType, [&](std::string v) { m.set_tunnel_type(std::move(v)); });
    if (n.obfuscation) m.set_obfuscation(true);
    // Entries are added without the empty test, so the list keeps its length and order.
    for (const QString& cidr : n.proxyCidrs) m.add_proxy_cidrs(cidr.toStdString());
    // A count of 0 is skipped and reads back as 0; a count of 3 is set and reads back as 3.
    if (n.availableNodeCount != 0) m.set_available_node_count(n.availableNodeCount);
    if (n.countTraffic) m.set_count_traffic(true);
    return m;
}

manager::v25::client::ServiceNode_Info toMessage(const ServiceNodeInfo& n) {
    manager::v25::client::ServiceNode_Info m;
    setTextIfAny(n.id, [&](std::string v) { m.set_id(std::move(v)); });
    setTextIfAny(n.name, [&](std::string v) { m.set_name(std::move(v)); });
    setTextIfAny(n.publicIp, [&](std::string v) { m.set_public_ip(std::move(v)); });
    if (n.probePort != 0) m.set_probe_port(n.probePort);
    return m;
}

}  // namespace net
