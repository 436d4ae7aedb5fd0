/*
 * Builds a fixed set of networks once and answers two manager calls from it. The network list is a
 * ready reply; the node call looks its network id up in a map filled in the same loop, so both
 * answers agree on ids and node counts.
 */
#include "connection_flows.h"

#include "fake_manager.h"

#include "manager/v25/client.pb.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fake {

namespace pb = manager::v25::client;
using Reply = FakeManager::Reply;

void installConnectionFlows(FakeManager& m) {
    struct DemoNode {
        const char* id;
        const char* name;
    };
    struct DemoNetwork {
        const char* id;
        const char* name;
        bool obfuscation;
        std::vector<DemoNode> nodes;
    };
    const std::vector<DemoNetwork> demo = {
        {"net-office", "办公网络", false, {{"node-1", "上海 1"}, {"node-2", "Tokyo 2"}}},
        {"net-lab", "Lab", false, {{"node-3", "Frankfurt 1"}}},
        {"net-hidden", "Hidden", true, {{"node-4", "Hidden 1"}}},
        {"net-empty", "Empty", false, {}},
    };
    auto networks = std::make_shared<pb::Network::List>();
    // Shared because the handler below captures it and is called after this function has returned.
    auto nodesById = std::make_shared<std::map<std::string, std::shared_ptr<pb::ServiceNode::List>>>();
    for (const DemoNetwork& d : demo) {
        auto* n = networks->add_network();
        n->set_id(d.id);
        n->set_name(d.name);
        n->set_tunnel_type("wireguard");
        n->set_encryption("wireguard");
        n->set_obfuscation(d.obfuscation);
        // Taken from the table, so net-office reports 2 and net-empty 0.
        n->set_available_node_count(static_cast<int>(d.nodes.size()));
        n->add_proxy_cidrs("192.168.50.0/24");
        auto list = std::make_shared<pb::ServiceNode::List>();
        for (const DemoNode& dn : d.nodes) {
            auto* node = list->add_service_nodes();
            node->set_id(dn.id);
            node->set_name(dn.name);
            node->set_public_ip("203.0.113.10");
            node->set_probe_port(7000);
        }
        (*nodesById)[d.id] = list;
    }
    m.setReply("ClientListNetworks", Reply::ok(networks));
    m.setHandler("ClientListServiceNodes", [nodesById](const FakeManager::Call& call) {
        if (call.requests.empty()) return Reply::error(grpc::StatusCode::INTERNAL, "no request");
        // The reference cast throws std::bad_cast if the request is of another type.
        const auto& id = dynamic_cast<const pb::Network::Id&>(*call.requests.front()).id();
        const auto it = nodesById->find(id);
        // Networks without nodes are in the map too: net-empty gets an OK reply with an empty
        // list, and only an id outside the table lands here.
        if (it == nodesById->end())
            return Reply::envelope("shared.resource.not_found", "network does not exist", grpc::StatusCode::NOT_FOUND);
        return Reply::ok(it->second);
    });
}

}  // namespace fake
