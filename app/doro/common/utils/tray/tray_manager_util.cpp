/*
 * Joins the tray channel to the connection controller and the menu model: it turns the model's
 * items into a native menu with a status header, filters the clicks that come back and carries out
 * network and node switches. A switch is a transaction: its flag and target are set before the
 * first wait, drive the title, names and locks meanwhile, and are cleared by endTransaction(). The
 * coroutines here can outlive the object, so they hold a weak reference to alive_ and test it
 * after a wait before touching members again. init() comes first, as it is what registers the
 * listener for clicks.
 */
#include "doro/common/utils/tray/tray_manager_util.h"

#include "doro/common/utils/tray/tray_controller.h"
#include "doro/common/utils/tray/tray_menu_manager.h"
#include "doro/common/utils/tray/tray_ports.h"
#include "doro/pages/home_services.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/modules/connection/vpn_service.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <exception>
#include <stdexcept>

namespace doro {

namespace {
const QString kTrayManagerUtilTag = QStringLiteral("TrayManagerUtil");
// A node with this id stands for automatic selection; the switch call and the displayed node name
// both test for it.
const QString kAuto = QString::fromLatin1(VpnConnectionController::kAutoId);

QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// An exception_ptr can be read only by throwing it again; whatever does not derive from
// std::exception ends up as "unknown error".
QString errorText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {}
    return QStringLiteral("unknown error");
}

std::shared_ptr<menudock::MenuItem> newItem(QString type) {
    auto item = std::make_shared<menudock::MenuItem>();
    item->type = std::move(type);
    return item;
}
}  // namespace

// The app's tray listener: icon clicks open the menu (or bring the window up while signed out),
// item clicks go through the click filter, a closed submenu re-freezes the list order.
class TrayManagerUtil::Listener final : public menudock::TrayListener {
public:
    explicit Listener(TrayManagerUtil& glue) : glue_(glue) {}

    void onTrayIconMouseDown() override {
        if (glue_.ports_.tray->isLoggedIn()) {
            kit::spawn(glue_.popUpContextMenu(), QStringLiteral("TrayManagerUtil.popUp"));
        } else if (glue_.ports_.window) {
            kit::spawn(glue_.ports_.window->showAndActivateWindow(), QStringLiteral("TrayManagerUtil.showWindow"));
        }
    }
    void onTrayIconRightMouseDown() override {
        // Signed out, a right click does nothing, whereas the main button brings up the window.
        if (glue_.ports_.tray->isLoggedIn())
            kit::spawn(glue_.popUpContextMenu(), QStringLiteral("TrayManagerUtil.popUp"));
    }
    void onTrayMenuItemClick(menudock::MenuItem& item) override {
        // Items without a key, such as the separators, stop here and never reach the click filter.
        const QString key = item.key.value_or(QString());
        if (!key.isEmpty()) glue_.forwardMenuClick(key);
    }
    void onTrayMenuVisibilityChanged(bool visible) override {
        glue_.menuShown_ = visible;
        if (visible) kit::spawn(glue_.ports_.model->refreshIfStale(), QStringLiteral("TrayManagerUtil.menuOpened"));
    }
    void onTraySubmenuDidClose() override {
        glue_.ports_.model->captureListOrdering();
        kit::spawn(glue_.ports_.model->refreshMenu(true), QStringLiteral("TrayManagerUtil.submenuClosed"));
    }

private:
    TrayManagerUtil& glue_;
};

// These four ports are used further down without a test, so a null one is refused here. The
// window, confirm, toasts and traffic ports may be null and are tested where they are used.
TrayManagerUtil::TrayManagerUtil(TrayGluePorts ports) : ports_(ports) {
    if (!ports_.channel || !ports_.controller || !ports_.model || !ports_.tray)
        throw std::invalid_argument("TrayManagerUtil: channel, controller, model and tray are required");
    listener_ = std::make_unique<Listener>(*this);
}

