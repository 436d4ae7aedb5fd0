#pragma once

#include "shared/models/network_node.h"
#include "shared/models/vpn_enums.h"

#include "kit/reactive.h"

#include <optional>

// The connection as shown: the display state and the network and node shown as connected.
// Owned by the connection controller, written by the platform tunnel service.
struct ConnectionDisplay {
    kit::Rx<VpnDisplayState> vpnDisplayState{VpnDisplayState::idle};
    kit::Rx<std::optional<NetworkInfo>> connectedNetwork;
    kit::Rx<std::optional<ServiceNodeInfo>> connectedNode;
    kit::Rx<bool> connectedAutoSelect{false};

    void clearConnected() {
        connectedNetwork.set(std::nullopt);
        connectedNode.set(std::nullopt);
        connectedAutoSelect.set(false);
    }
};
