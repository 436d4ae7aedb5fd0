#pragma once

#include "shared/base/base_controller.h"
#include "shared/models/network_node.h"

#include "kit/reactive.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class VirtualNetwork;
class VpnConnectionController;

// Options of the connection panel; none so far.
struct CommonConnectionConfig {};

// The connection panel's controller: the tap rule of the connect button, the user's network and
// node choices, the menus' open state with the ids pinned to their heads, and whether the
// connected card shows its details. The connection itself belongs to VpnConnectionController.
class CommonConnectionController : public doro::BaseController {
    Q_OBJECT
public:
    using Network = NetworkInfo;
    using Node = ServiceNodeInfo;

    CommonConnectionController(VpnConnectionController& vpn, VirtualNetwork& model, CommonConnectionConfig config = {});

    VpnConnectionController& vpnCtrl() const { return vpn_; }
    const CommonConnectionConfig& config() const { return config_; }

    // True only when a connect was asked for and accepted.
    QCoro::Task<bool> onVpnButtonTap();
    QCoro::Task<> onNetworkSelected(Network network);
    void onNodeSelected(const Node& node);
    void onNetworkMenuStateChanged(bool open);
    void onNodeMenuStateChanged(bool open);

    // True once the page preparation started by init() has finished (or failed).
    bool prepared() const { return prepared_; }

    kit::Rx<bool> networkMenuOpen{false};
    kit::Rx<bool> nodeMenuOpen{false};
    kit::Rx<bool> detailExpanded{false};
    // Written by the view while the respective menu is closed.
    std::optional<QString> pinnedNetworkId;
    std::optional<QString> pinnedNodeId;

protected:
    void init() override;
    void close() override {}

private:
    QCoro::Task<> prepareConnectionPageData();

    VpnConnectionController& vpn_;
    VirtualNetwork& model_;
    CommonConnectionConfig config_;
    bool prepared_ = false;
};