// The channel was given a bare pointer to the listener, which in turn refers to this object, so it
// must be taken back before listener_ is destroyed. The channel therefore has to outlive this
// object.
TrayManagerUtil::~TrayManagerUtil() { ports_.channel->removeListener(listener_.get()); }

QCoro::Task<> TrayManagerUtil::init(QString iconPath, std::optional<QList<TrayMenuItem>> items) {
    // Taken before the first wait: once it has expired, the object is gone and the coroutine must
    // return without reading a member.
    std::weak_ptr<const int> alive = alive_;
    // A refused icon leaves the tray without a picture, not without its tool tip, menu and clicks;
    // the next update sends it again.
    try {
        auto icon = setTrayIcon(std::move(iconPath));
        co_await std::move(icon);
    } catch (const std::exception& e) {
        if (alive.expired()) co_return;
        kit::log(kit::LogLevel::Warning, kTrayManagerUtilTag,
                 QStringLiteral("tray icon refused: ") + QString::fromUtf8(e.what()));
    }
    if (alive.expired()) co_return;
    auto tip = ports_.channel->setToolTip(toolTipText());
    co_await std::move(tip);
    if (alive.expired()) co_return;
    auto menu = updateMenu(std::move(items));
    co_await std::move(menu);
    if (alive.expired()) co_return;
    // The listener goes in last, so a click cannot reach this object before the tool tip and the
    // menu have been sent.
    ports_.channel->addListener(listener_.get());
}

QCoro::Task<> TrayManagerUtil::setTrayIcon(QString path) {
    // The path of the last accepted icon is not sent twice, so callers may repeat the same path at
    // no cost.
    if (lastIconPath_ && *lastIconPath_ == path) co_return;
    std::weak_ptr<const int> alive = alive_;
    // Only an icon the tray took counts as sent: a refused path is tried again.
    auto t = ports_.channel->setIcon(path);
    co_await std::move(t);
    if (!alive.expired()) lastIconPath_ = path;
}

QCoro::Task<> TrayManagerUtil::updateIcon(QString path) {
    std::weak_ptr<const int> alive = alive_;
    auto icon = setTrayIcon(std::move(path));
    co_await std::move(icon);
    if (alive.expired()) co_return;
    // The tool tip is sent even if the icon path was unchanged, because the status text in it can
    // differ while the picture stays the same. A refused icon throws out of the wait above and
    // skips this step; init() catches that case itself.
    auto tip = ports_.channel->setToolTip(toolTipText());
    co_await std::move(tip);
}

QCoro::Task<> TrayManagerUtil::updateMenu(std::optional<QList<TrayMenuItem>> items) {
    // No list and an empty list are treated alike: both go on to send an empty menu, without a
    // status header.
    if (items && !items->isEmpty()) {
        // convertToMenu() only adds to this map, so the old entries must go first; otherwise a key
        // that has left the list would still lead to its former network and node.
        targetsByKey_.clear();
        menu_ = convertToMenu(*items, true);
        auto t = ports_.channel->setContextMenu(menu_);
        co_await std::move(t);
        co_return;
    }
    menu_.reset();
    auto t = ports_.channel->setContextMenu(std::make_shared<menudock::Menu>());
    co_await std::move(t);
}

QCoro::Task<> TrayManagerUtil::popUpContextMenu() {
    std::weak_ptr<const int> alive = alive_;
    // Open from here on, so that the menu's values follow it from its first frame; the menu's own
    // report of its closing ends that.
    menuShown_ = true;
    // The order is captured before the refresh starts, and the refresh is awaited before the
    // pop-up, so the menu opens with values brought up to date for this opening.
    ports_.model->captureListOrdering();
    std::exception_ptr failure;
    try {
        auto refresh = ports_.model->refreshMenu(true);
        co_await std::move(refresh);
        if (alive.expired()) co_return;
        auto popUp = ports_.channel->popUpContextMenu();
        co_await std::move(popUp);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) {
        // The menu did not open properly, so its own report of closing cannot be counted on to
        // reset the flag.
        menuShown_ = false;
        std::rethrow_exception(failure);
    }
    // Started without waiting and only after the pop-up call, so that fetching networks and nodes
    // does not hold up the opening of the menu.
    kit::spawn(ports_.controller->refreshNetworkAndNodeIfStale(QStringLiteral("tray_menu_opened")),
               QStringLiteral("TrayManagerUtil.refreshIfStale"));
}

