/*
 * Keeps sorted copies of the networks and nodes, builds the tray menu and the icon path from them,
 * and hands both to the glue. init() takes the first copies, starts loading node lists and then
 * subscribes to the watched values. A watched change queues one rebuild, which is sent while the
 * native menu is open and otherwise only marks the menu stale, for refreshIfStale() to catch up.
 * Without a glue the copies are still kept, but no menu or icon is sent. Work that resumes later
 * checks `alive_` or a generation number before it stores anything.
 */
#include "doro/common/utils/tray/tray_menu_manager.h"

#include "doro/common/utils/tray/tray_controller.h"
#include "doro/common/utils/tray/tray_manager_util.h"
#include "doro/common/utils/tray/tray_ports.h"
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/virtual_network_sorter.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/net/services/virtual_network_service.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace doro {

namespace {
const QString kTrayMenuManagerTag = QStringLiteral("TrayMenuManager");
const QString kAutoNodeId = QString::fromLatin1(VpnConnectionController::kAutoId);
const QString kImages = QStringLiteral("packages/shared/assets/images/");

QString toneName(NodeLatencyTone tone) {
    switch (tone) {
        case NodeLatencyTone::muted:
            return QStringLiteral("muted");
        case NodeLatencyTone::normal:
            return QStringLiteral("normal");
        case NodeLatencyTone::danger:
            return QStringLiteral("danger");
    }
    return QStringLiteral("muted");
}

// Only the id and the name are filled in. The name is translated on each call, so a rebuild after
// a language switch picks up the new text.
TrayMenuItem::Node autoNode() {
    TrayMenuItem::Node node;
    node.id = kAutoNodeId;
    node.name = kit::tr(QStringLiteral("autoSelect"));
    return node;
}

// Rethrows the stored exception to reach its text; anything not derived from std::exception gets
// the fixed text. `e` must not be null, because rethrowing a null pointer is undefined, so callers
// test it first.
QString menuErrorText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {}
    return QStringLiteral("unknown error");
}
}  // namespace

TrayMenuManager::TrayMenuManager(TrayMenuPorts ports) : ports_(std::move(ports)) {
    if (!ports_.controller || !ports_.model || !ports_.tray)
        throw std::invalid_argument("TrayMenuManager: controller, model and tray are required");
    // Until the first snapshot the selection is the automatic node, not an empty id that would
    // match no entry.
    selectedNode_.id = kAutoNodeId;
}

TrayMenuManager::~TrayMenuManager() = default;

// Throws once a glue is held, so the pointer the queued work uses cannot be swapped underneath it.
void TrayMenuManager::setGlue(TrayManagerUtil* glue) {
    if (glue_) throw std::logic_error("TrayMenuManager: the glue is set once");
    glue_ = glue;
}

void TrayMenuManager::init() {
    if (initialized_) return;
    initialized_ = true;
    // The snapshot comes first because the loader copies `networks_` when it starts; with the
    // order reversed it would walk an empty list.
    syncMenuStateSnapshot();
    kit::spawn(loadNetworkNodeMenuItems(), QStringLiteral("TrayMenuManager.loadNodeMenus"));
    watch();
}

void TrayMenuManager::refreshLater() {
    // Several watched values change together (each probe moves the latency and the traffic): one
    // rebuild on the next event-loop turn serves them all.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // The timer is tied to qApp, not to this object, so it can fire after the manager is gone. The
    // weak pointer is tested before any member is touched.
    std::weak_ptr<const int> alive = alive_;
    QTimer::singleShot(0, qApp, [this, alive] {
        if (alive.expired()) return;
        // Cleared before the closed-menu return, so later changes can queue again; left set, it
        // would block every further rebuild.
        refreshQueued_ = false;
        // A closed menu is not rebuilt for each traffic sample and probe; it is sent when it opens.
        if (glue_ && !glue_->menuShown()) {
            menuStale_ = true;
            return;
        }
        kit::spawn(refreshMenu(), QStringLiteral("TrayMenuManager.refreshMenu"));
    });
}

