#pragma once

#include "doro/common/utils/tray/tray_menu_item.h"
#include "shared/models/vpn_enums.h"

#include "kit/subscription.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppVersionService;
class NetworkNodeMemoryCache;
class TrafficStatsManager;
class VirtualNetwork;
class VirtualNetworkService;
class VpnConnectionController;

namespace doro {

class AppExit;
class ColorScheme;
class TrayController;
class TrayManagerUtil;
class TrayTunnelStop;
class TunnelRetryState;

// What the tray model works with. `controller`, `model` and `tray` are required; without
// `networks` no node list is fetched, without `language`, `traffic` or `scheme` that watch or
// the dark icons are left out. `assetsDir` is where the icon files are found.
struct TrayMenuPorts {
    VpnConnectionController* controller = nullptr;
    VirtualNetwork* model = nullptr;
    VirtualNetworkService* networks = nullptr;
    NetworkNodeMemoryCache* cache = nullptr;
    TrayController* tray = nullptr;
    AppVersionService* language = nullptr;
    TrafficStatsManager* traffic = nullptr;
    const ColorScheme* scheme = nullptr;
    // None: never retrying.
    const TunnelRetryState* retry = nullptr;
    TrayTunnelStop* tunnel = nullptr;
    AppExit* exit = nullptr;
    QString assetsDir;
};

// The tray menu model: snapshots of the connection controller's lists and selection, the menu
// built from them, the icon for the connection state, the watches that send both again, and the
// exit from the tray. Menu and icon go to the native tray through the glue.
class TrayMenuManager {
public:
    using Network = TrayMenuItem::Network;
    using Node = TrayMenuItem::Node;

    explicit TrayMenuManager(TrayMenuPorts ports);
    ~TrayMenuManager();

    // Set once, before init().
    void setGlue(TrayManagerUtil* glue);
    // Takes the snapshot, starts loading the node menus and installs the watches. Once.
    void init();

    // None while signed out.
    std::optional<QList<TrayMenuItem>> buildMenu() const;
    // Skipped unless forced while the glue runs a switch.
    QCoro::Task<> refreshMenu(bool force = false);
    // Sends the menu when a watched value changed while the native menu was closed.
    QCoro::Task<> refreshIfStale();
    QCoro::Task<> updateIcon(std::optional<VpnDisplayState> state = std::nullopt);
    // The icon's asset path for `state` and the sign-in status.
    QString getCurrentTrayIconPath(VpnDisplayState state) const;
    // Freezes the ids moved to the front of the two submenus.
    void captureListOrdering();
    // Disconnects (else stops the tunnel) and ends the program with code 0.
    QCoro::Task<> handleExitApp();
    QCoro::Task<> loadNetworkNodeMenuItems();

    const std::optional<Network>& selectedNetworkSnapshot() const { return selectedNetwork_; }
    const Node& selectedNodeSnapshot() const { return selectedNode_; }
    int nodeMenuLoadGeneration() const { return nodeMenuLoadGeneration_; }

    // "<path without .ext>_dark.<ext>", or none when the last "." is not in the file name.
    static std::optional<QString> darkVariant(const QString& path);

private:
    void syncMenuStateSnapshot();
    bool isLocked() const;
    bool isConnectedLike() const;
    bool isRetrying() const;
    TrayMenuItem networkChooser(bool locked) const;
    TrayMenuItem nodeChooser(bool locked) const;
    void refreshLater();
    void watch();

    TrayMenuPorts ports_;
    TrayManagerUtil* glue_ = nullptr;
    bool initialized_ = false;
    std::optional<Network> selectedNetwork_;
    Node selectedNode_;
    QList<Network> networks_;
    QList<Node> nodes_;
    QHash<QString, QList<Node>> nodeMenus_;
    int nodeMenuLoadGeneration_ = 0;
    std::optional<QString> orderingNetworkId_;
    std::optional<QString> orderingNodeId_;
    QString lastLoggedIconPath_;
    bool refreshQueued_ = false;
    // A watched value changed while the native menu was closed and no menu has been sent since.
    bool menuStale_ = false;
    kit::Subscriptions watches_;
    std::shared_ptr<const int> alive_ = std::make_shared<int>(0);
};

}  // namespace doro
