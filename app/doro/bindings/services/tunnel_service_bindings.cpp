/*
 * Connects the tunnel service, the native stream events and the logout to the connection
 * controller, the control-stream client and the virtual network. Small adapters implement the port
 * interfaces and pass calls on, so the service depends on interfaces alone.
 * registerTunnelServices() makes the adapters first, builds the service from raw pointers to them,
 * and then makes the event channel, which needs the finished service. The registry holds the
 * adapters in one shared struct, and the raw pointers and references between the objects rely on
 * that. Some adapter calls await their work, while others spawn it and return at once.
 */
#include "doro/bindings/services/tunnel_service_bindings.h"

#include "doro/bindings/net_wiring.h"
#include "doro/bindings/services/desktop_host_services.h"
#include "doro/bindings/services/service_control_programs.h"
#include "doro/bindings/services/tunnel_service_ports.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_stage_monitor.h"
#include "doro/channel/grpc_stream_channel_desktop.h"
#include "doro/channel/overlay_disconnect_dialog_host.h"
#include "doro/channel/tunnel_plugin_channel.h"
#include "doro/common/utils/logout_ports.h"
#include "doro/main/service_query.h"
#include "shared/base/app_environment.h"
#include "shared/base/common_ui.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/common/utils/network_watch.h"
#include "shared/common/utils/tunnel_udp_probe_client.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/net/net_services.h"
#include "shared/net/services/virtual_network_service.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/log.h"

#include <QHostInfo>

#include <stdexcept>

namespace doro {
namespace {

// A missing node and a node with a blank id both give "", so callers test for emptiness alone; "
// n1 " becomes "n1".
QString nodeId(const std::optional<VpnConnectionController::Node>& node) {
    return node ? node->id.trimmed() : QString();
}

// The connection controller as the tunnel service and the native events use it.
class ControllerTunnelPorts final : public TunnelSelection, public StreamEventController {
public:
    // Keeps a reference and no ownership, so the controller must outlive this object.
    explicit ControllerTunnelPorts(VpnConnectionController& c) : c_(c) {}

    // TunnelSelection
    bool isAutoSelect() const override { return c_.isAutoSelect(); }
    // The network id is passed on as held, while the node and server ids beside it are trimmed.
    // With no network selected it is an empty string.
    QString selectedNetworkId() const override {
        const auto& n = c_.selectedNetwork();
        return n ? n->id : QString();
    }
    // The first call returns the observable and the second reads its present value, so the answer
    // follows the controller and is never a cached copy.
    QString connectedNodeId() const override { return nodeId(c_.connectedNode()()); }
    QString selectedServerId() const override { return c_.selectedServer().id.trimmed(); }
    bool connectedAutoSelect() const override { return c_.connectedAutoSelect()(); }
    void saveUserSelection() override {
        // The automatic choice writes just the flag here and leaves the server id and name alone.
        // After a manual choice of "s1", switching to automatic sets the flag to true without this
        // method touching "s1".
        if (c_.isAutoSelect()) {
            UserLoginStorage::setServerAutoSelect(true);
        } else {
            const auto& s = c_.selectedServer();
            UserLoginStorage::setServerId(s.id);
            UserLoginStorage::setServerName(s.name);
            UserLoginStorage::setServerAutoSelect(false);
        }
        // The network is stored in both modes. With none selected, nothing is written, so this
        // does not replace the stored network with an empty one.
        if (const auto& n = c_.selectedNetwork()) {
            UserLoginStorage::setNetwork(n->id);
            UserLoginStorage::setNetworkName(n->name);
        }
    }
    // The ids are taken by value because a coroutine outlives the call that starts it, and
    // references could dangle after a suspension. Inside the body, nodeId is the parameter and
    // hides the helper function above.
    QCoro::Task<> syncConnectedDisplaySelection(bool autoSelect, QString networkId, QString nodeId,
                                                std::function<std::optional<bool>()> isCurrent) override {
        auto task = c_.syncConnectedDisplaySelection(autoSelect, networkId, nodeId, std::move(isCurrent));
        co_await std::move(task);
    }
    void restoreConnectedDisplayFromLocalStorage() override { c_.restoreConnectedDisplayFromLocalStorage(); }
    // Narrows to int; values up to 2,147,483,647 ms, about 24 days, pass unchanged.
    void updateUdpProbeLatency(qint64 ms) override { c_.updateUdpProbeLatency(static_cast<int>(ms)); }