void TrayMenuManager::watch() {
    VpnConnectionController& c = *ports_.controller;
    watches_ += ports_.tray->status.listen([this](const UserStatus&) {
        refreshLater();
        // No state is passed, so updateIcon() reads the current one from the controller. Signing
        // in or out changes the icon even when the connection state stays the same.
        kit::spawn(updateIcon(), QStringLiteral("TrayMenuManager.updateIcon"));
    });
    if (ports_.language) {
        watches_ += ports_.language->isChinese.listen([this](const bool&) {
            // Labels are translated anew once the language switch has run.
            std::weak_ptr<const int> alive = alive_;
            kit::Timer::singleShot(50, qApp, [this, alive] {
                if (!alive.expired()) refreshLater();
            });
        });
    }
    watches_ += ports_.model->networks.listen([this](const QList<Network>& list) {
        networks_ = VirtualNetworkSorter::sortNetworks(list);
        // Queued before the load, so new networks can appear with the node lists already held
        // while fresh ones are being fetched.
        refreshLater();
        kit::spawn(loadNetworkNodeMenuItems(), QStringLiteral("TrayMenuManager.loadNodeMenus"));
    });
    watches_ += c.serviceNodes.listen([this](const QList<Node>& list) {
        nodes_ = VirtualNetworkSorter::sortServiceNodes(list);
        // Files the controller's list under the network held at this moment, replacing what the
        // loader stored for it. With no network selected there is no key to file it under.
        if (selectedNetwork_) nodeMenus_.insert(selectedNetwork_->id, nodes_);
        refreshLater();
    });
    watches_ += c.selectedNetwork.listen([this](const std::optional<Network>& n) {
        selectedNetwork_ = n;
        refreshLater();
    });
    watches_ += c.selectedServer.listen([this](const Node& n) {
        selectedNode_ = n;
        refreshLater();
    });
    // From here on the callbacks copy nothing and ask for a rebuild. The cooldown and request
    // flags matter because isLocked() reads them, and a lock greys out both choosers.
    watches_ += c.connectedNode().listen([this](const std::optional<Node>&) { refreshLater(); });
    watches_ += c.connectedAutoSelect().listen([this](const bool&) { refreshLater(); });
    watches_ += c.isConnectCooldownActive.listen([this](const bool&) { refreshLater(); });
    watches_ += c.isConnectRequestInProgress.listen([this](const bool&) { refreshLater(); });
    watches_ += c.udpProbeLatencyMs.listen([this](const int&) { refreshLater(); });
    if (ports_.traffic) watches_ += ports_.traffic->recvTotalText.listen([this](const QString&) { refreshLater(); });
    watches_ += c.vpnDisplayState().listen([this](const VpnDisplayState& state) {
        refreshLater();
        // Idle, connecting and disconnecting leave the icon alone here, so going from connected
        // through disconnecting to disconnected updates it once, at the end.
        if (state == VpnDisplayState::connected || state == VpnDisplayState::disconnected ||
            state == VpnDisplayState::reconnecting || state == VpnDisplayState::unhealthy)
            kit::spawn(updateIcon(state), QStringLiteral("TrayMenuManager.updateIcon"));
    });
}

// Reads everything again from the sources, so a rebuild does not depend on which watches have
// already run. `nodeMenus_` is left as it is, since the loader and the service node watch fill it.
void TrayMenuManager::syncMenuStateSnapshot() {
    VpnConnectionController& c = *ports_.controller;
    networks_ = VirtualNetworkSorter::sortNetworks(ports_.model->networks());
    nodes_ = VirtualNetworkSorter::sortServiceNodes(c.serviceNodes());
    selectedNetwork_ = c.selectedNetwork();
    selectedNode_ = c.selectedServer();
}

bool TrayMenuManager::isConnectedLike() const {
    return TrayManagerUtil::isConnectedLike(ports_.controller->vpnDisplayState()());
}

bool TrayMenuManager::isLocked() const {
    VpnConnectionController& c = *ports_.controller;
    // Without a glue no switch can be running, so that input counts as false.
    return TrayManagerUtil::isNetworkNodeSelectionLocked(c.isConnectRequestInProgress(), c.isConnectCooldownActive(),
                                                         c.vpnDisplayState()(), glue_ && glue_->switchInProgress());
}

