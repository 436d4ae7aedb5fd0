/*
 * Holds the user's choice of network and node, and carries out connect and disconnect requests. A
 * connect passes a cooldown, a busy check and a time-limited series of checks before the tunnel
 * service is started; the checks also refresh the node list and the connected display. Because
 * most steps suspend, results are guarded by a QPointer to the controller and by generation or
 * sequence numbers, so a late answer cannot overwrite newer state. Callers use init() to attach
 * the listeners, and close() detaches them and makes pending generations stale.
 */
#include "shared/modules/connection/vpn_connection_controller.h"

#include "shared/modules/connection/vpn_connection_controller_support.h"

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
using namespace vpnctl;

VpnConnectionController::VpnConnectionController(VpnConnectionControllerPorts ports, QObject* parent)
    : QObject(parent), ports_(ports) {
    // The remaining ports may be null: watch, registry, users, tokens, toasts, grpc and cache are
    // tested by the methods below before use.
    if (!ports_.model || !ports_.networks || !ports_.clock)
        throw std::invalid_argument("VpnConnectionController needs the virtual-network model and service and a clock");
}

VpnConnectionController::~VpnConnectionController() { close(); }

// The automatic choice is an ordinary node entry with a reserved id, so it can sit in
// selectedServer like a real node; isAutoSelect() recognises it by that id.
VpnConnectionController::Node VpnConnectionController::autoEntry() {
    Node n;
    n.id = QLatin1String(kAutoId);
    n.name = autoName();
    return n;
}

void VpnConnectionController::init() {
    // A second call does nothing, since it would attach each listener twice. After close() it may
    // run again.
    if (initialized_) return;
    initialized_ = true;
    // Hands over the nodes already loaded; the listener on the next line passes on later lists.
    latency_.setNodes(serviceNodes());
    bindings_ += serviceNodes.listen([this](const QList<Node>& nodes) { latency_.setNodes(nodes); });
    bindings_ += display_.vpnDisplayState.listen([this](const VpnDisplayState&) { updateProbeMode(); });
    bindings_ += ports_.model->clientVirtualIP.listen([this](const QString&) { updateProbeMode(); });
    updateProbeMode();
    if (ports_.watch) {
        // The network callback can fire after the controller is gone, so it holds a weak pointer
        // and not `this`.
        QPointer<VpnConnectionController> self(this);
        connectivity_ = ports_.watch->onRealNetworkChanged([self](const LinkSet&) {
            if (!self) return;
            // Each change takes a new number, which makes refreshes started for earlier changes
            // recognisable as outdated.
            const quint64 generation = self->connectivityRefreshGeneration_.next();
            kit::spawn(self->runConnectivityRefresh(generation), QStringLiteral("connectivityRefresh"));
        });
    }
}

// Also run by the destructor, so it must cope with a controller that was never initialised or is
// already closed: the timer may not exist yet.
void VpnConnectionController::close() {
    if (cooldownTimer_) cooldownTimer_->stop();
    stopForegroundAvailabilityPolling();
    connectivity_.cancel();
    bindings_.cancelAll();
    // Cancelling listeners does not stop coroutines already under way. A new generation makes
    // their own checks fail when they resume.
    connectivityRefreshGeneration_.invalidate();
    availabilityRecheckGeneration_.invalidate();
    if (initialized_) checkNetworkToastsReleased_ = true;
    initialized_ = false;
}

// True while the tunnel is in transition, when a "check network" message may only reflect the
// change itself. After close() it stays false, so nothing is held back by a controller no longer
// at work.
bool VpnConnectionController::holdsCheckNetworkToasts() const {
    if (checkNetworkToastsReleased_) return false;
    const VpnDisplayState s = display_.vpnDisplayState();
    return s == VpnDisplayState::reconnecting || s == VpnDisplayState::connecting ||
           s == VpnDisplayState::disconnecting;
}