    // StreamEventController
    VpnDisplayState displayState() const override { return c_.vpnDisplayState()(); }
    void setDisplayState(VpnDisplayState state) override { c_.vpnDisplayState().set(state); }
    void clearUdpProbeLatency() override { c_.clearUdpProbeLatency(); }
    bool autoSelect() const override { return c_.isAutoSelect(); }
    // The connected network comes before the selected one, since the user may select another while
    // the tunnel is up. With "A" connected and "B" selected the result is "A"; with nothing
    // connected it is "B", and with neither it is empty.
    QString shownNetworkId() const override {
        if (const auto& n = c_.connectedNetwork()()) return n->id;
        return selectedNetworkId();
    }
    void syncConnectedDisplaySelection(std::optional<bool> autoSelect, const QString& networkId,
                                       const QString& serviceNodeId, bool preserveExistingDisplayOnMiss) override {
        // Spawned and not awaited, so the caller goes on before the display is known to be in
        // step. The {} is an empty isCurrent callback: this path gives the controller no way to
        // ask whether the request is still the latest.
        kit::spawn(
            c_.syncConnectedDisplaySelection(autoSelect, networkId, serviceNodeId, {}, preserveExistingDisplayOnMiss),
            QStringLiteral("connected display sync"));
    }
    void startConnectCooldown() override { c_.startConnectCooldown(); }
    // Awaited, unlike the two refreshes below, so the caller resumes after the controller's
    // disconnect has ended.
    QCoro::Task<> userDisconnect() override {
        auto task = c_.userDisconnect();
        co_await std::move(task);
    }
    void refreshNetUserData(bool force) override {
        // The caller gets no result and no sign of completion; code that needs the refreshed data
        // cannot rely on it being there when this returns.
        kit::spawn(c_.refreshNetUserData(force), QStringLiteral("refreshNetUserData"));
    }
    void scheduleNetworkAvailabilityRecheck(const QString& reason) override {
        kit::spawn(c_.scheduleNetworkAvailabilityRecheck(reason), QStringLiteral("availability recheck"));
    }
    QString getMessage(int code) const override { return VpnConnectionController::getMessage(code); }

private:
    VpnConnectionController& c_;
};

// The control-stream client as the tunnel service, the native events and the logout use it.
class StreamClientPorts final : public TunnelStream, public StreamPortHealth, public LogoutStreamControl {
public:
    // The registry is kept for a later lookup: the event channel that removeGrpcStreamListener()
    // needs is registered after this object is made, so it cannot be passed in here.
    StreamClientPorts(GrpcStreamClient& client, kit::Deps& deps) : client_(client), deps_(deps) {}

    QCoro::Task<std::optional<ControlStreamMessage>> clientNodeOnline(OnlineConfigSink* sink, bool autoSelect,
                                                                      bool isReconnect, QString networkId,
                                                                      QString nodeId) override {
        auto task = client_.clientNodeOnline(sink, autoSelect, isReconnect, networkId, nodeId);
        co_return co_await std::move(task);
    }
    QCoro::Task<std::optional<ControlStreamMessage>> switchClientNodeOnline(OnlineConfigSink* sink, bool autoSelect,
                                                                            QString networkId, QString nodeId,
                                                                            qint64 setupTimeoutMs) override {
        // Nothing is caught here, so a failure to start the stream reaches the caller through the
        // co_await. The caller's setup limit is passed on and replaces the client's default.
        auto task = client_.switchClientNodeOnline(sink, autoSelect, networkId, nodeId, setupTimeoutMs);
        co_return co_await std::move(task);
    }
    QCoro::Task<> disposeStream() override {
        auto task = client_.disposeStream();
        co_await std::move(task);
    }
    void beginPortHealthConfigGeneration(const QString& reason) override {
        client_.beginPortHealthConfigGeneration(reason);
    }
    void resetPortHealthObservation(const QString& reason) override { client_.resetPortHealthObservation(reason); }
    void pausePortHealthReporting(bool preserveUnhealthy, const QString& reason) override {
        // The client's third argument, keepProbe, is left at its default of false, so a pause
        // asked for through this port does not request that the probe be kept.
        client_.pausePortHealthReporting(preserveUnhealthy, reason);
    }
    bool isUdpProbeHealthy() const override { return client_.isUdpProbeHealthy(); }
    // Reads the flag the stream was opened with, which can differ from the controller's present
    // choice if the user changed it since. No value means that there is no stream, which is not
    // the same as a manual selection.
    std::optional<bool> currentStreamAutoSelect() const override {
        if (auto* s = client_.currentStream()) return s->params().autoSelect;
        return std::nullopt;
    }
    bool hasCurrentStream() const override { return client_.currentStream() != nullptr; }
    bool currentStreamHasRecentMessage() const override {
        auto* s = client_.currentStream();
        // Without a stream the answer is false, so a caller cannot tell a silent stream from a
        // missing one by this alone; hasCurrentStream() separates the two.
        return s && s->hasRecentMessage();
    }
    QCoro::Task<> reconnectNow() override {
        // Without a stream the task ends at once. It opens nothing, because a first connect has to
        // go through clientNodeOnline().
        if (auto* s = client_.currentStream()) {
            auto task = s->reconnectNow(true, true);
            co_await std::move(task);
        }
    }