// Returns no value while nobody is signed in, which differs from an empty list. The order in which
// items are appended is the order of the menu.
std::optional<QList<TrayMenuItem>> TrayMenuManager::buildMenu() const {
    if (!ports_.tray->isLoggedIn()) return std::nullopt;
    const bool locked = isLocked();
    QList<TrayMenuItem> items;
    items << networkChooser(locked) << nodeChooser(locked) << TrayMenuItem::separator();
    // Each pair is the item's key and its translation key. The first must stay equal to the text
    // in the key table, while the second may differ, as "exit" and "trayExitApp" do.
    const std::pair<const char*, const char*> entries[] = {
        {"open_main", "openMain"}, {"more_settings", "moreSettings"}, {"exit", "trayExitApp"}};
    for (const auto& [key, label] : entries) {
        TrayMenuItem item;
        item.key = QString::fromLatin1(key);
        item.label = kit::tr(QString::fromLatin1(label));
        items << item;
    }
    return items;
}

TrayMenuItem TrayMenuManager::networkChooser(bool locked) const {
    TrayMenuItem chooser;
    chooser.key = QStringLiteral("network_selection");
    chooser.label = kit::tr(QStringLiteral("trayNetwork"));
    const QString shown = glue_ ? glue_->displayNetworkName() : QString();
    chooser.value = shown.isEmpty() ? kit::tr(QStringLiteral("traySelectNetwork")) : shown;
    bool anyAvailable = false;
    // One network with a free node is enough to open the chooser; with counts 0, 0 and 2 it is
    // enabled, but only the third entry can be picked.
    for (const Network& n : networks_) anyAvailable = anyAvailable || n.availableNodeCount > 0;
    chooser.enabled = anyAvailable && !locked;

    const std::optional<QString> target = glue_ ? glue_->networkNodeSwitchTargetNetworkId() : std::nullopt;
    // During a switch the tick goes to the target, not the old selection: with "a" selected and a
    // switch to "b" running, "b" is ticked. Without a target the selection keeps the tick.
    const QString selectedId = (glue_ && glue_->switchInProgress() && target)
                                   ? *target
                                   : (selectedNetwork_ ? selectedNetwork_->id : QString());
    const bool closeOnClick = isConnectedLike();
    // Passes the id remembered by captureListOrdering(), not the live selection, so picking
    // another network does not alter this argument until the next capture.
    for (const Network& n : VirtualNetworkSorter::sortNetworks(networks_, orderingNetworkId_.value_or(QString()))) {
        TrayMenuItem item;
        item.key = QStringLiteral("network_") + n.id;
        item.label = trayLabelText(n.name);
        item.isCheckbox = true;
        item.enabled = !locked && n.availableNodeCount > 0;
        item.checked = n.id == selectedId;
        item.network = n;
        // A network entry carries the automatic node, so choosing a network also means automatic
        // node selection within it.
        item.node = autoNode();
        item.closeMenuOnClick = closeOnClick;
        chooser.children << item;
    }
    return chooser;
}

TrayMenuItem TrayMenuManager::nodeChooser(bool locked) const {
    TrayMenuItem chooser;
    chooser.key = QStringLiteral("node_selection");
    chooser.label = kit::tr(QStringLiteral("trayNode"));
    const QString shown = glue_ ? glue_->displayNodeName() : QString();
    chooser.value = shown.isEmpty() ? kit::tr(QStringLiteral("traySelectNode")) : shown;
    chooser.enabled = selectedNetwork_.has_value() && !locked;
    // With no network there is nothing to list, so the chooser goes back disabled and without
    // children.
    if (!selectedNetwork_) return chooser;

    const Network& network = *selectedNetwork_;
    const QString networkId = network.id;
    const std::optional<QString> target = glue_ ? glue_->networkNodeSwitchTargetNodeId() : std::nullopt;
    const QString selectedId = (glue_ && glue_->switchInProgress() && target) ? *target : selectedNode_.id;
    const bool closeOnClick = isConnectedLike();
    const NodeLatencyManager& latency = ports_.controller->nodeLatency();

    TrayMenuItem automatic;
    // The network id is part of the key, so equal node ids in two networks stay distinct: network
    // "7" and node "3" give "node_7_3".
    automatic.key = QStringLiteral("node_") + networkId + QStringLiteral("_") + kAutoNodeId;
    automatic.label = kit::tr(QStringLiteral("autoSelect"));
    automatic.isCheckbox = true;
    automatic.checked = selectedId == kAutoNodeId;
    // The automatic entry needs an available node in the network, whereas the listed nodes below
    // depend on the lock alone.
    automatic.enabled = !locked && network.availableNodeCount > 0;
    automatic.network = network;
    automatic.node = autoNode();
    automatic.closeMenuOnClick = closeOnClick;
    // Only the automatic entry shows a measured latency; a sample without text becomes an empty
    // string. Listed nodes get the muted tone and no text.
    const NodeLatencySample autoSample = latency.sampleFor(kAutoNodeId);
    automatic.latencyText = autoSample.text().value_or(QString());
    automatic.latencyTone = toneName(autoSample.tone());
    chooser.children << automatic;

    // A network whose nodes have not been loaded yields an empty list, which leaves just the
    // automatic entry.
    const QList<Node> listed = nodeMenus_.value(networkId);
    for (const Node& n : VirtualNetworkSorter::sortServiceNodes(listed, orderingNodeId_.value_or(QString()))) {
        TrayMenuItem item;
        item.key = QStringLiteral("node_") + networkId + QStringLiteral("_") + n.id;
        item.label = trayLabelText(n.name);
        item.isCheckbox = true;
        item.checked = n.id == selectedId;
        item.enabled = !locked;
        item.network = network;
        item.node = n;
        item.closeMenuOnClick = closeOnClick;
        item.latencyTone = QStringLiteral("muted");
        chooser.children << item;
    }
    return chooser;
}

