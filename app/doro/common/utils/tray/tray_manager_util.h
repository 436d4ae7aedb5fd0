#pragma once

#include "doro/common/utils/tray/tray_menu_item.h"
#include "menudock/tray_manager.h"
#include "shared/models/vpn_enums.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kit {
class Clock;
}

class ConnectionToasts;
class TrafficStatsManager;
class VpnConnectionController;

namespace doro {

class TrayConfirm;
class TrayController;
class TrayMenuManager;
class TrayMenuClickHandler;
class TrayWindow;

// What the tray glue works with; `channel`, `controller`, `model` and `tray` are required.
// Without `confirm` a network change while connected is never confirmed.
struct TrayGluePorts {
    menudock::TrayManager* channel = nullptr;
    VpnConnectionController* controller = nullptr;
    TrayMenuManager* model = nullptr;
    TrayController* tray = nullptr;
    TrayConfirm* confirm = nullptr;
    TrayWindow* window = nullptr;
    ConnectionToasts* toasts = nullptr;
    TrafficStatsManager* traffic = nullptr;
    // Times the clicks for the repeat guard; required.
    const kit::Clock* clock = nullptr;
};

// Between the tray model and the tray channel: converts the model's items into the native menu
// with the status header in front, sends icon and tool-tip, opens the menu on icon clicks,
// filters and forwards clicks, and runs the network or node switch started from the tray. While
// the native menu is closed the model's watches send no menu; it is sent when the menu opens.
class TrayManagerUtil {
public:
    using Network = TrayMenuItem::Network;
    using Node = TrayMenuItem::Node;

    static constexpr qint64 kRepeatMs = 300;
    static constexpr qint64 kCooldownPollMs = 100;

    explicit TrayManagerUtil(TrayGluePorts ports);
    ~TrayManagerUtil();

    QCoro::Task<> init(QString iconPath, std::optional<QList<TrayMenuItem>> items);
    void setOnMenuItemClick(TrayMenuClickHandler* handler) { onMenuItemClick_ = handler; }
    TrayMenuClickHandler* onMenuItemClick() const { return onMenuItemClick_; }
    QCoro::Task<> updateIcon(QString path);
    QCoro::Task<> updateMenu(std::optional<QList<TrayMenuItem>> items);
    QCoro::Task<> popUpContextMenu();
    QCoro::Task<> refreshMenuAfterAction();
    QCoro::Task<> showTemporaryStatusHeaderState(VpnDisplayState state);
    void clearTemporaryStatusHeaderState() { statusHeaderStateOverride_.reset(); }

    QString displayNetworkName() const;
    QString displayNodeName() const;
    bool switchInProgress() const { return switchInProgress_; }
    // Whether the native menu is open: from the menu's own reports, and from a pop-up until the
    // first of them.
    bool menuShown() const { return menuShown_; }
    std::optional<QString> networkNodeSwitchTargetNetworkId() const;
    std::optional<QString> networkNodeSwitchTargetNodeId() const;
    const std::shared_ptr<menudock::Menu>& menu() const { return menu_; }

    static bool isNetworkNodeSelectionLocked(bool userActionInFlight, bool cooldownActive, VpnDisplayState state,
                                             bool switchInProgress);
    static bool usesStreamOnlyNodeSwitch(bool isNetworkItem, VpnDisplayState state);
    static bool isConnectedLike(VpnDisplayState state);

    // The click filter; a key that passes goes to the home page's handler.
    void forwardMenuClick(const QString& key);
    // The switch started by a network or node item; exposed for the click callback.
    QCoro::Task<> selectNetworkNode(Network network, Node node, bool isNetworkItem);

private:
    class Listener;
    struct Target {
        Network network;
        Node node;
    };

    std::shared_ptr<menudock::Menu> convertToMenu(const QList<TrayMenuItem>& items, bool includeStatusHeader);
    QList<std::shared_ptr<menudock::MenuItem>> buildStatusItems() const;
    // The status header's title.
    QString statusTitle() const;
    // The icon's hover text, which screen readers read as the icon's description: the product and
    // the connection's state, or the product alone while nobody is signed in.
    QString toolTipText() const;
    void handleCheckboxMenuItemClick(const menudock::MenuItem& item);
    VpnDisplayState statusHeaderDisplayState() const;
    bool isSelectionLockedNow() const;
    QCoro::Task<> endTransaction();
    QCoro::Task<> setTrayIcon(QString path);

    TrayGluePorts ports_;
    std::unique_ptr<Listener> listener_;
    qint64 lastClickTimeMs_ = 0;
    QString lastClickKey_;
    std::optional<VpnDisplayState> statusHeaderStateOverride_;
    bool switchInProgress_ = false;
    bool menuShown_ = false;
    std::optional<Target> switchTarget_;
    int switchGeneration_ = 0;
    bool confirmDialogOpen_ = false;
    QHash<QString, Target> targetsByKey_;
    std::shared_ptr<menudock::Menu> menu_;
    std::optional<QString> lastIconPath_;
    TrayMenuClickHandler* onMenuItemClick_ = nullptr;
    std::shared_ptr<const int> alive_ = std::make_shared<int>(0);
};

}  // namespace doro