QCoro::Task<> TrayManagerUtil::refreshMenuAfterAction() {
    auto t = ports_.model->refreshMenu(true);
    co_await std::move(t);
}

// The override replaces the controller's state in the title, the header, the header's click test
// and the displayed names. The selection lock still goes by the controller's own state.
QCoro::Task<> TrayManagerUtil::showTemporaryStatusHeaderState(VpnDisplayState state) {
    statusHeaderStateOverride_ = state;
    auto t = ports_.model->refreshMenu();
    co_await std::move(t);
}

// Has a value only during a switch made on a live connection: the target is set together with
// switchInProgress_ and dropped in endTransaction().
std::optional<QString> TrayManagerUtil::networkNodeSwitchTargetNetworkId() const {
    if (!switchTarget_) return std::nullopt;
    return switchTarget_->network.id;
}

std::optional<QString> TrayManagerUtil::networkNodeSwitchTargetNodeId() const {
    if (!switchTarget_) return std::nullopt;
    return switchTarget_->node.id;
}

// These three states count as a live connection. In them a network change asks for confirmation
// and reconnects, a node change goes through the VPN service, and the cooldown locks the
// selection.
bool TrayManagerUtil::isConnectedLike(VpnDisplayState s) {
    return s == VpnDisplayState::connected || s == VpnDisplayState::reconnecting || s == VpnDisplayState::unhealthy;
}

// The cooldown locks only a live connection: connected with a cooldown running is locked, while
// disconnected with the same cooldown is not, so the user can still choose what to connect to
// next. Connecting, disconnecting, a running user action or a switch lock in either case.
bool TrayManagerUtil::isNetworkNodeSelectionLocked(bool userActionInFlight, bool cooldownActive, VpnDisplayState state,
                                                   bool switchInProgress) {
    return switchInProgress || userActionInFlight || (isConnectedLike(state) && cooldownActive) ||
           state == VpnDisplayState::connecting || state == VpnDisplayState::disconnecting;
}

// A node item clicked while connected switches within the running connection. A network item in
// that state needs a disconnect and a new connect, and a node item clicked while disconnected
// merely changes the selection.
bool TrayManagerUtil::usesStreamOnlyNodeSwitch(bool isNetworkItem, VpnDisplayState state) {
    return isConnectedLike(state) && !isNetworkItem;
}

VpnDisplayState TrayManagerUtil::statusHeaderDisplayState() const {
    return statusHeaderStateOverride_.value_or(ports_.controller->vpnDisplayState()());
}

bool TrayManagerUtil::isSelectionLockedNow() const {
    // While the question is on screen, every other selection is refused, so a second click can
    // neither open another dialog nor start a switch behind it.
    if (confirmDialogOpen_) return true;
    VpnConnectionController& c = *ports_.controller;
    return isNetworkNodeSelectionLocked(c.isConnectRequestInProgress(), c.isConnectCooldownActive(),
                                        c.vpnDisplayState()(), switchInProgress_);
}

