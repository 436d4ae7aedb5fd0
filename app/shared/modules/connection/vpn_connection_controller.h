#pragma once

#include "shared/models/vpn_enums.h"
#include "shared/modules/connection/connection_display.h"
#include "shared/modules/connection/node_latency.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/reactive.h"
#include "kit/subscription.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NetworkNodeMemoryCache;
class NetworkWatch;
class UserModel;
class VirtualNetwork;
class VirtualNetworkService;
class VpnService;

namespace net {
class GrpcClient;
class TokenStore;
class UserService;
}  // namespace net

namespace kit {
class Clock;
class Timer;
}  // namespace kit

// The toasts of the connection controller; `bottomMarginExtra` lifts the toast above the
// connected panel (none: the default margin).
class ConnectionToasts {
public:
    virtual ~ConnectionToasts() = default;
    virtual void showNormal(const QString& text, std::optional<double> bottomMarginExtra) = 0;
    virtual void showError(const QString& text, std::optional<double> bottomMarginExtra) = 0;
};

// What the controller works with. `model` and `networks` are required; without `watch` no real
// network is ever seen (the gate refuses), without `tokens` no access token; the other pointers
// may be absent and their step is skipped. The VpnService, and the user service when `users` is
// not set, are looked up in `registry` at each use.
struct VpnConnectionControllerPorts {
    VirtualNetwork* model = nullptr;
    VirtualNetworkService* networks = nullptr;
    NetworkNodeMemoryCache* cache = nullptr;
    UserModel* user = nullptr;
    net::UserService* users = nullptr;
    net::GrpcClient* grpc = nullptr;
    const net::TokenStore* tokens = nullptr;
    NetworkWatch* watch = nullptr;
    ConnectionToasts* toasts = nullptr;
    kit::Deps* registry = nullptr;  // none: no tunnel service, and no user service unless `users`
    kit::Clock* clock = nullptr;    // the cooldown's and the list refresh's "now"
};

// The process-wide controller of the connection: the selection of network and node, the node
// list, the connect cooldown and gate, the initial restore, the background list refresh and the
// network and node shown as connected. The only entry for a user's connect and disconnect.
class VpnConnectionController : public QObject, public kit::Lifecycle {
    Q_OBJECT
public:
    using Network = NetworkInfo;
    using Node = ServiceNodeInfo;
    // An optional question "is this configuration still the current one?"; none counts as yes.
    using IsCurrent = std::function<std::optional<bool>()>;

    static constexpr const char* kAutoId = "Auto";
    static constexpr qint64 kCooldownMs = 3'000;
    static constexpr qint64 kGateLimitMs = 30'000;
    static constexpr qint64 kForegroundPollMs = 30'000;
    static constexpr qint64 kStaleAfterMs = 10'000;
    static constexpr qint64 kConnectedToastMargin = 160;

    explicit VpnConnectionController(VpnConnectionControllerPorts ports, QObject* parent = nullptr);
    ~VpnConnectionController() override;

    void onInit() override { init(); }
    void onClose() override { close(); }
    // Binds the latency registry and subscribes to real-network changes. Idempotent.
    void init();
    // Cancels the timers, the poll, the subscription and the running loops.
    void close();
    // True while a connection changes (connecting, reconnecting, disconnecting): no "check network"
    // toast then. False for good once the controller closed after init.
    bool holdsCheckNetworkToasts() const;

    // --- commands ---
    QCoro::Task<bool> userConnect();
    QCoro::Task<bool> userDisconnect();
    void startConnectCooldown();
    QCoro::Task<> changeNetwork(Network network, bool awaitNodeList = true);
    void changeNode(const Node& node);
    QCoro::Task<> getServiceNodeList(QString networkId, std::optional<QString> preferredServerId = std::nullopt,
                                     bool resetToAutoIfLatestMissing = false);
    QCoro::Task<> startInitialRestore();
    QCoro::Task<> waitForInitialRestore();
    QCoro::Task<> restoreNetNodeSelected();
    QCoro::Task<> restoreNetNodeSelectedFromCurrentList();
    static QString getMessage(int code);
    void updateUdpProbeLatency(int ms);
    void clearUdpProbeLatency();

    // --- background refresh and connected display ---
    static bool isNetworkListStale(qint64 nowMs, qint64 refreshedAtMs);
    QCoro::Task<> refreshNetworkAndNode(bool showReselectToast);
    QCoro::Task<> refreshNetworkAndNodeIfStale(QString reason);
    QCoro::Task<> refreshNetworkAndNodeSilently(QString reason);
    void startForegroundAvailabilityPolling();
    void stopForegroundAvailabilityPolling();
    bool isForegroundPollActive() const;
    QCoro::Task<> refreshSelectedNetworkNodesIfStale();
    QCoro::Task<> scheduleNetworkAvailabilityRecheck(QString reason);
    void cancelNetworkAvailabilityRecheck();
    QCoro::Task<> refreshNetUserData(bool showToast);
    void restoreConnectedDisplayFromLocalStorage();
    QCoro::Task<> syncConnectedDisplaySelection(std::optional<bool> autoSelect, QString networkId, QString nodeId,
                                                IsCurrent isCurrent = {}, bool preserveExistingDisplayOnMiss = false);

