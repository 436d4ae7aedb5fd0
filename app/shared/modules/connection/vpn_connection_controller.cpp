#include "shared/modules/connection/vpn_connection_controller.h"

#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/network_watch.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/virtual_network_sorter.h"
#include "shared/modules/connection/vpn_service.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/net_services.h"
#include "shared/net/services/user_service.h"
#include "shared/net/services/virtual_network_service.h"

#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>

#include <chrono>
#include <memory>
#include <stdexcept>

using doro::UserLoginStorage;
using net::GrpcErrorMessage;

namespace {

const QString kVpnActionTag = QStringLiteral("vpn.action");
const QString kGateTag = QStringLiteral("vpn.gate");
const QString kNodesTag = QStringLiteral("vpn.nodes");
const QString kRefreshTag = QStringLiteral("vpn.refresh");
const QString kDisplayTag = QStringLiteral("vpn.display");
const QString kRestoreTag = QStringLiteral("vpn.restore");

// Shown as is: this text has no translation.
const QString kNodeListFailed = QStringLiteral("获取节点列表失败");

QString q(const std::string& s) { return QString::fromStdString(s); }

QString idOf(const std::optional<VpnConnectionController::Network>& n) { return n ? q(n->id()) : QString(); }

QString autoName() { return kit::tr(QStringLiteral("autoSelect")); }

std::optional<QString> nameIf(bool when, const std::string& name) {
    if (!when) return std::nullopt;
    return q(name);
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

VpnConnectionController::VpnConnectionController(VpnConnectionControllerPorts ports, QObject* parent)
    : QObject(parent), ports_(ports) {
    if (!ports_.model || !ports_.networks)
        throw std::invalid_argument("VpnConnectionController needs the virtual-network model and service");
    if (!ports_.registry) ports_.registry = &kit::Deps::instance();
}

VpnConnectionController::~VpnConnectionController() { close(); }

VpnConnectionController::Node VpnConnectionController::autoEntry() {
    Node n;
    n.set_id(kAutoId);
    n.set_name(autoName().toStdString());
    return n;
}

void VpnConnectionController::init() {
    if (initialized_) return;
    initialized_ = true;
    latency_.setNodes(serviceNodes());
    bindings_ += serviceNodes.listen([this](const QList<Node>& nodes) { latency_.setNodes(nodes); });
    bindings_ += display_.vpnDisplayState.listen([this](const VpnDisplayState&) { updateProbeMode(); });
    bindings_ += ports_.model->clientVirtualIP.listen([this](const QString&) { updateProbeMode(); });
    updateProbeMode();
    if (ports_.watch) {
        QPointer<VpnConnectionController> self(this);
        connectivity_ = ports_.watch->onRealNetworkChanged([self](const LinkSet&) {
            if (!self) return;
            const quint64 generation = self->connectivityRefreshGeneration_.next();
            kit::spawn(self->runConnectivityRefresh(generation), QStringLiteral("connectivityRefresh"));
        });
    }
}

void VpnConnectionController::close() {
    if (cooldownTimer_) cooldownTimer_->stop();
    stopForegroundAvailabilityPolling();
    connectivity_.cancel();
    bindings_.cancelAll();
    connectivityRefreshGeneration_.invalidate();
    availabilityRecheckGeneration_.invalidate();
    if (initialized_) GrpcErrorMessage::setCheckNetworkToastSuppressor({});
    initialized_ = false;
}

void VpnConnectionController::updateProbeMode() {
    switch (display_.vpnDisplayState()) {
        case VpnDisplayState::connecting:
        case VpnDisplayState::disconnecting:
            latency_.setProbeMode(NodeLatencyProbeMode::suspended);
            break;
        case VpnDisplayState::connected:
        case VpnDisplayState::reconnecting:
        case VpnDisplayState::unhealthy:
            latency_.setProbeMode(NodeLatencyProbeMode::bypassTunnel);
            break;
        case VpnDisplayState::idle:
        case VpnDisplayState::disconnected:
            latency_.setProbeMode(NodeLatencyProbeMode::direct);
            break;
    }
}

// --- derived questions ---

bool VpnConnectionController::isAutoSelect() const { return selectedServer().id() == kAutoId; }

bool VpnConnectionController::hasAvailableNetworkNode() const {
    for (const Network& n : ports_.model->networks())
        if (n.available_node_count() > 0) return true;
    return false;
}

bool VpnConnectionController::isNetworkNodeSelectionLocked() const {
    return isConnectRequestInProgress() || isConnectionTransactionInProgress() ||
           locksNetworkNodeSelection(display_.vpnDisplayState());
}

VpnService* VpnConnectionController::vpnService() const { return ports_.registry->tryFind<VpnService>(); }

net::UserService* VpnConnectionController::userService() const {
    return ports_.users ? ports_.users : ports_.registry->tryFind<net::UserService>();
}

bool VpnConnectionController::hasAccessToken() const {
    return ports_.tokens && !ports_.tokens->accessToken().isEmpty();
}

bool VpnConnectionController::isSelectedNetwork(const QString& id) const {
    return selectedNetwork().has_value() && q(selectedNetwork()->id()) == id;
}

std::optional<VpnConnectionController::Network> VpnConnectionController::listedNetwork(const QString& id) const {
    for (const Network& n : ports_.model->networks())
        if (q(n.id()) == id) return n;
    return std::nullopt;
}

void VpnConnectionController::showToast(const QString& text, bool error) {
    if (!ports_.toasts) return;
    if (error) ports_.toasts->showError(text, std::nullopt);
    else ports_.toasts->showNormal(text, std::nullopt);
}

// --- commands ---

QCoro::Task<bool> VpnConnectionController::userConnect() {
    kit::logInfo(kVpnActionTag, QStringLiteral("userConnect display=") + toText(display_.vpnDisplayState()));
    if (isConnectCooldownActive()) {
        kit::logInfo(kVpnActionTag, QStringLiteral("userConnect refused: the connect cooldown runs"));
        co_return false;
    }
    if (isBusyDisplayState(display_.vpnDisplayState())) {
        kit::logInfo(kVpnActionTag, QStringLiteral("userConnect refused while ") + toText(display_.vpnDisplayState()));
        co_return false;
    }
    cancelNetworkAvailabilityRecheck();
    isConnectRequestInProgress.set(true);
    startConnectCooldown();
    QPointer<VpnConnectionController> self(this);
    bool result = false;
    std::exception_ptr failure;
    try {
        if (co_await canConnect()) {
            if (!self) co_return false;
            if (VpnService* service = vpnService()) {
                result = co_await service->start(false, true);
            } else {
                kit::logWarning(kVpnActionTag, QStringLiteral("userConnect refused: no tunnel service is registered"));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) isConnectRequestInProgress.set(false);
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<bool> VpnConnectionController::userDisconnect() {
    kit::logInfo(kVpnActionTag, QStringLiteral("userDisconnect display=") + toText(display_.vpnDisplayState()));
    isConnectRequestInProgress.set(true);
    startConnectCooldown();
    if (ports_.grpc) ports_.grpc->cancelReconnect(QStringLiteral("userDisconnect"));
    QPointer<VpnConnectionController> self(this);
    std::exception_ptr failure;
    try {
        if (VpnService* service = vpnService()) co_await service->stop(false, true);
        else kit::logWarning(kVpnActionTag, QStringLiteral("userDisconnect: no tunnel service is registered"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) isConnectRequestInProgress.set(false);
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

void VpnConnectionController::startConnectCooldown() {
    const qint64 now = kit::Clock::instance().nowMs();
    connectCooldownUntilMs_ = std::max(connectCooldownUntilMs_, now + kCooldownMs);
    isConnectCooldownActive.set(true);
    if (!cooldownTimer_) {
        cooldownTimer_ = new kit::Timer(this);
        cooldownTimer_->setSingleShot(true);
        connect(cooldownTimer_, &kit::Timer::timeout, this, [this] {
            connectCooldownUntilMs_ = 0;
            isConnectCooldownActive.set(false);
        });
    }
    cooldownTimer_->stop();
    cooldownTimer_->start(connectCooldownUntilMs_ - now);
}

QCoro::Task<bool> VpnConnectionController::hasRealNetwork() {
    if (!ports_.watch) co_return false;
    co_return co_await ports_.watch->hasRealNetwork();
}

QCoro::Task<bool> VpnConnectionController::canConnect() {
    // Past the limit the checks stop at their next step: no toast or selection change follows
    // the "deadlineExceeded" toast.
    const quint64 generation = gateGeneration_.next();
    kit::Completer<std::optional<bool>> done;
    kit::spawn(
        [](QPointer<VpnConnectionController> self, quint64 generation,
           kit::Completer<std::optional<bool>> done) -> QCoro::Task<> {
            try {
                const bool ok = co_await self->doCanConnect(generation);
                done.complete(std::optional<bool>(ok));
            } catch (...) {
                done.completeError(std::current_exception());
            }
        }(QPointer<VpnConnectionController>(this), generation, done),
        QStringLiteral("connectGate"));
    auto limit = std::make_unique<kit::Timer>();
    limit->setSingleShot(true);
    connect(limit.get(), &kit::Timer::timeout, limit.get(), [done]() mutable { done.complete(std::nullopt); });
    limit->start(kGateLimitMs);
    QPointer<VpnConnectionController> self(this);
    const std::optional<bool> answer = co_await done;
    limit.reset();
    if (!self) co_return false;
    if (!answer) {
        gateGeneration_.invalidate();
        kit::logWarning(kGateTag, QStringLiteral("The connect checks passed their 30 s limit"));
        showToast(kit::tr(QStringLiteral("deadlineExceeded")));
        co_return false;
    }
    co_return *answer;
}

QCoro::Task<bool> VpnConnectionController::doCanConnect(quint64 generation) {
    QPointer<VpnConnectionController> self(this);
    const auto alive = [&self, generation] { return self && self->gateGeneration_.isCurrent(generation); };
    const QString noNetwork = kit::tr(QStringLiteral("networkConnectionErrorCheck"));
    const bool linked = co_await hasRealNetwork();
    if (!alive()) co_return false;
    if (!linked) {
        showToast(noNetwork);
        co_return false;
    }
    if (!selectedNetwork()) {
        showToast(kit::tr(QStringLiteral("selectNetworkFirst")));
        co_return false;
    }
    const QString networkId = q(selectedNetwork()->id());

    std::optional<QList<Node>> nodes;
    std::exception_ptr fetchError;
    try {
        // Pointers only: GCC 12 releases a class-type temporary handed to a coroutine inside
        // co_await twice, and this closure is one.
        VirtualNetworkService* networks = ports_.networks;
        const QString* id = &networkId;
        nodes = co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed(
            [networks, id] { return networks->getServiceNodeList(*id, 0, std::chrono::milliseconds(5000)); });
    } catch (...) {
        fetchError = std::current_exception();
    }
    if (!alive()) co_return false;
    if (fetchError) {
        kit::logWarning(kGateTag, QStringLiteral("Node list of %1 failed: %2").arg(networkId, errorText(fetchError)));
        if (ports_.cache) nodes = ports_.cache->getNetworkNodes(networkId);
        if (!nodes) {
            if (isSelectedNetwork(networkId) && !serviceNodes.isEmpty())
                showToast(kit::tr(QStringLiteral("checkNetwork")));
            else showToast(kNodeListFailed);
            co_return false;
        }
        kit::logInfo(kGateTag, QStringLiteral("Using the cached node list of ") + networkId);
    }
    if (!isSelectedNetwork(networkId)) {
        showToast(kit::tr(QStringLiteral("selectNetworkFirst")));
        co_return false;
    }
    serviceNodes.assign(*nodes);
    serviceNodesLoaded.set(true);
    const auto noNode = [this] {
        display_.clearConnected();
        showToast(kit::tr(QStringLiteral("noAvailNode")));
    };
    if (nodes->isEmpty()) {
        noNode();
        co_return false;
    }
    display_.connectedNetwork.set(selectedNetwork());
    display_.connectedAutoSelect.set(isAutoSelect());
    if (isAutoSelect()) {
        display_.connectedNode.set(std::nullopt);
    } else {
        const std::string wanted = selectedServer().id();
        std::optional<Node> found;
        for (const Node& n : *nodes)
            if (n.id() == wanted) {
                found = n;
                break;
            }
        if (!found) {
            noNode();
            co_return false;
        }
        selectedServer.set(*found);
        display_.connectedNode.set(found);
    }
    if (net::UserService* users = userService()) {
        net::UserInfoOptions options;
        options.maxRetries = 0;
        options.timeout = std::chrono::milliseconds(5000);
        co_await users->getUserInfo(options);
        if (!alive()) co_return false;
    }
    if (!selectedNetwork()) {
        showToast(kit::tr(QStringLiteral("reselectNetwork")));
        co_return false;
    }
    const bool stillLinked = co_await hasRealNetwork();
    if (!alive()) co_return false;
    if (!stillLinked) {
        showToast(noNetwork);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> VpnConnectionController::changeNetwork(Network network, bool awaitNodeList) {
    const QString id = q(network.id());
    selectedNetwork.set(network);
    UserLoginStorage::setNetwork(id);
    UserLoginStorage::setNetworkName(q(network.name()));
    resetSelectedNodeToAuto(true);
    if (awaitNodeList) co_await getServiceNodeList(id);
    else kit::spawn(getServiceNodeList(id), QStringLiteral("getServiceNodeList"));
}

void VpnConnectionController::changeNode(const Node& node) {
    selectedServer.set(node);
    UserLoginStorage::setServerId(q(node.id()));
    UserLoginStorage::setServerName(q(node.name()));
    UserLoginStorage::setServerAutoSelect(node.id() == kAutoId);
}

void VpnConnectionController::resetSelectedNodeToAuto(bool persist) {
    selectedServer.set(autoEntry());
    if (!persist) return;
    UserLoginStorage::setServerId(QString::fromLatin1(kAutoId));
    UserLoginStorage::setServerName(autoName());
    UserLoginStorage::setServerAutoSelect(true);
}

void VpnConnectionController::setSelectedNetworkNodesToPlaceholder() {
    serviceNodes.clear();
    serviceNodesLoaded.set(false);
}

void VpnConnectionController::clearSelection() {
    selectedNetwork.set(std::nullopt);
    setSelectedNetworkNodesToPlaceholder();
    resetSelectedNodeToAuto(false);
}

QCoro::Task<> VpnConnectionController::getServiceNodeList(QString networkId, std::optional<QString> preferredServerId,
                                                          bool resetToAutoIfLatestMissing) {
    const int seq = ++nodeListRequestSeq_;
    const auto current = [this, seq, networkId] { return isSelectedNetwork(networkId) && seq == nodeListRequestSeq_; };
    std::optional<QList<Node>> cached;
    if (ports_.cache) cached = ports_.cache->getNetworkNodes(networkId);
    if (current()) {
        if (!cached) setSelectedNetworkNodesToPlaceholder();
        else applySelectedNetworkNodeSnapshot(*cached, preferredServerId);
    }
    QPointer<VpnConnectionController> self(this);
    QList<Node> fresh;
    std::exception_ptr failure;
    try {
        fresh = co_await ports_.networks->getServiceNodeList(networkId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        if (current() && !cached) setSelectedNetworkNodesToPlaceholder();
        kit::logWarning(kNodesTag, QStringLiteral("Node list of %1 failed: %2").arg(networkId, errorText(failure)));
        co_return;
    }
    if (current()) applySelectedNetworkNodeSnapshot(fresh, preferredServerId, resetToAutoIfLatestMissing);
}

void VpnConnectionController::applySelectedNetworkNodeSnapshot(const QList<Node>& nodes,
                                                               const std::optional<QString>& preferredNodeId,
                                                               bool resetToAutoIfMissing) {
    const QList<Node>& shown = serviceNodes();
    bool differs = shown.size() != nodes.size();
    for (qsizetype i = 0; !differs && i < nodes.size(); ++i)
        differs = shown[i].id() != nodes[i].id() || shown[i].name() != nodes[i].name();
    if (differs) serviceNodes.assign(nodes);
    serviceNodesLoaded.set(true);
    const QString wanted = preferredNodeId ? *preferredNodeId : q(selectedServer().id());
    if (wanted.isEmpty() || wanted == QLatin1String(kAutoId)) return;
    for (const Node& n : nodes)
        if (q(n.id()) == wanted) {
            selectedServer.set(n);
            return;
        }
    if (resetToAutoIfMissing) resetSelectedNodeToAuto(false);
}

QCoro::Task<> VpnConnectionController::startInitialRestore() {
    if (!restoreStarted_) {
        restoreStarted_ = true;
        kit::spawn(
            [](QPointer<VpnConnectionController> self, kit::Completer<> task,
               kit::Completer<> completer) -> QCoro::Task<> {
                std::exception_ptr failure;
                try {
                    co_await self->restoreNetNodeSelected();
                } catch (...) {
                    failure = std::current_exception();
                }
                completer.complete();
                if (failure) task.completeError(failure);
                else task.complete();
            }(QPointer<VpnConnectionController>(this), restoreTask_, restoreCompleter_),
            QStringLiteral("initialRestore"));
    }
    co_await restoreTask_;
}

QCoro::Task<> VpnConnectionController::waitForInitialRestore() {
    if (!restoreStarted_) co_await restoreCompleter_;
    else co_await startInitialRestore();
}

QCoro::Task<> VpnConnectionController::restoreNetNodeSelected() {
    QPointer<VpnConnectionController> self(this);
    const NetworkListLoadResult result = co_await ports_.networks->getNetworkList();
    if (!self) co_return;
    if (result != NetworkListLoadResult::success) {
        kit::logWarning(kRestoreTag, QStringLiteral("The network list did not load; nothing restored"));
        co_return;
    }
    co_await restoreNetNodeSelectedFromCurrentList();
}

QCoro::Task<> VpnConnectionController::restoreNetNodeSelectedFromCurrentList() {
    const QString saved = UserLoginStorage::getNetworkID().trimmed();
    std::optional<Network> candidate;
    if (!saved.isEmpty()) {
        candidate = listedNetwork(saved);
    } else {
        for (const Network& n : VirtualNetworkSorter::sortNetworks(ports_.model->networks()))
            if (n.available_node_count() > 0) {
                candidate = n;
                break;
            }
    }
    if (!candidate) {
        kit::logInfo(kRestoreTag, QStringLiteral("No network to restore"));
        clearSelection();
        co_return;
    }
    selectedNetwork.set(candidate);
    const QString storedNode = UserLoginStorage::getServerID();
    const bool storedAuto = UserLoginStorage::getServerAutoSelect();
    resetSelectedNodeToAuto(saved.isEmpty());
    const bool realNode = !storedNode.isEmpty() && storedNode != QLatin1String(kAutoId);
    kit::logInfo(kRestoreTag, QStringLiteral("Restored network ") + q(candidate->id()));
    // Named arguments: GCC 12 releases a class-type temporary passed to a coroutine inside
    // co_await twice.
    const QString candidateId = q(candidate->id());
    const std::optional<QString> preferred = storedAuto ? std::nullopt : std::optional<QString>(storedNode);
    co_await getServiceNodeList(candidateId, preferred, !storedAuto && realNode);
}

QString VpnConnectionController::getMessage(int code) {
    const auto key = [code]() -> const char* {
        switch (static_cast<DisconnectCode>(code)) {
            case DisconnectCode::nodeOffline:
                return "nodeOffline";
            case DisconnectCode::noInternetAccess:
                return "noInternetAccess";
            case DisconnectCode::noAccessTime:
                return "noAccessTime";
            case DisconnectCode::insufficientData:
                return "insufficientData";
            case DisconnectCode::noAvailableNetwork:
                return "noAvailableNetwork";
            case DisconnectCode::noAvailableNode:
                return "noAvailNode";
            case DisconnectCode::connectingDeviceExceeded:
                return "connectingDeviceExceeded";
            case DisconnectCode::connectionUnhealthy:
                return "connectionUnhealthyDisconnect";
            case DisconnectCode::networkConfigChanged:
                return "networkConfigChangedDisconnect";
            case DisconnectCode::logout:
                break;
        }
        return "connectionVpnError";
    };
    return kit::tr(QString::fromLatin1(key()));
}

void VpnConnectionController::updateUdpProbeLatency(int ms) {
    if (ms >= 0) udpProbeLatencyMs.set(ms);
}

void VpnConnectionController::clearUdpProbeLatency() { udpProbeLatencyMs.set(0); }

// --- background refresh ---

bool VpnConnectionController::isNetworkListStale(qint64 nowMs, qint64 refreshedAtMs) {
    return refreshedAtMs <= 0 || nowMs - refreshedAtMs >= kStaleAfterMs;
}

QCoro::Task<> VpnConnectionController::refreshNetworkAndNode(bool showReselectToast) {
    if (refreshRunning_) {
        const kit::Completer<> running = *refreshRunning_;
        co_await running;
        co_return;
    }
    const kit::Completer<> mine;
    refreshRunning_ = mine;
    QPointer<VpnConnectionController> self(this);
    std::exception_ptr failure;
    try {
        co_await doRefreshNetworkAndNode(showReselectToast);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) refreshRunning_.reset();
    kit::Completer<> done = mine;
    if (failure) {
        done.completeError(failure);
        std::rethrow_exception(failure);
    }
    done.complete();
}

QCoro::Task<> VpnConnectionController::doRefreshNetworkAndNode(bool showReselectToast) {
    QPointer<VpnConnectionController> self(this);
    const bool idle = !isBusyDisplayState(display_.vpnDisplayState());
    const std::optional<Network> before = selectedNetwork();
    const NetworkListLoadResult result = co_await ports_.networks->getNetworkList();
    if (!self) co_return;
    if (result != NetworkListLoadResult::success) {
        kit::logInfo(kRefreshTag, QStringLiteral("Network list not refreshed (result %1)").arg(int(result)));
        co_return;
    }
    if (idOf(selectedNetwork()) != idOf(before)) {
        kit::logInfo(kRefreshTag, QStringLiteral("The selection changed during the refresh; left as it is"));
        co_return;
    }
    const std::optional<Network> fresh = before ? listedNetwork(q(before->id())) : std::nullopt;
    if (!idle) {
        if (fresh) selectedNetwork.set(fresh);
        kit::logInfo(kRefreshTag, QStringLiteral("Refreshed while busy; the selection is kept"));
        co_return;
    }
    if (!before) {
        if (!ports_.model->networks.isEmpty()) co_await restoreNetNodeSelectedFromCurrentList();
        co_return;
    }
    bool lost = false;
    if (fresh && fresh->available_node_count() > 0) {
        selectedNetwork.set(fresh);
    } else {
        clearSelection();
        lost = true;
    }
    if (selectedNetwork()) {
        const QString id = q(selectedNetwork()->id());
        const std::optional<QString> preferred =
            isAutoSelect() ? std::nullopt : std::optional<QString>(q(selectedServer().id()));
        const QList<Node> nodes = co_await ports_.networks->getServiceNodeList(id);
        if (!self) co_return;
        applySelectedNetworkNodeSnapshot(nodes, preferred);
        if (!isAutoSelect()) {
            std::optional<Node> found;
            for (const Node& n : serviceNodes())
                if (n.id() == selectedServer().id()) found = n;
            if (found) {
                selectedServer.set(*found);
            } else {
                clearSelection();
                lost = true;
            }
        }
    }
    if (lost) {
        kit::logInfo(kRefreshTag, QStringLiteral("The selected network is no longer usable"));
        if (showReselectToast) showToast(kit::tr(QStringLiteral("reselectNetwork")));
    }
}

QCoro::Task<> VpnConnectionController::refreshNetworkAndNodeSilently(QString reason) {
    try {
        co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed([this] { return refreshNetworkAndNode(false); });
    } catch (const std::exception& e) {
        kit::logWarning(kRefreshTag,
                        QStringLiteral("Silent refresh (%1) failed: %2").arg(reason, QString::fromUtf8(e.what())));
    } catch (...) {
        kit::logWarning(kRefreshTag, QStringLiteral("Silent refresh (%1) failed").arg(reason));
    }
}

QCoro::Task<> VpnConnectionController::refreshNetworkAndNodeIfStale(QString reason) {
    if (!hasAccessToken()) co_return;
    const qint64 refreshedAt = ports_.networks->networkListRefreshedAtMs();
    const qint64 now = kit::Clock::instance().nowMs();
    if (!isNetworkListStale(now, refreshedAt)) co_return;
    kit::logInfo(
        kRefreshTag,
        QStringLiteral("Network list stale (%1), age %2 ms").arg(reason).arg(refreshedAt > 0 ? now - refreshedAt : -1));
    co_await refreshNetworkAndNodeSilently(reason);
}

void VpnConnectionController::startForegroundAvailabilityPolling() {
    if (foregroundPoll_) return;
    foregroundPoll_ = new kit::Timer(this);
    connect(foregroundPoll_, &kit::Timer::timeout, this, [this] {
        if (!hasAccessToken() || isBusyDisplayState(display_.vpnDisplayState())) return;
        kit::spawn(refreshNetworkAndNodeIfStale(QStringLiteral("foreground_poll")), QStringLiteral("foregroundPoll"));
    });
    foregroundPoll_->start(kForegroundPollMs);
}

void VpnConnectionController::stopForegroundAvailabilityPolling() {
    if (!foregroundPoll_) return;
    foregroundPoll_->stop();
    foregroundPoll_->deleteLater();
    foregroundPoll_ = nullptr;
}

bool VpnConnectionController::isForegroundPollActive() const { return foregroundPoll_ != nullptr; }

QCoro::Task<> VpnConnectionController::refreshSelectedNetworkNodesIfStale() {
    if (!hasAccessToken() || !selectedNetwork()) co_return;
    const QString id = q(selectedNetwork()->id());
    const qint64 now = kit::Clock::instance().nowMs();
    if (!isNetworkListStale(now, ports_.networks->serviceNodeListRefreshedAtMs(id))) co_return;
    kit::logInfo(kRefreshTag, QStringLiteral("Node list of %1 stale (node_menu_opened)").arg(id));
    const std::optional<QString> preferred =
        isAutoSelect() ? std::nullopt : std::optional<QString>(q(selectedServer().id()));
    try {
        const QString* networkId = &id;
        const std::optional<QString>* preferredId = &preferred;
        co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed(
            [this, networkId, preferredId] { return getServiceNodeList(*networkId, *preferredId); });
    } catch (const std::exception& e) {
        kit::logWarning(kRefreshTag, QStringLiteral("Node refresh failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> VpnConnectionController::runConnectivityRefresh(quint64 generation) {
    static constexpr qint64 kWaitsMs[] = {1000, 3000, 6000, 10000};
    QPointer<VpnConnectionController> self(this);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (!connectivityRefreshGeneration_.isCurrent(generation) || !hasAccessToken() ||
            isBusyDisplayState(display_.vpnDisplayState()))
            co_return;
        const qint64 refreshedAt = ports_.networks->networkListRefreshedAtMs();
        if (!isNetworkListStale(kit::Clock::instance().nowMs(), refreshedAt)) co_return;
        const QString reason = QStringLiteral("connectivity_changed#%1").arg(attempt);
        co_await refreshNetworkAndNodeSilently(reason);
        if (!self || !connectivityRefreshGeneration_.isCurrent(generation)) co_return;
        if (ports_.networks->networkListRefreshedAtMs() != refreshedAt) {
            kit::logInfo(
                kRefreshTag,
                QStringLiteral("Network list refreshed after a connectivity change (attempt %1)").arg(attempt));
            co_return;
        }
        if (attempt == 5) break;
        co_await kit::sleepFor(kWaitsMs[attempt - 1]);
        if (!self) co_return;
    }
    kit::logWarning(kRefreshTag, QStringLiteral("Refresh attempts after a connectivity change are exhausted"));
}

QCoro::Task<> VpnConnectionController::scheduleNetworkAvailabilityRecheck(QString reason) {
    static constexpr qint64 kWaitsMs[] = {3000, 6000, 10000};
    const quint64 generation = availabilityRecheckGeneration_.next();
    QPointer<VpnConnectionController> self(this);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        co_await kit::sleepFor(kWaitsMs[attempt - 1]);
        if (!self) co_return;
        if (!availabilityRecheckGeneration_.isCurrent(generation)) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1 superseded").arg(reason));
            co_return;
        }
        if (!hasAccessToken()) co_return;
        if (hasAvailableNetworkNode()) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1: a network has nodes").arg(reason));
            co_return;
        }
        if (isBusyDisplayState(display_.vpnDisplayState())) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1 stopped while ").arg(reason) +
                                          toText(display_.vpnDisplayState()));
            co_return;
        }
        kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1 attempt %2").arg(reason).arg(attempt));
        const QString attemptReason = QStringLiteral("%1#%2").arg(reason).arg(attempt);
        co_await refreshNetworkAndNodeSilently(attemptReason);
        if (!self || !availabilityRecheckGeneration_.isCurrent(generation)) co_return;
        if (hasAvailableNetworkNode()) {
            kit::logInfo(kRefreshTag, QStringLiteral("Availability re-check %1: nodes are back").arg(reason));
            co_return;
        }
    }
    kit::logWarning(kRefreshTag, QStringLiteral("Availability re-check %1: still no network with nodes").arg(reason));
}

void VpnConnectionController::cancelNetworkAvailabilityRecheck() { availabilityRecheckGeneration_.invalidate(); }

QCoro::Task<> VpnConnectionController::refreshNetUserData(bool showToast) {
    if (!hasAccessToken() || isRefreshingUserData()) co_return;
    isRefreshingUserData.set(true);
    QPointer<VpnConnectionController> self(this);
    std::optional<bool> outcome;
    try {
        net::UserService* users = userService();
        const QPointer<VpnConnectionController>* guard = &self;
        outcome = co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed(
            [this, guard, users, showToast]() -> QCoro::Task<bool> {
                co_await refreshNetworkAndNode(showToast);
                if (!*guard || !users) co_return false;
                const net::UserInfoOptions defaults;
                co_return co_await users->getUserInfo(defaults);
            });
    } catch (const std::exception& e) {
        kit::logWarning(kRefreshTag,
                        QStringLiteral("Refresh of networks and user failed: ") + QString::fromUtf8(e.what()));
        outcome = false;
    } catch (...) {
        outcome = false;
    }
    if (!self) co_return;
    isRefreshingUserData.set(false);
    if (!showToast || !ports_.toasts) co_return;
    const VpnDisplayState shown = display_.vpnDisplayState();
    const bool lifted = shown == VpnDisplayState::connected || shown == VpnDisplayState::reconnecting ||
                        shown == VpnDisplayState::unhealthy;
    const std::optional<double> margin = lifted ? std::optional<double>(kConnectedToastMargin) : std::nullopt;
    if (*outcome) ports_.toasts->showNormal(kit::tr(QStringLiteral("refreshSuccess")), margin);
    else ports_.toasts->showError(kit::tr(QStringLiteral("refreshFailed")), margin);
}

// --- connected display ---

bool VpnConnectionController::isUsableDisplayName(const QString& name) {
    const QString t = name.trimmed();
    return !t.isEmpty() && t.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0;
}

std::optional<QString> VpnConnectionController::chooseDisplayName(const QList<std::optional<QString>>& candidates,
                                                                  const QString& id) {
    for (const std::optional<QString>& c : candidates) {
        if (!c) continue;
        const QString t = c->trimmed();
        if (isUsableDisplayName(t) && t != QLatin1String("--") && t != id) return t;
    }
    return std::nullopt;
}

void VpnConnectionController::cacheNodeName(const QString& name, const QString& nodeId) {
    const QString t = name.trimmed();
    if (!isUsableDisplayName(t) || t == QLatin1String("--") || t == nodeId) return;
    UserLoginStorage::setConnectedNodeName(t, nodeId);
}

void VpnConnectionController::restoreConnectedDisplayFromLocalStorage() {
    const QString networkId = UserLoginStorage::getNetworkID().trimmed();
    if (networkId.isEmpty()) {
        kit::logInfo(kDisplayTag, QStringLiteral("No stored network; connected display left as it is"));
        return;
    }
    const std::optional<Network>& shownNetwork = display_.connectedNetwork();
    if (!(shownNetwork && q(shownNetwork->id()) == networkId && isUsableDisplayName(q(shownNetwork->name())))) {
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(isSelectedNetwork(networkId), selectedNetwork() ? selectedNetwork()->name() : std::string()),
             UserLoginStorage::getNetworkName()},
            networkId);
        if (name) {
            Network n;
            n.set_id(networkId.toStdString());
            n.set_name(name->toStdString());
            display_.connectedNetwork.set(n);
            UserLoginStorage::setNetworkName(*name);
            kit::logInfo(kDisplayTag, QStringLiteral("Connected network restored from storage: ") + networkId);
        } else {
            kit::logInfo(kDisplayTag, QStringLiteral("No usable name for the stored network ") + networkId);
        }
    }
    const QString nodeId = UserLoginStorage::getServerID().trimmed();
    const bool realNode = !nodeId.isEmpty() && nodeId != QLatin1String(kAutoId);
    const bool automatic = UserLoginStorage::getServerAutoSelect() || !realNode;
    display_.connectedAutoSelect.set(automatic);
    if (realNode) {
        const std::optional<Node>& shownNode = display_.connectedNode();
        if (shownNode && q(shownNode->id()) == nodeId && isUsableDisplayName(q(shownNode->name()))) return;
        const bool selectedMatches = q(selectedServer().id()) == nodeId;
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(selectedMatches, selectedServer().name()), UserLoginStorage::getServerName()}, nodeId);
        if (name) {
            Node n;
            n.set_id(nodeId.toStdString());
            n.set_name(name->toStdString());
            display_.connectedNode.set(n);
            UserLoginStorage::setServerName(*name);
            cacheNodeName(*name, nodeId);
            kit::logInfo(kDisplayTag, QStringLiteral("Connected node restored from storage: ") + nodeId);
        } else {
            kit::logInfo(kDisplayTag, QStringLiteral("No usable name for the stored node ") + nodeId);
        }
        return;
    }
    display_.connectedNode.set(std::nullopt);
    if (automatic) {
        UserLoginStorage::setServerAutoSelect(true);
        UserLoginStorage::setServerId(QString::fromLatin1(kAutoId));
        UserLoginStorage::setServerName(autoName());
    }
}

QCoro::Task<> VpnConnectionController::syncConnectedDisplaySelection(std::optional<bool> autoSelect, QString networkId,
                                                                     QString nodeId, IsCurrent isCurrent,
                                                                     bool preserveExistingDisplayOnMiss) {
    const auto current = [&isCurrent] {
        if (!isCurrent) return true;
        const std::optional<bool> answer = isCurrent();
        return !answer || *answer;
    };
    if (networkId.isEmpty() || !current()) co_return;
    QPointer<VpnConnectionController> self(this);
    if (autoSelect) {
        display_.connectedAutoSelect.set(*autoSelect);
        UserLoginStorage::setServerAutoSelect(*autoSelect);
    }

    std::optional<Network> entry = listedNetwork(networkId);
    if (!entry) {
        NetworkListLoadResult result = NetworkListLoadResult::failure;
        try {
            result = co_await ports_.networks->getNetworkList();
        } catch (const std::exception& e) {
            kit::logWarning(kDisplayTag, QStringLiteral("Network list failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self || !current()) co_return;
        if (result != NetworkListLoadResult::success)
            kit::logWarning(kDisplayTag, QStringLiteral("Network list not loaded for ") + networkId);
        entry = listedNetwork(networkId);
    }
    if (entry && chooseDisplayName({q(entry->name())}, networkId)) {
        display_.connectedNetwork.set(entry);
        UserLoginStorage::setNetwork(networkId);
        UserLoginStorage::setNetworkName(q(entry->name()));
    } else {
        const std::optional<Network>& shown = display_.connectedNetwork();
        const bool shownMatches = shown && q(shown->id()) == networkId;
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(isSelectedNetwork(networkId), selectedNetwork() ? selectedNetwork()->name() : std::string()),
             nameIf(shownMatches, shown ? shown->name() : std::string()),
             UserLoginStorage::getNetworkID() == networkId ? std::optional<QString>(UserLoginStorage::getNetworkName())
                                                           : std::nullopt},
            networkId);
        if (name) {
            Network n;
            n.set_id(networkId.toStdString());
            n.set_name(name->toStdString());
            display_.connectedNetwork.set(n);
            UserLoginStorage::setNetwork(networkId);
            UserLoginStorage::setNetworkName(*name);
        } else if (!(preserveExistingDisplayOnMiss && shownMatches && isUsableDisplayName(q(shown->name())))) {
            display_.connectedNetwork.set(std::nullopt);
        }
    }

    if (!nodeId.isEmpty() && nodeId != QLatin1String(kAutoId)) {
        std::optional<Node> found;
        if (isSelectedNetwork(networkId))
            for (const Node& n : serviceNodes())
                if (q(n.id()) == nodeId) found = n;
        if (!found) {
            try {
                const QList<Node> nodes =
                    co_await ports_.networks->getServiceNodeList(networkId, 0, std::chrono::milliseconds(8000));
                for (const Node& n : nodes)
                    if (q(n.id()) == nodeId) found = n;
            } catch (const std::exception& e) {
                kit::logWarning(
                    kDisplayTag,
                    QStringLiteral("Node list of %1 failed: %2").arg(networkId, QString::fromUtf8(e.what())));
            }
            if (!self || !current()) co_return;
        }
        const auto show = [this, &nodeId](const Node& node) {
            display_.connectedNode.set(node);
            UserLoginStorage::setServerId(nodeId);
            UserLoginStorage::setServerName(q(node.name()));
            UserLoginStorage::setServerAutoSelect(display_.connectedAutoSelect());
            cacheNodeName(q(node.name()), nodeId);
        };
        if (found && chooseDisplayName({q(found->name())}, nodeId)) {
            show(*found);
            co_return;
        }
        const std::optional<Node>& shown = display_.connectedNode();
        const bool shownMatches = shown && q(shown->id()) == nodeId;
        const std::optional<QString> name = chooseDisplayName(
            {nameIf(q(selectedServer().id()) == nodeId, selectedServer().name()),
             nameIf(shownMatches, shown ? shown->name() : std::string()),
             UserLoginStorage::getServerID() == nodeId ? std::optional<QString>(UserLoginStorage::getServerName())
                                                       : std::nullopt,
             UserLoginStorage::getConnectedNodeName(nodeId)},
            nodeId);
        if (name) {
            Node n;
            n.set_id(nodeId.toStdString());
            n.set_name(name->toStdString());
            show(n);
        } else if (!(preserveExistingDisplayOnMiss && shownMatches && isUsableDisplayName(q(shown->name())))) {
            display_.connectedNode.set(std::nullopt);
        }
        co_return;
    }

    const std::optional<Node>& shown = display_.connectedNode();
    const bool preserved = preserveExistingDisplayOnMiss && shown && isUsableDisplayName(q(shown->name()));
    if (!preserved) display_.connectedNode.set(std::nullopt);
    if (autoSelect && *autoSelect) {
        UserLoginStorage::setServerAutoSelect(true);
        if (!preserved) {
            UserLoginStorage::setServerId(QString::fromLatin1(kAutoId));
            UserLoginStorage::setServerName(autoName());
        }
    }
}