// Calls itself for submenus, passing false so that the status header appears only at the top
// level. The kinds are tested in order: separator, submenu, checkbox, plain item. An item with a
// value but no children still becomes a submenu, an empty one, so that its value is shown.
std::shared_ptr<menudock::Menu> TrayManagerUtil::convertToMenu(const QList<TrayMenuItem>& items,
                                                               bool includeStatusHeader) {
    auto menu = std::make_shared<menudock::Menu>();
    if (includeStatusHeader) {
        menu->items << buildStatusItems();
        auto separator = newItem(QStringLiteral("separator"));
        separator->id = menudock::MenuItem::generateMenuItemId();
        separator->disabled = true;
        menu->items << separator;
    }
    for (const TrayMenuItem& model : items) {
        // Only items with both a network and a node become switch targets; the click handler looks
        // them up by key, which must therefore be unique within the whole menu.
        if (model.network && model.node) targetsByKey_.insert(model.key, Target{*model.network, *model.node});
        std::shared_ptr<menudock::MenuItem> item;
        if (model.isSeparator) {
            item = newItem(QStringLiteral("separator"));
            item->disabled = true;
        } else if (!model.children.isEmpty() || !model.value.isEmpty()) {
            // The submenu's items take their ids first.
            std::shared_ptr<menudock::Menu> submenu = convertToMenu(model.children, false);
            item = newItem(QStringLiteral("valueSubmenu"));
            item->key = model.key;
            // The native item has one label, so several fields travel in it, joined by the
            // separator: label and value here, and label, latency and tone for the persistent
            // checkboxes below.
            item->label = model.label + menudock::kLabelSeparator + model.value;
            item->disabled = !model.enabled;
            item->submenu = submenu;
        } else if (model.isCheckbox) {
            // The key's prefix alone decides this: "network_" and "node_" give the persistent
            // type, any other checkbox the ordinary one. Renaming these prefixes would also change
            // how the click handler tells networks from nodes.
            const bool persistent =
                model.key.startsWith(QStringLiteral("network_")) || model.key.startsWith(QStringLiteral("node_"));
            item = newItem(persistent ? QStringLiteral("persistentCheckbox") : QStringLiteral("checkbox"));
            item->key = model.key;
            item->label = model.label;
            if (persistent) {
                if (!model.latencyText.isEmpty())
                    item->label = model.label + menudock::kLabelSeparator + model.latencyText +
                                  menudock::kLabelSeparator + model.latencyTone;
                // The tool tip serves as a marker for the native side here, not as text for the
                // user; it is empty if the item does not ask for the menu to close.
                item->toolTip = model.closeMenuOnClick ? QStringLiteral("trayCloseMenuOnClick") : QString();
            }
            item->checked = model.checked;
            item->disabled = !model.enabled;
            item->onClick = [this](menudock::MenuItem& clicked) { handleCheckboxMenuItemClick(clicked); };
        } else {
            item = newItem(QStringLiteral("normal"));
            item->key = model.key;
            item->label = model.label;
            item->disabled = !model.enabled;
        }
        item->id = menudock::MenuItem::generateMenuItemId();
        menu->items << item;
    }
    return menu;
}

QString TrayManagerUtil::statusTitle() const {
    const VpnDisplayState s = statusHeaderDisplayState();
    const bool switching = switchInProgress_ && switchTarget_.has_value();
    QString title;
    // A network switch passes through disconnecting and connecting; one fixed title covers these
    // steps until the transaction ends.
    if (switching) {
        title = kit::tr(QStringLiteral("traySwitchingNetworkNode"));
    } else {
        switch (s) {
            case VpnDisplayState::connecting:
                title = kit::tr(QStringLiteral("trayConnectingToNetwork"));
                break;
            case VpnDisplayState::connected:
                title = kit::tr(QStringLiteral("trayConnected"));
                break;
            case VpnDisplayState::disconnecting:
                title = kit::tr(QStringLiteral("trayDisconnectingFromNetwork"));
                break;
            case VpnDisplayState::reconnecting:
                title = kit::tr(QStringLiteral("reconnecting"));
                break;
            case VpnDisplayState::unhealthy:
                title = kit::tr(QStringLiteral("connectionUnhealthy"));
                break;
            case VpnDisplayState::idle:
            case VpnDisplayState::disconnected:
                title = kit::tr(QStringLiteral("trayDisconnected"));
                break;
        }
    }
    return title;
}