    // LogoutStreamControl
    void removeGrpcStreamListener() override {
        // A logout can come before the channel has been registered, and then there is no listener
        // to remove. The removal is spawned, so the logout does not wait for it to end.
        if (deps_.isRegistered<GrpcStreamChannelDesktop>())
            kit::spawn(deps_.find<GrpcStreamChannelDesktop>()->removeGrpcStreamListener(),
                       QStringLiteral("remove stream listener"));
    }

private:
    GrpcStreamClient& client_;
    kit::Deps& deps_;
};

// The virtual network and its service as the tunnel service and the native events use them.
class NetworkTunnelPorts final : public TunnelConfigProcessor,
                                 public StreamConfigApplier,
                                 public StreamSelectionStore,
                                 public StreamTrafficSink {
public:
    // The access model may be null, as it comes from an optional lookup; the network and its
    // service are required and held by reference.
    NetworkTunnelPorts(VirtualNetwork& network, VirtualNetworkService& service, AccessControlModel* access)
        : network_(network), service_(service), access_(access) {}

    QCoro::Task<> processOnlineConfig(ControlStreamMessage message) override {
        // The message was taken by value, so this coroutine owns it and can move it on without a
        // further copy.
        auto task = service_.processOnlineConfig(std::move(message));
        co_await std::move(task);
    }
    QCoro::Task<> startTrafficObfuscation() override {
        auto task = service_.startConfiguredObfuscation();
        co_await std::move(task);
    }
    QCoro::Task<> stopTrafficObfuscation() override {
        auto task = service_.stopTrafficObfuscation();
        co_await std::move(task);
    }
    QCoro::Task<QString> resolveHost(QString name) override {
        kit::Completer<QHostInfo> done;
        // The lookup is asynchronous and leaves the thread free meanwhile. Qt delivers the result
        // on the calling thread, which therefore needs a running event loop. The callback holds
        // its own copy of the completer, and completing that copy resumes the co_await below.
        QHostInfo::lookupHost(name, [done](const QHostInfo& info) mutable { done.complete(info); });
        const QHostInfo info = co_await done;
        // Prefers IPv4 whatever the order of the reply: if an IPv6 address comes first and an IPv4
        // one second, the second is returned.
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) co_return a.toString();
        // Reached when the reply holds no IPv4 address; the first of the others is used.
        if (!info.addresses().isEmpty()) co_return info.addresses().first().toString();
        // A failed lookup and a reply without addresses both leave the list empty, so both end in
        // this exception, which the awaiting caller receives.
        throw std::runtime_error(("Could not resolve hostname: " + name).toStdString());
    }
    void updateTrafficUsed(qint64 bytes) override {
        // Without an access model the figure is dropped.
        if (access_) access_->updateTrafficUsed(bytes);
    }

    // StreamConfigApplier
    QCoro::Task<> apply(const ControlStreamMessage& message) override {
        // The order matters: calculateAllowedIPs() takes no arguments and so has to work from what
        // the two calls before it stored. The message is a reference, but it is read before the
        // co_await and not after, so it need not outlive the first suspension.
        network_.updateConnectionResponse(message);
        service_.updateBasicConfig(message.config());
        auto task = service_.calculateAllowedIPs();
        co_await std::move(task);
    }
    // Read from the network at each call, because a connect makes a new key pair and a kept copy
    // would go stale.
    QString clientPubKey() const override { return network_.clientPubKey; }