QCoro::Task<> TrayMenuManager::refreshMenu(bool force) {
    if (!glue_) co_return;
    // A running switch holds back ordinary refreshes; `force` gets past this. The return comes
    // before the stale mark is cleared, so a skipped refresh is not forgotten.
    if (!force && glue_->switchInProgress()) co_return;
    syncMenuStateSnapshot();
    // Cleared before the wait, so a change that arrives while the menu is being sent can mark it
    // stale again.
    menuStale_ = false;
    auto t = glue_->updateMenu(buildMenu());
    co_await std::move(t);
}

// Catches up on changes that came while the menu was closed, and costs nothing if there were none.
// If a switch blocks the refresh, the mark stays for the next call.
QCoro::Task<> TrayMenuManager::refreshIfStale() {
    if (!menuStale_) co_return;
    auto t = refreshMenu();
    co_await std::move(t);
}

bool TrayMenuManager::isRetrying() const { return ports_.retry && ports_.retry->retrying(); }

std::optional<QString> TrayMenuManager::darkVariant(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Rejects a path without an extension, including one whose last dot is in a folder name, such
    // as "a.b/logo". "a/logo.ico" becomes "a/logo_dark.ico".
    if (dot < 0 || dot < slash) return std::nullopt;
    return path.left(dot) + QStringLiteral("_dark") + path.mid(dot);
}

QString TrayMenuManager::getCurrentTrayIconPath(VpnDisplayState state) const {
    QString asset;
    if (!ports_.tray->isLoggedIn()) {
        asset = kImages + QStringLiteral("doro_logo_no_login.png");
    } else {
        switch (state) {
            case VpnDisplayState::connected:
                asset = kImages + QStringLiteral("doro_logo_connected.png");
                break;
            case VpnDisplayState::reconnecting:
            case VpnDisplayState::unhealthy:
                asset = kImages + QStringLiteral("doro_logo_error.png");
                break;
            case VpnDisplayState::disconnecting:
            case VpnDisplayState::disconnected:
                // A disconnected state in the middle of retries shows the error icon, so the pause
                // between attempts does not look like a deliberate disconnect.
                asset = kImages + (isRetrying() ? QStringLiteral("doro_logo_error.png")
                                                : QStringLiteral("doro_logo_disconnected.png"));
                break;
            case VpnDisplayState::idle:
            case VpnDisplayState::connecting:
                asset = kImages + QStringLiteral("doro_logo_disconnected.png");
                break;
        }
    }
    // The names above end in .png but the tray gets the .ico file beside them. This runs before
    // the dark variant is derived, so the file check looks for an .ico too.
    asset.replace(QStringLiteral(".png"), QStringLiteral(".ico"));
    if (ports_.scheme && ports_.scheme->isDark()) {
        const std::optional<QString> dark = darkVariant(asset);
        // The file is looked up under `assetsDir`, but the path returned stays relative like the
        // light one. A missing dark file falls back to the light icon.
        if (dark && *dark != asset && QFileInfo(QDir(ports_.assetsDir).filePath(*dark)).isFile()) return *dark;
    }
    return asset;
}