QString TrayManagerUtil::toolTipText() const {
    if (!ports_.tray->isLoggedIn()) return QStringLiteral("DORO");
    return kit::trParams(QStringLiteral("trayToolTip"), {{QStringLiteral("status"), statusTitle()}});
}

QList<std::shared_ptr<menudock::MenuItem>> TrayManagerUtil::buildStatusItems() const {
    const VpnDisplayState s = statusHeaderDisplayState();
    VpnConnectionController& c = *ports_.controller;
    const bool switching = switchInProgress_ && switchTarget_.has_value();
    const QString title = statusTitle();
    const bool errorTone = !switching && (s == VpnDisplayState::reconnecting || s == VpnDisplayState::unhealthy);
    const bool busy = s == VpnDisplayState::connecting || s == VpnDisplayState::disconnecting;
    // Without a connection or a change under way, the switch shows only if there is something to
    // connect to: a selected network and at least one node in the list.
    const bool switchVisible =
        switching || busy || isConnectedLike(s) || (c.selectedNetwork().has_value() && !c.serviceNodes.isEmpty());
    // Connecting already counts as on and disconnecting as off, so the switch shows where the
    // change is heading. During a network or node switch it stays on, even while the connection is
    // briefly down.
    const bool switchOn = switching || !(s == VpnDisplayState::idle || s == VpnDisplayState::disconnected ||
                                         s == VpnDisplayState::disconnecting);
    const bool switchEnabled =
        switchVisible && !busy && !switchInProgress_ && !c.isConnectRequestInProgress() && !c.isConnectCooldownActive();
    QString metrics;
    if ((switching || isConnectedLike(s)) && ports_.traffic) {
        const TrafficStatsManager& t = *ports_.traffic;
        metrics = QStringLiteral("↓ ") + t.recvTotalText() + QLatin1Char(' ') + t.recvUnitText() +
                  QStringLiteral("   ↑ ") + t.sentTotalText() + QLatin1Char(' ') + t.sentUnitText();
    }
    QString latency;
    if (!switching && s == VpnDisplayState::connected) {
        const int ms = c.udpProbeLatencyMs();
        // A latency of 0 or less means that there is no measurement: 42 gives "42 ms", 0 gives "--
        // ms".
        latency = (ms > 0 ? QString::number(ms) : QStringLiteral("--")) + QStringLiteral(" ms");
    }

    QList<std::shared_ptr<menudock::MenuItem>> out;
    auto header = newItem(QStringLiteral("statusHeader"));
    header->id = menudock::MenuItem::generateMenuItemId();
    header->key = QStringLiteral("system_proxy");
    header->label = title;
    // The switch's state is packed into the tool tip as visible, on, enabled and tone. Connecting
    // gives "traySwitch:true:true:false:normal"; reconnecting with no request or cooldown gives
    // "traySwitch:true:true:true:error". The order of the fields is part of the format.
    header->toolTip = QStringLiteral("traySwitch:") + flag(switchVisible) + QLatin1Char(':') + flag(switchOn) +
                      QLatin1Char(':') + flag(switchEnabled) + QLatin1Char(':') +
                      (errorTone ? QStringLiteral("error") : QStringLiteral("normal"));
    header->disabled = true;
    out << header;
    // The latency shares the line of the traffic figures, so without a traffic manager neither is
    // shown.
    if (!metrics.isEmpty()) {
        auto line = newItem(QStringLiteral("statusHeader"));
        line->id = menudock::MenuItem::generateMenuItemId();
        line->key = QStringLiteral("tray_status_metrics");
        line->label = latency.isEmpty() ? metrics : metrics + menudock::kLabelSeparator + latency;
        line->disabled = true;
        out << line;
    }
    return out;
}