    // StreamSelectionStore
    void setNetwork(const QString& id) override { UserLoginStorage::setNetwork(id); }
    // These setters write the same stored selection as saveUserSelection(), but they take ids
    // alone and leave the stored names to others.
    void setServerId(const QString& id) override { UserLoginStorage::setServerId(id); }
    void setServerAutoSelect(bool on) override { UserLoginStorage::setServerAutoSelect(on); }

    // StreamTrafficSink
    void updateAccountTrafficUsed(qint64 used) override { updateTrafficUsed(used); }
    void applyTotals(double recv, double sent, std::optional<double> recvIncr,
                     std::optional<double> sentIncr) override {
        // The increments are optional and are passed on as they come; a missing one is not turned
        // into zero here.
        TrafficStatsManager::instance().applyTotals(recv, sent, recvIncr, sentIncr);
    }

private:
    VirtualNetwork& network_;
    VirtualNetworkService& service_;
    AccessControlModel* access_;
};

// The shared plug-in is a process-wide object that the caller must not delete, while each
// makeChannel() call returns a new channel that the caller owns.
class PluginChannels final : public TunnelChannels {
public:
    TunnelPluginInterface* shared() override { return &TunnelPlugin::instance(); }
    std::unique_ptr<TunnelPluginInterface> makeChannel() override { return std::make_unique<TunnelPluginChannel>(); }
};

// The readiness probe with its own probe client; latency goes to the controller.
class ReadinessProbe final : public TunnelReadinessProbe, private ProbeObserver, private RealNetworkCache {
public:
    explicit ReadinessProbe(TunnelSelection& selection)
        : selection_(selection), client_(this, this, kit::Clock::instance(), QString::fromLatin1(kTunnelServiceName)) {}
    QCoro::Task<bool> probeOnce(QString host, int port) override {
        auto task = client_.probeOnce(host, port);
        co_return co_await std::move(task);
    }

private:
    // Ignored because the caller learns the outcome from the result of probeOnce(); latency is the
    // one observation passed on.
    void onStatusChanged(bool) override {}
    void onLatency(qint64 ms) override { selection_.updateUdpProbeLatency(ms); }
    void log(const QString& message, const QString& level) override {
        // An exact "WARN" is logged as a warning, and every other level as information.
        if (level == QLatin1String("WARN")) kit::logWarning(QStringLiteral("win.vpn.readiness"), message);
        else kit::logInfo(QStringLiteral("win.vpn.readiness"), message);
    }
    // The per-packet lines: console only, never the log file.
    void consoleLog(const QString& message, const QString& level) override {
        logUtil().printToConsole(message, level == QLatin1String("WARN") ? LogLevel::Warning : LogLevel::Info,
                                 QStringLiteral("vpn.port"));
    }
    bool hasRealNetworkCached() override { return NetworkWatch::instance().hasRealNetworkCached(); }