QCoro::Task<> TrayMenuManager::updateIcon(std::optional<VpnDisplayState> state) {
    const VpnDisplayState s = state.value_or(ports_.controller->vpnDisplayState()());
    const QString path = getCurrentTrayIconPath(s);
    // Only the log line is limited to changes of path; the glue is called each time.
    if (path != lastLoggedIconPath_) {
        kit::log(kit::LogLevel::Info, QStringLiteral("tray.icon"),
                 QStringLiteral("update icon state=%1 iconPath=%2 isWindows=true isRetrying=%3")
                     .arg(nameOf(s), path, isRetrying() ? QStringLiteral("true") : QStringLiteral("false")));
        lastLoggedIconPath_ = path;
    }
    if (!glue_) co_return;
    auto t = glue_->updateIcon(path);
    co_await std::move(t);
}

// Remembers the current selection for the sorter. Both choosers use these ids until the next call,
// and with no network selected the network id is cleared.
void TrayMenuManager::captureListOrdering() {
    orderingNetworkId_ = selectedNetwork_ ? std::optional<QString>(selectedNetwork_->id) : std::nullopt;
    orderingNodeId_ = selectedNode_.id;
}

QCoro::Task<> TrayMenuManager::loadNetworkNodeMenuItems() {
    // Each run takes a new number, which makes earlier runs outdated. If run 3 is waiting when the
    // networks change, run 4 starts and run 3 drops its result on return.
    const int generation = ++nodeMenuLoadGeneration_;
    std::weak_ptr<const int> alive = alive_;
    // A copy, because `networks_` can be replaced while this coroutine is suspended inside the
    // loop.
    const QList<Network> networks = networks_;
    if (ports_.cache) {
        // Cached lists go in first, so the menu has nodes to show before the one-by-one requests
        // finish; each successful answer then replaces its cached list.
        for (const Network& n : networks)
            if (auto cached = ports_.cache->getNetworkNodes(n.id))
                nodeMenus_.insert(n.id, VirtualNetworkSorter::sortServiceNodes(*cached));
    }
    if (ports_.networks) {
        for (const Network& n : networks) {
            const QString id = n.id;
            std::optional<QList<Node>> fetched;
            std::exception_ptr failure;
            try {
                auto t = ports_.networks->getServiceNodeList(id, 0, std::chrono::milliseconds(5000));
                fetched = co_await std::move(t);
            } catch (...) {
                failure = std::current_exception();
            }
            // Must come before any member is used, since the manager may have been destroyed
            // during the wait.
            if (alive.expired()) co_return;
            if (failure) {
                kit::log(
                    kit::LogLevel::Warning, kTrayMenuManagerTag,
                    QStringLiteral("Tray node menu load failed networkId=%1 error=%2").arg(id, menuErrorText(failure)));
                // One failed network does not stop the rest, and its cached list, if there was
                // one, stays in place.
                continue;
            }
            if (generation != nodeMenuLoadGeneration_) co_return;
            nodeMenus_.insert(id, VirtualNetworkSorter::sortServiceNodes(*fetched));
        }
    }
    // Checked again because the loop may not have done so: there may be no service, or the last
    // request may have failed and skipped the check above.
    if (generation != nodeMenuLoadGeneration_) co_return;
    auto t = refreshMenu();
    co_await std::move(t);
}

// Disconnects before leaving, and stops the tunnel directly if that fails. Both failures are only
// logged, so neither keeps the application from exiting.
QCoro::Task<> TrayMenuManager::handleExitApp() {
    std::exception_ptr failure;
    try {
        auto t = ports_.controller->userDisconnect();
        co_await std::move(t);
    } catch (...) {
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block, and the fallback below has to wait.
        failure = std::current_exception();
    }
    if (failure) {
        kit::log(kit::LogLevel::Warning, kTrayMenuManagerTag,
                 QStringLiteral("Tray exit disconnect failed error=") + menuErrorText(failure));
        std::exception_ptr stopFailure;
        try {
            // A missing tunnel is raised as an exception so that it ends up in the same log line
            // as a failed stop.
            if (!ports_.tunnel) throw std::runtime_error("no tunnel plug-in");
            auto t = ports_.tunnel->stopVpn();
            co_await std::move(t);
        } catch (...) {
            stopFailure = std::current_exception();
        }
        if (stopFailure)
            kit::log(kit::LogLevel::Warning, kTrayMenuManagerTag,
                     QStringLiteral("Tray exit stop vpn failed error=") + menuErrorText(stopFailure));
    }
    if (ports_.exit) ports_.exit->exitApp(0);
}

}  // namespace doro