    // A trimmed text that is not empty and not "null" in any letter case.
    static bool isUsableDisplayName(const QString& name);
    // The first candidate that, trimmed, is usable, not "--" and not `id`; trimmed.
    static std::optional<QString> chooseDisplayName(const QList<std::optional<QString>>& candidates, const QString& id);
    static Node autoEntry();

    // --- state ---
    ConnectionDisplay& display() { return display_; }
    kit::Rx<VpnDisplayState>& vpnDisplayState() { return display_.vpnDisplayState; }
    kit::Rx<std::optional<Network>>& connectedNetwork() { return display_.connectedNetwork; }
    kit::Rx<std::optional<Node>>& connectedNode() { return display_.connectedNode; }
    kit::Rx<bool>& connectedAutoSelect() { return display_.connectedAutoSelect; }

    kit::Rx<std::optional<Network>> selectedNetwork;
    kit::RxList<Node> serviceNodes;
    kit::Rx<bool> serviceNodesLoaded{false};
    kit::Rx<Node> selectedServer{autoEntry()};
    kit::Rx<int> udpProbeLatencyMs{0};
    kit::Rx<bool> isRefreshingUserData{false};
    kit::Rx<bool> isConnectCooldownActive{false};
    kit::Rx<bool> isConnectRequestInProgress{false};
    // Set and cleared by the tray's network and node switch.
    kit::Rx<bool> isConnectionTransactionInProgress{false};

    bool isAutoSelect() const;
    bool hasAvailableNetworkNode() const;
    bool hasConnectableNode() const { return !serviceNodes.isEmpty(); }
    bool isNetworkNodeSelectionLocked() const;
    qint64 connectCooldownUntilMs() const { return connectCooldownUntilMs_; }
    int nodeListRequestSeq() const { return nodeListRequestSeq_; }
    VpnService* vpnService() const;
    net::UserService* userService() const;
    NodeLatencyManager& nodeLatency() { return latency_; }
    // No network selected and the automatic node, as after a sign-out.
    void clearSelection();

private:
    QCoro::Task<bool> canConnect();
    QCoro::Task<bool> doCanConnect(quint64 generation);
    // The selected network's node list for the gate, else its cached one; none after the toast.
    QCoro::Task<std::optional<QList<Node>>> fetchGateNodes(QString networkId, quint64 generation);
    // Shows the network and node about to connect; false after the "no node" toast.
    bool showGateSelection(const QList<Node>& nodes);
    // The user's data refreshed and the link checked once more.
    QCoro::Task<bool> finalGateChecks(quint64 generation);
    QCoro::Task<bool> hasRealNetwork();
    QCoro::Task<> doRefreshNetworkAndNode(bool showReselectToast);
    QCoro::Task<> runConnectivityRefresh(quint64 generation);
    void applySelectedNetworkNodeSnapshot(const QList<Node>& nodes, const std::optional<QString>& preferredNodeId,
                                          bool resetToAutoIfMissing = false);
    void resetSelectedNodeToAuto(bool persist = false);
    void setSelectedNetworkNodesToPlaceholder();
    void showToast(const QString& text, bool error = false);
    bool hasAccessToken() const;
    bool isSelectedNetwork(const QString& id) const;
    std::optional<Network> listedNetwork(const QString& id) const;
    void cacheNodeName(const QString& name, const QString& nodeId);
    void updateProbeMode();

    VpnConnectionControllerPorts ports_;
    ConnectionDisplay display_;
    NodeLatencyManager latency_;
    qint64 connectCooldownUntilMs_ = 0;
    kit::Timer* cooldownTimer_ = nullptr;
    kit::Timer* foregroundPoll_ = nullptr;
    int nodeListRequestSeq_ = 0;
    kit::Generation gateGeneration_;
    kit::Generation availabilityRecheckGeneration_;
    kit::Generation connectivityRefreshGeneration_;
    // The running network refresh; later callers wait for it.
    std::optional<kit::Completer<>> refreshRunning_;
    kit::Subscription connectivity_;
    kit::Subscriptions bindings_;
    bool initialized_ = false;
    bool checkNetworkToastsReleased_ = false;
    bool restoreStarted_ = false;
    kit::Completer<> restoreTask_;
    kit::Completer<> restoreCompleter_;
};