    // Must stay declared before client_. Members are made in this order, so the reference is set
    // before the client receives this object as its observer, and it is still valid while the
    // client is destroyed.
    TunnelSelection& selection_;
    TunnelUdpProbeClient client_;
};

// The native events as the tunnel service reaches them.
class ChannelStreamEvents final : public TunnelStreamEvents {
public:
    explicit ChannelStreamEvents(GrpcStreamChannelDesktop& channel) : channel_(channel) {}
    QCoro::Task<> addGrpcStreamListener(TunnelPluginInterface* plugin) override {
        auto task = channel_.addGrpcStreamListener(plugin);
        co_await std::move(task);
    }
    QCoro::Task<> showDisconnectDialogIfNeeded(int code) override {
        auto task = channel_.showDisconnectDialogIfNeeded(code);
        co_await std::move(task);
    }

private:
    GrpcStreamChannelDesktop& channel_;
};

// The tunnel service's session as the native events read and change it.
class ServiceStreamSession final : public StreamEventSession {
public:
    // Keeps no state of its own: each read goes to the service, so the native events and the
    // service see the same session.
    explicit ServiceStreamSession(WindowsVpnService& s) : s_(s) {}
    UserIntent intent() const override { return s_.intent(); }
    VpnTunnelState lifecycle() const override { return s_.lifecycle(); }
    bool userDisconnectRequested() const override { return s_.session().userDisconnectRequested; }
    bool sessionReady() const override { return s_.session().sessionReady; }
    qint64 connectedAtMs() const override { return s_.connectedSinceMs(); }
    // Writes back to the service's own start time, which connectedAtMs() then returns, so there is
    // no second time to keep in step.
    void setConnectedAtMs(qint64 ms) override { s_.adoptConnectedSince(ms); }
    bool canAcceptRemoteConfigEvents() const override { return s_.canAcceptRemoteConfigEvents(); }
    bool canApplyNativeSessionStats() const override { return s_.canApplyNativeSessionStats(); }
    void markSessionReady(const QString& reason) override { s_.markSessionReady(reason); }
    void setGrpcStreamReconnect(bool on) override { s_.setGrpcStreamReconnect(on); }
    void beginAutomaticReconnect(const QString& reason) override { s_.beginAutomaticReconnect(reason); }
    void finishAutomaticReconnect(const QString& reason) override { s_.finishAutomaticReconnect(reason); }
    void onGrpcStreamRecovered() override { s_.onGrpcStreamRecovered(); }

private:
    WindowsVpnService& s_;
};

// Everything the registrations make for the tunnel service, kept for the life of the process.
struct TunnelServiceParts {
    // Declared before the probe, which refers to it. Members are destroyed in reverse order, so
    // the probe goes first.
    std::unique_ptr<ControllerTunnelPorts> controller;
    std::unique_ptr<StreamClientPorts> stream;
    std::unique_ptr<NetworkTunnelPorts> network;
    std::unique_ptr<PluginChannels> channels;
    std::unique_ptr<ReadinessProbe> probe;
    std::unique_ptr<OverlayDisconnectDialogHost> dialogs;
    // This and the session stay null until registerNativeStreamEvents() fills them, since both
    // need objects that are made after the tunnel service.
    std::unique_ptr<ChannelStreamEvents> events;
    std::unique_ptr<ServiceStreamSession> session;
    std::shared_ptr<ServiceControl> serviceControl;
    std::shared_ptr<ServiceControl> taskkill;
};

}  // namespace

namespace {

std::shared_ptr<TunnelServiceParts> makeTunnelServiceParts(kit::Deps& deps, VpnConnectionController& controller,
                                                           GrpcStreamClient& client, VirtualNetwork& network) {
    auto parts = std::make_shared<TunnelServiceParts>();
    parts->controller = std::make_unique<ControllerTunnelPorts>(controller);
    parts->stream = std::make_unique<StreamClientPorts>(client, deps);
    // The virtual network service is dereferenced at once and so must already be registered. The
    // access model may be missing, and the adapter checks for that.
    parts->network = std::make_unique<NetworkTunnelPorts>(network, *deps.find<VirtualNetworkService>(),
                                                          deps.tryFind<AccessControlModel>());
    parts->channels = std::make_unique<PluginChannels>();
    // Needs the controller adapter made above, to which it reports latency.
    parts->probe = std::make_unique<ReadinessProbe>(*parts->controller);
    parts->dialogs = std::make_unique<OverlayDisconnectDialogHost>();
    parts->serviceControl = makeServiceControlProgram();
    parts->taskkill = makeTaskkillProgram();
    return parts;
}

WindowsVpnServicePorts tunnelServicePorts(kit::Deps& deps, TunnelServiceParts& parts,
                                          VpnConnectionController& controller, VirtualNetwork& network) {
    // Filled with plain pointers that own nothing; the parts, the controller and the network must
    // outlive the service built from them.
    WindowsVpnServicePorts ports;
    ports.display = &controller.display();
    ports.network = &network;
    ports.traffic = &TrafficStatsManager::instance();
    // Null when no toast service is registered, as is the stale cleanup below when there is none.
    ports.toasts = deps.tryFind<CommonUi>();
    ports.selection = parts.controller.get();
    ports.stream = parts.stream.get();
    ports.configs = parts.network.get();
    ports.channels = parts.channels.get();
    ports.probe = parts.probe.get();
    ports.serviceControl = parts.serviceControl.get();
    ports.taskkill = parts.taskkill.get();
    // Taken from the stream client's services, so the tunnel service and the manager calls use the
    // same logout.
    ports.logout = deps.find<GrpcStreamClient>()->managerServices().logout;
    ports.staleCleanup = deps.tryFind<StaleServiceCleanup>();
    return ports;
}

// The native control-stream events; subscribed at each tunnel start.
void registerNativeStreamEvents(kit::Deps& deps, TunnelServiceParts& parts, WindowsVpnService& service) {
    // Made here and not with the other parts because it needs the finished service, which was
    // itself built from those parts.
    parts.session = std::make_unique<ServiceStreamSession>(service);
    GrpcStreamChannelPorts channelPorts;
    channelPorts.session = parts.session.get();
    channelPorts.controller = parts.controller.get();
    // 21. The stage monitor is made at its first lookup, not here.
    channelPorts.registry = &deps;
    // One adapter fills this port and the two after it, so configurations, stored selection and
    // traffic from the native events all arrive at the same object.
    channelPorts.configs = parts.network.get();
    channelPorts.selection = parts.network.get();
    channelPorts.traffic = parts.network.get();
    channelPorts.dialogs = parts.dialogs.get();
    channelPorts.portHealth = parts.stream.get();
    // Points into the stream client, which must therefore outlive the channel.
    channelPorts.net = &deps.find<GrpcStreamClient>()->managerServices();
    auto* channel = deps.put(std::make_shared<GrpcStreamChannelDesktop>(channelPorts), {}, true);
    parts.events = std::make_unique<ChannelStreamEvents>(*channel);
    // Closes a loop: the service reaches the channel through the events, and the channel reaches
    // the service through the session. The links are plain pointers and references, so the loop
    // creates no shared ownership that would keep the objects alive.
    service.setStreamEvents(parts.events.get());
}

}  // namespace