void VpnConnectionController::updateProbeMode() {
    // The tunnel counts as up while reconnecting or unhealthy too, so probes go around it then.
    // While it is being set up or taken down they are suspended.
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

bool VpnConnectionController::isAutoSelect() const { return selectedServer().id == kAutoId; }

bool VpnConnectionController::hasAvailableNetworkNode() const {
    for (const Network& n : ports_.model->networks())
        if (n.availableNodeCount > 0) return true;
    return false;
}

// The request flag covers the time when the connect checks run and the display state has not
// changed yet.
bool VpnConnectionController::isNetworkNodeSelectionLocked() const {
    return isConnectRequestInProgress() || isConnectionTransactionInProgress() ||
           locksNetworkNodeSelection(display_.vpnDisplayState());
}

VpnService* VpnConnectionController::vpnService() const {
    // Looked up on each call and not kept, so a service registered later is found. Null is an
    // expected answer, and both commands log it.
    return ports_.registry ? ports_.registry->tryFind<VpnService>() : nullptr;
}

net::UserService* VpnConnectionController::userService() const {
    // A service passed in directly takes precedence over the registry.
    if (ports_.users) return ports_.users;
    return ports_.registry ? ports_.registry->tryFind<net::UserService>() : nullptr;
}

bool VpnConnectionController::hasAccessToken() const {
    return ports_.tokens && !ports_.tokens->accessToken().isEmpty();
}

bool VpnConnectionController::isSelectedNetwork(const QString& id) const {
    return selectedNetwork().has_value() && selectedNetwork()->id == id;
}

// Returns a copy, which stays valid if the model's list changes while a coroutine waits.
std::optional<VpnConnectionController::Network> VpnConnectionController::listedNetwork(const QString& id) const {
    for (const Network& n : ports_.model->networks())
        if (n.id == id) return n;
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
    // Both refusals come before any state is touched, so a refused press neither extends the
    // cooldown nor cancels an availability recheck.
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
    // Starts before the first wait. A second press that arrives while the checks run therefore
    // meets the cooldown.
    startConnectCooldown();
    QPointer<VpnConnectionController> self(this);
    bool result = false;
    // The exception is kept so that the request flag is cleared first and the caller still gets
    // the error. Without this the selection would stay locked after a failure.
    std::exception_ptr failure;
    try {
        if (co_await canConnect()) {
            // The controller went away during the checks, so no member may be read, not even to
            // find the service.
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
    // Unlike userConnect, this asks about neither cooldown nor busy state, so a connect in
    // progress can be interrupted. It starts the cooldown all the same, which holds back the next
    // connect.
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
    const qint64 now = ports_.clock->nowMs();
    // The end time only moves forward: a stored end of 9000 wins over a newly computed 8000, which
    // can occur if the clock is set back.
    connectCooldownUntilMs_ = std::max(connectCooldownUntilMs_, now + kCooldownMs);
    isConnectCooldownActive.set(true);
    // Created once and owned by the controller, so the timeout handler is connected once, however
    // many cooldowns are started.
    if (!cooldownTimer_) {
        cooldownTimer_ = new kit::Timer(this);
        cooldownTimer_->setSingleShot(true);
        connect(cooldownTimer_, &kit::Timer::timeout, this, [this] {
            connectCooldownUntilMs_ = 0;
            isConnectCooldownActive.set(false);
        });
    }
    // The single timer is restarted with the time left until the end chosen above.
    cooldownTimer_->stop();
    cooldownTimer_->start(connectCooldownUntilMs_ - now);
}

QCoro::Task<bool> VpnConnectionController::hasRealNetwork() {
    // Without a network watch the answer is no, so the connect checks refuse.
    if (!ports_.watch) co_return false;
    co_return co_await ports_.watch->hasRealNetwork();
}

QCoro::Task<bool> VpnConnectionController::canConnect() {
    // Past the limit the checks stop at their next step: no toast or selection change follows
    // the "deadlineExceeded" toast.
    const quint64 generation = gateGeneration_.next();
    // Settled either by the checks with their verdict or by the timer with nullopt, which is how
    // running out of time is told from a plain refusal.
    kit::Completer<std::optional<bool>> done;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, while captures would be lost with the temporary lambda at the first
    // suspension.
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
    // The timer is its own context object, so the handler does not depend on the controller, and
    // destroying the timer also removes the connection.
    connect(limit.get(), &kit::Timer::timeout, limit.get(), [done]() mutable { done.complete(std::nullopt); });
    limit->start(kGateLimitMs);
    QPointer<VpnConnectionController> self(this);
    const std::optional<bool> answer = co_await done;
    // The timer is local and no longer needed, so it goes before the test of whether the
    // controller survived.
    limit.reset();
    if (!self) co_return false;
    if (!answer) {
        // The checks may still be waiting for an answer. Making their generation stale turns
        // alive() false, and they end without a message.
        gateGeneration_.invalidate();
        kit::logWarning(kGateTag, QStringLiteral("The connect checks passed their 30 s limit"));
        showToast(kit::tr(QStringLiteral("deadlineExceeded")));
        co_return false;
    }
    co_return *answer;
}

QCoro::Task<bool> VpnConnectionController::doCanConnect(quint64 generation) {
    QPointer<VpnConnectionController> self(this);
    // Tested after each wait: false once the controller is gone, the limit has passed or a newer
    // round of checks has begun.
    const auto alive = [&self, generation] { return self && self->gateGeneration_.isCurrent(generation); };
    const bool linked = co_await hasRealNetwork();
    if (!alive()) co_return false;
    if (!linked) {
        showToast(kit::tr(QStringLiteral("networkConnectionErrorCheck")));
        co_return false;
    }
    if (!selectedNetwork()) {
        showToast(kit::tr(QStringLiteral("selectNetworkFirst")));
        co_return false;
    }
    // Copied because the user may pick another network while the list is fetched; the copy is
    // compared with the selection afterwards.
    const QString networkId = selectedNetwork()->id;
    // The call and the co_await are kept apart because a QString is passed by value, the kind of
    // argument the note in fetchGateNodes is about.
    auto fetch = fetchGateNodes(networkId, generation);
    const std::optional<QList<Node>> nodes = co_await std::move(fetch);
    // For nullopt the message, if one was due, has already been shown by fetchGateNodes.
    if (!alive() || !nodes) co_return false;
    if (!isSelectedNetwork(networkId)) {
        showToast(kit::tr(QStringLiteral("selectNetworkFirst")));
        co_return false;
    }
    // Published before the selection is judged, so the list on show is up to date even when the
    // chosen node turns out to be missing.
    serviceNodes.assign(*nodes);
    serviceNodesLoaded.set(true);
    if (!showGateSelection(*nodes)) co_return false;
    auto last = finalGateChecks(generation);
    co_return co_await std::move(last);
}

QCoro::Task<std::optional<QList<VpnConnectionController::Node>>> VpnConnectionController::fetchGateNodes(
    QString networkId, quint64 generation) {
    QPointer<VpnConnectionController> self(this);
    std::optional<QList<Node>> nodes;
    std::exception_ptr fetchError;
    try {
        // Pointers only: GCC 12 releases a class-type temporary handed to a coroutine inside
        // co_await twice, and this closure is one.
        VirtualNetworkService* networks = ports_.networks;
        // networkId is a by-value parameter and lives in this coroutine's frame, so the pointer
        // stays valid until the fetch is finished.
        const QString* id = &networkId;
        // The general "check network" toast is held back because this method picks its own message
        // below, and shows none if the cache can help.
        nodes = co_await GrpcErrorMessage::runWithCheckNetworkToastSuppressed(
            [networks, id] { return networks->getServiceNodeList(*id, 0, std::chrono::milliseconds(5000)); });
    } catch (...) {
        fetchError = std::current_exception();
    }
    // Comes before the error is looked at, so an outdated fetch shows no toast.
    if (!self || !gateGeneration_.isCurrent(generation)) co_return std::nullopt;
    if (!fetchError) co_return nodes;
    kit::logWarning(kGateTag, QStringLiteral("Node list of %1 failed: %2").arg(networkId, errorText(fetchError)));
    // The cache is used only after an error. A fetched list that is empty counts as an answer and
    // leads to "noAvailNode" later.
    if (ports_.cache) nodes = ports_.cache->getNetworkNodes(networkId);
    if (!nodes) {
        // The wording depends on whether nodes of this network are already on show.
        if (isSelectedNetwork(networkId) && !serviceNodes.isEmpty()) showToast(kit::tr(QStringLiteral("checkNetwork")));
        else showToast(kNodeListFailed);
        co_return std::nullopt;
    }
    kit::logInfo(kGateTag, QStringLiteral("Using the cached node list of ") + networkId);
    co_return nodes;
}

bool VpnConnectionController::showGateSelection(const QList<Node>& nodes) {
    // Shared by both refusals. It clears the connected display, since the network may already have
    // been set when the node is found missing.
    const auto noNode = [this] {
        display_.clearConnected();
        showToast(kit::tr(QStringLiteral("noAvailNode")));
        return false;
    };
    if (nodes.isEmpty()) return noNode();
    display_.connectedNetwork.set(selectedNetwork());
    display_.connectedAutoSelect.set(isAutoSelect());
    // An automatic choice names no node yet, so the node is left blank and a non-empty list is
    // enough to pass.
    if (isAutoSelect()) {
        display_.connectedNode.set(std::nullopt);
        return true;
    }
    const QString wanted = selectedServer().id;
    std::optional<Node> found;
    for (const Node& n : nodes)
        if (n.id == wanted) {
            found = n;
            break;
        }
    // With nodes a and b in the list and c selected, the connect is refused; it does not fall back
    // to the automatic choice.
    if (!found) return noNode();
    // Takes the entry from the new list, so a renamed node shows its current name. Storage is not
    // written here.
    selectedServer.set(*found);
    display_.connectedNode.set(found);
    return true;
}

QCoro::Task<bool> VpnConnectionController::finalGateChecks(quint64 generation) {
    QPointer<VpnConnectionController> self(this);
    const auto alive = [&self, generation] { return self && self->gateGeneration_.isCurrent(generation); };
    if (net::UserService* users = userService()) {
        net::UserInfoOptions options;
        options.maxRetries = 0;
        options.timeout = std::chrono::milliseconds(5000);
        // The returned value is not examined, so any answer lets the checks go on. An exception is
        // not caught here and travels through canConnect to userConnect.
        co_await users->getUserInfo(options);
        if (!alive()) co_return false;
    }
    // The selection was present at the start but may have been cleared during the waits since
    // then.
    if (!selectedNetwork()) {
        showToast(kit::tr(QStringLiteral("reselectNetwork")));
        co_return false;
    }
    // The link is asked about again because the fetches above take time and it may have dropped
    // meanwhile.
    const bool stillLinked = co_await hasRealNetwork();
    if (!alive()) co_return false;
    if (!stillLinked) {
        showToast(kit::tr(QStringLiteral("networkConnectionErrorCheck")));
        co_return false;
    }
    co_return true;
}

QCoro::Task<> VpnConnectionController::changeNetwork(Network network, bool awaitNodeList) {
    const QString id = network.id;
    // Must come before the node list is requested: getServiceNodeList applies its results only for
    // the selected network.
    selectedNetwork.set(network);
    UserLoginStorage::setNetwork(id);
    UserLoginStorage::setNetworkName(network.name);
    // A node of the previous network means nothing in the new one, so the choice returns to
    // automatic, in storage too.
    resetSelectedNodeToAuto(true);
    if (awaitNodeList) co_await getServiceNodeList(id);
    else kit::spawn(getServiceNodeList(id), QStringLiteral("getServiceNodeList"));
}

void VpnConnectionController::changeNode(const Node& node) {
    selectedServer.set(node);
    UserLoginStorage::setServerId(node.id);
    UserLoginStorage::setServerName(node.name);
    // Keeps the stored flag in line with the stored id, as restoreConnectedDisplayFromLocalStorage
    // reads both.
    UserLoginStorage::setServerAutoSelect(node.id == kAutoId);
}

void VpnConnectionController::resetSelectedNodeToAuto(bool persist) {
    selectedServer.set(autoEntry());
    // Without persist only the choice in memory changes, and the stored node can still be restored
    // later.
    if (!persist) return;
    UserLoginStorage::setServerId(QString::fromLatin1(kAutoId));
    UserLoginStorage::setServerName(autoName());
    UserLoginStorage::setServerAutoSelect(true);
}

void VpnConnectionController::setSelectedNetworkNodesToPlaceholder() {
    // Empty and not loaded means "not known yet"; an empty list with the loaded flag set means the
    // network has no nodes.
    serviceNodes.clear();
    serviceNodesLoaded.set(false);
}

void VpnConnectionController::clearSelection() {
    selectedNetwork.set(std::nullopt);
    setSelectedNetworkNodesToPlaceholder();
    // Storage is left alone, so this clears the current selection but not the remembered one.
    resetSelectedNodeToAuto(false);
}

QCoro::Task<> VpnConnectionController::getServiceNodeList(QString networkId, std::optional<QString> preferredServerId,
                                                          bool resetToAutoIfLatestMissing) {
    // Results count only for the newest request and the selected network. If request 1 answers
    // after request 2 was made for the same network, the ids match but 1 is not 2, and the answer
    // is dropped.
    const int seq = ++nodeListRequestSeq_;
    const auto current = [this, seq, networkId] { return isSelectedNetwork(networkId) && seq == nodeListRequestSeq_; };
    std::optional<QList<Node>> cached;
    if (ports_.cache) cached = ports_.cache->getNetworkNodes(networkId);
    // The cached nodes are shown at once while the fetch runs. Without them the list is emptied,
    // so nodes of the previous network are not shown under this one.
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
    // Must precede current(), which reads members through `this`.
    if (!self) co_return;
    if (failure) {
        // After a failure a cached list stays on show; only without one does the list go back to
        // the placeholder.
        if (current() && !cached) setSelectedNetworkNodesToPlaceholder();
        kit::logWarning(kNodesTag, QStringLiteral("Node list of %1 failed: %2").arg(networkId, errorText(failure)));
        co_return;
    }
    // Only the fetched list carries the reset flag, so a node missing from the cached copy is not
    // given up on this flag's account before the answer is in.
    if (current()) applySelectedNetworkNodeSnapshot(fresh, preferredServerId, resetToAutoIfLatestMissing);
}

void VpnConnectionController::applySelectedNetworkNodeSnapshot(const QList<Node>& nodes,
                                                               const std::optional<QString>& preferredNodeId,
                                                               bool resetToAutoIfMissing) {
    const QList<Node>& shown = serviceNodes();
    // Ids, names and their order are compared, and an equal list is not assigned again, so
    // listeners are not told of a change that is none. The size test comes first and keeps the
    // index within both lists.
    bool differs = shown.size() != nodes.size();
    for (qsizetype i = 0; !differs && i < nodes.size(); ++i)
        differs = shown[i].id != nodes[i].id || shown[i].name != nodes[i].name;
    if (differs) serviceNodes.assign(nodes);
    serviceNodesLoaded.set(true);
    // A preferred id takes precedence over the current choice, for instance when a remembered node
    // is to be selected again.
    const QString wanted = preferredNodeId ? *preferredNodeId : selectedServer().id;
    // The automatic choice is not an entry of the list, so looking for it would count as missing.
    if (wanted.isEmpty() || wanted == QLatin1String(kAutoId)) return;
    for (const Node& n : nodes)
        if (n.id == wanted) {
            selectedServer.set(n);
            return;
        }
    // Resets the choice in memory only; the stored node id remains for a later list that has it
    // again.
    if (resetToAutoIfMissing) resetSelectedNodeToAuto(false);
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
        // Logout and codes without a case of their own share the general message, so any code gets
        // a text.
        return "connectionVpnError";
    };
    return kit::tr(QString::fromLatin1(key()));
}

void VpnConnectionController::updateUdpProbeLatency(int ms) {
    // A negative value is ignored and the last latency stays; 0 is accepted and is also what
    // clearUdpProbeLatency sets.
    if (ms >= 0) udpProbeLatencyMs.set(ms);
}

void VpnConnectionController::clearUdpProbeLatency() { udpProbeLatencyMs.set(0); }

// --- background refresh ---