void TrayManagerUtil::forwardMenuClick(const QString& key) {
    // Status lines and the two submenu headings carry no action of their own.
    if (key.startsWith(QStringLiteral("tray_status_")) || key == QLatin1String("network_selection") ||
        key == QLatin1String("node_selection"))
        return;
    // The menu on screen can be older than the state, so what would disable the switch is tested
    // again at the moment of the click.
    if (key == QLatin1String("system_proxy")) {
        const VpnDisplayState s = statusHeaderDisplayState();
        const VpnConnectionController& c = *ports_.controller;
        if (switchInProgress_ || s == VpnDisplayState::connecting || s == VpnDisplayState::disconnecting ||
            c.isConnectRequestInProgress() || c.isConnectCooldownActive())
            return;
    }
    const qint64 now = ports_.clock->nowMs();
    // Only the same key within kRepeatMs is dropped; another key passes at once. A dropped click
    // does not renew the time, so the span runs from the last accepted click and steady clicking
    // cannot block an item for good.
    if (key == lastClickKey_ && now - lastClickTimeMs_ < kRepeatMs) return;
    lastClickKey_ = key;
    lastClickTimeMs_ = now;
    if (onMenuItemClick_) {
        kit::spawn(onMenuItemClick_->onTrayMenuItemClick(key), QStringLiteral("TrayMenuClick"));
        return;
    }
    // No home page (the splash of a start with a stored session): the window and the exit still act.
    if (key == QLatin1String("open_main") && ports_.window)
        kit::spawn(ports_.window->showAndActivateWindow(), QStringLiteral("TrayManagerUtil.showWindow"));
    else if (key == QLatin1String("exit"))
        kit::spawn(ports_.model->handleExitApp(), QStringLiteral("TrayManagerUtil.exit"));
}

void TrayManagerUtil::handleCheckboxMenuItemClick(const menudock::MenuItem& item) {
    const QString key = item.key.value_or(QString());
    kit::log(
        kit::LogLevel::Debug, kTrayManagerUtilTag,
        QStringLiteral("Checkbox menu item clicked: %1, checked: %2").arg(key, flag(item.checked.value_or(false))));
    // A checkbox with a stored network and node starts a switch; any other one takes the way of
    // ordinary items. The switch receives its own copies of both, so a menu rebuilt during its
    // waits, which clears this map, does not affect it.
    auto it = targetsByKey_.constFind(key);
    if (it == targetsByKey_.constEnd()) {
        forwardMenuClick(key);
        return;
    }
    kit::spawn(selectNetworkNode(it->network, it->node, key.startsWith(QStringLiteral("network_"))),
               QStringLiteral("TrayManagerUtil.selectNetworkNode"));
}

QCoro::Task<> TrayManagerUtil::endTransaction() {
    // All three are cleared before the refresh, so that the rebuilt menu shows the real state and
    // is unlocked again as far as this switch is concerned.
    switchInProgress_ = false;
    switchTarget_.reset();
    ports_.controller->isConnectionTransactionInProgress.set(false);
    auto t = refreshMenuAfterAction();
    co_await std::move(t);
}