// The three lookups are dereferenced below without a check, so their objects must be registered
// before this is called.
void registerTunnelServices(kit::Deps& deps) {
    auto* controller = deps.find<VpnConnectionController>();
    auto* client = deps.find<GrpcStreamClient>();
    auto* network = deps.find<VirtualNetwork>();
    auto parts = makeTunnelServiceParts(deps, *controller, *client, *network);
    // The registry's share keeps the parts alive after this function returns; the service and the
    // monitor's factory hold just raw pointers to them.
    deps.put<TunnelServiceParts>(parts, {}, true);

    // 22. Made at once, handed out lazily under the interface.
    auto service = std::make_shared<WindowsVpnService>(tunnelServicePorts(deps, *parts, *controller, *network));
    deps.put<WindowsVpnService>(service, {}, true);
    // Both entries lead to the same service. This pointer shares ownership with the concrete one,
    // so a lookup by interface never makes a second service.
    deps.lazyPut<VpnService>([service] { return std::shared_ptr<VpnService>(service, service.get()); }, {}, true);

    // 21. Made at its first lookup.
    TunnelServiceParts* p = parts.get();
    // The factory below runs after this function has returned, so it captures this pointer and the
    // one above by value and relies on the registry to keep both objects alive.
    WindowsVpnService* s = service.get();
    deps.lazyPut<BaseVpnStageMonitor>(
        [p, s] {
            auto monitor = std::make_shared<WindowsVpnStageMonitor>(*s, *p->controller, *p->stream, *p->channels,
                                                                    TrafficStatsManager::instance());
            // Also enters the monitor under its concrete type. That entry appears when this
            // factory runs, so the first lookup has to be by BaseVpnStageMonitor.
            kit::Deps::instance().put<WindowsVpnStageMonitor>(monitor, {}, true);
            return std::shared_ptr<BaseVpnStageMonitor>(monitor, monitor.get());
        },
        {}, true);

    registerNativeStreamEvents(deps, *parts, *service);
    // Points at the stream adapter but shares ownership of the whole parts struct, so the adapter
    // cannot be freed while this entry exists.
    deps.put<LogoutStreamControl>(std::shared_ptr<LogoutStreamControl>(parts, parts->stream.get()), {}, true);

    // 20. After the connection controller.
    auto power = deps.put(std::make_shared<WindowsPowerService>(AppEnvironment::messenger(), deps), {}, true);
    power->initialize();
    deps.put(std::make_shared<NativeDialogService>(AppEnvironment::messenger()), {}, true);
    deps.put(std::make_shared<Udp2rawService>(), {}, true);

    // No "checkNetwork" toast while a connection changes; the controller's close ends it.
    if (auto* suppressor = deps.tryFind<ConnectionChangeToastSuppressor>()) suppressor->follow(controller);
}

}  // namespace doro