// Takes one of three ways: with a live connection, a node item switches through the VPN service
// and a network item disconnects and reconnects; without one, only the selection changes. A locked
// selection or a choice already in effect returns without doing anything.
QCoro::Task<> TrayManagerUtil::selectNetworkNode(Network network, Node node, bool isNetworkItem) {
    if (isSelectionLockedNow()) co_return;
    std::weak_ptr<const int> alive = alive_;
    VpnConnectionController& c = *ports_.controller;
    const std::optional<Network> current = c.selectedNetwork();
    const Node currentNode = c.selectedServer();
    const bool sameNetwork = current && current->id == network.id;
    if (isNetworkItem && sameNetwork) co_return;
    // A node item is a repeat only if the network matches too; the same node id under another
    // network is a real change.
    if (!isNetworkItem && sameNetwork && currentNode.id == node.id) co_return;

    if (isNetworkItem && isConnectedLike(c.vpnDisplayState()())) {
        if (confirmDialogOpen_) co_return;
        confirmDialogOpen_ = true;
        std::optional<bool> answer;
        std::exception_ptr failure;
        try {
            if (ports_.confirm) {
                auto t = ports_.confirm->showConfirm(
                    kit::trParams(QStringLiteral("trayConfirmSwitchMessage"),
                                  {{QStringLiteral("target"), trayLabelText(network.name)}}),
                    kit::tr(QStringLiteral("confirm")), kit::tr(QStringLiteral("cancel")));
                answer = co_await std::move(t);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
        // Must be cleared before the lock is tested again below, since an open dialog by itself
        // counts as locked.
        confirmDialogOpen_ = false;
        // An error, a missing dialog or a missing answer leaves the connection alone and is
        // logged; a plain "no" ends without a log entry.
        if (failure || !answer) {
            kit::log(kit::LogLevel::Warning, kTrayManagerUtilTag,
                     QStringLiteral("Switch not confirmed: ") +
                         (failure ? errorText(failure)
                                  : (ports_.confirm ? QStringLiteral("no answer") : QStringLiteral("no dialog"))));
            co_return;
        }
        if (!*answer) co_return;
        // The dialog may have been open for long, and a connect, a disconnect or a cooldown may
        // have begun meanwhile, so the earlier test no longer holds.
        if (isSelectionLockedNow()) co_return;
    }

    const VpnDisplayState s = c.vpnDisplayState()();
    // Numbers the selections so that an overtaken one can tell. Without a connection nothing locks
    // the selection during the waits: if one click took 4 and a later one takes 5, the first finds
    // 4 unequal to 5 on its return and leaves the node to the second.
    const int generation = ++switchGeneration_;
    const bool connectedLike = isConnectedLike(s);
    if (connectedLike) {
        // Set before the first wait, so that a click arriving during it is already refused and the
        // next refresh shows the switching title and the target's names.
        switchInProgress_ = true;
        switchTarget_ = Target{network, node};
        c.isConnectionTransactionInProgress.set(true);
    }

    if (usesStreamOnlyNodeSwitch(isNetworkItem, s)) {
        auto refresh = refreshMenuAfterAction();
        co_await std::move(refresh);
        if (alive.expired()) co_return;
        std::optional<DesktopNodeSwitchResult> result;
        std::exception_ptr failure;
        try {
            VpnService* service = c.vpnService();
            // Thrown inside the try, so a missing service takes the same way as a failed call:
            // log, toast, end of the transaction.
            if (!service) throw std::runtime_error("no VpnService registered");
            auto t = service->switchNode(node.id == kAuto, network.id, node.id);
            result = co_await std::move(t);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
        if (failure) {
            kit::log(kit::LogLevel::Error, kTrayManagerUtilTag,
                     QStringLiteral("Switch node threw error=%1 stack=").arg(errorText(failure)));
            if (ports_.toasts) ports_.toasts->showError(kit::tr(QStringLiteral("connectionVpnError")), std::nullopt);
            auto end = endTransaction();
            co_await std::move(end);
            co_return;
        }
        // An overtaken result must not change the selected node, but the transaction still has to
        // end or the menu would stay locked.
        if (generation != switchGeneration_) {
            auto end = endTransaction();
            co_await std::move(end);
            co_return;
        }
        if (result->ok) {
            // The selection follows only after the service has accepted the switch; on a failure
            // it stays on the previous node.
            c.changeNode(node);
        } else {
            kit::log(kit::LogLevel::Error, kTrayManagerUtilTag,
                     QStringLiteral("Switch node failed error=") + result->reason);
            if (ports_.toasts) ports_.toasts->showError(kit::tr(QStringLiteral("connectionVpnError")), std::nullopt);
        }
        auto end = endTransaction();
        co_await std::move(end);
        co_return;
    }

    // Disconnect, change, wait out the cooldown, connect; the transaction ends on every path.
    std::exception_ptr failure;
    try {
        if (connectedLike) {
            auto refresh = refreshMenuAfterAction();
            co_await std::move(refresh);
            if (alive.expired()) co_return;
            auto off = c.userDisconnect();
            co_await std::move(off);
            if (alive.expired()) co_return;
        }
        // Read afresh, because the selection can have changed during the disconnect. If the
        // network is already the right one, its nodes are fetched only when none can be connected
        // to.
        const std::optional<Network> now = c.selectedNetwork();
        if (now && now->id == network.id) {
            if (!c.hasConnectableNode()) {
                auto t = c.getServiceNodeList(network.id);
                co_await std::move(t);
            }
        } else {
            auto t = c.changeNetwork(network, !connectedLike);
            co_await std::move(t);
        }
        if (alive.expired()) co_return;
        if (generation == switchGeneration_) {
            // The node is set once the network and its nodes have been dealt with, and before the
            // connect below, which is given no node of its own.
            c.changeNode(node);
            if (connectedLike) {
                // Tests the cooldown again after each pause of kCooldownPollMs, so the connect is
                // not requested while it still runs. The object can go away during any pause,
                // hence the test in every pass.
                while (c.isConnectCooldownActive()) {
                    auto wait = kit::sleepFor(kCooldownPollMs);
                    co_await std::move(wait);
                    if (alive.expired()) co_return;
                }
                auto on = c.userConnect();
                co_await std::move(on);
                if (alive.expired()) co_return;
            }
        }
    } catch (...) {
        // A handler may not contain co_await, so the exception is kept, the transaction is ended
        // outside, and only then is it thrown on to the caller.
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    // Without a live connection no transaction was opened, so there is none to end.
    if (connectedLike) {
        auto end = endTransaction();
        co_await std::move(end);
    }
    if (failure) std::rethrow_exception(failure);
}

// The first name found wins: the target of a running switch, then the connected network, then the
// model's selected one. A connected network without a name falls back to the selection.
QString TrayManagerUtil::displayNetworkName() const {
    if (switchInProgress_ && switchTarget_) return trayLabelText(switchTarget_->network.name);
    VpnConnectionController& c = *ports_.controller;
    if (isConnectedLike(statusHeaderDisplayState())) {
        const std::optional<Network>& connected = c.connectedNetwork()();
        if (connected && !connected->name.isEmpty()) return trayLabelText(connected->name);
    }
    const std::optional<Network>& selected = ports_.model->selectedNetworkSnapshot();
    return selected ? trayLabelText(selected->name) : QString();
}

QString TrayManagerUtil::displayNodeName() const {
    const QString autoText = kit::tr(QStringLiteral("autoSelect"));
    if (switchInProgress_ && switchTarget_)
        return switchTarget_->node.id == kAuto ? autoText : trayLabelText(switchTarget_->node.name);
    VpnConnectionController& c = *ports_.controller;
    const VpnDisplayState s = statusHeaderDisplayState();
    const Node& selectedNode = ports_.model->selectedNodeSnapshot();
    const bool connected = isConnectedLike(s);
    if (connected) {
        const bool automatic = c.connectedAutoSelect()();
        const std::optional<Node>& node = c.connectedNode()();
        const QString name = node ? trayLabelText(node->name) : QString();
        // With automatic selection the node in use follows in brackets: if the text is "Auto" and
        // the node "N1", this gives "Auto (N1)", and just "Auto" while the node has no name.
        if (automatic) return name.isEmpty() ? autoText : autoText + QStringLiteral(" (") + name + QLatin1Char(')');
        if (!name.isEmpty()) return name;
    }
    // Without a selected network the node name stays empty, even if the model still holds a node.
    if (!ports_.model->selectedNetworkSnapshot()) return QString();
    return selectedNode.id == kAuto ? autoText : trayLabelText(selectedNode.name);
}

}  // namespace doro
