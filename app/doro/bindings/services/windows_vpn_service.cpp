#include "doro/bindings/services/windows_vpn_service.h"

#include "doro/channel/tunnel_plugin_channel.h"
#include "doro/main/service_query.h"
#include "shared/base/common_ui.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/net_services.h"

#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include "manager/v25/client.pb.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <stdexcept>

namespace {

namespace pb = manager::v25::client;

const QString kWindowsVpnServiceTag = QStringLiteral("win.vpn");
const QString kFetchTag = QStringLiteral("win.vpn.fetch");
const QString kCacheTag = QStringLiteral("win.vpn.cache");
const QString kSelectionTag = QStringLiteral("win.vpn.selection");
const QString kReadinessTag = QStringLiteral("win.vpn.readiness");
const QString kNodeSwitchTag = QStringLiteral("win.vpn.node_switch");
const QString kGrpcTag = QStringLiteral("win.grpc");
const QString kReconnectTag = QStringLiteral("win.grpc.reconnect");
const QString kConfigTag = QStringLiteral("win.grpc.config");
const QString kUnhealthyTag = QStringLiteral("vpn.unhealthy");
const QString kPortTag = QStringLiteral("vpn.port");
const QString kPowerTag = QStringLiteral("win.power");

QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception_ptr& error) {
    if (!error) return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString serviceName() { return QString::fromLatin1(WindowsVpnService::kServiceName); }

bool isIpv4Literal(const QString& text) {
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return dotted.match(text).hasMatch() && QHostAddress(text).protocol() == QAbstractSocket::IPv4Protocol;
}

// A lost stream whose host name no longer resolves: the runtime's own wording, as the classifier
// knows it.
bool isDnsLookupError(const QString& error) {
    return !error.isEmpty() && net::GrpcErrorClassifier::classifyText(error) == net::GrpcErrorClass::NameResolution;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Hands the messages of a stream after its setup to one of the service's handlers.
class WindowsVpnService::MessageSink final : public OnlineConfigSink {
public:
    MessageSink(WindowsVpnService* service, bool nodeSwitch) : service_(service), nodeSwitch_(nodeSwitch) {}
    void onConfig(const ControlStreamMessage& message) override {
        if (!service_) return;
        if (nodeSwitch_) service_->handleNodeSwitchStreamMessage(message);
        else service_->handleStreamMessage(message);
    }
    void onSetupError(const net::NetError& error) override {
        kit::logWarning(kFetchTag, QStringLiteral("clientNodeOnline failed: ") + error.message());
    }

private:
    QPointer<WindowsVpnService> service_;
    bool nodeSwitch_;
};

WindowsVpnService::WindowsVpnService(WindowsVpnServicePorts ports, QObject* parent)
    : VpnServiceSessionReadyMixin(*ports.display, *ports.network, ports.toasts, *ports.traffic, parent),
      ports_(ports),
      streamSink_(std::make_unique<MessageSink>(this, false)),
      switchSink_(std::make_unique<MessageSink>(this, true)) {
    tail_.complete();
}

WindowsVpnService::~WindowsVpnService() = default;

QCoro::Task<> WindowsVpnService::idle() {
    // A drain or a pending start may queue more work behind what ran; wait until none is left.
    for (int round = 0; round < 64; ++round) {
        auto marker = runSerialized<void>([]() -> QCoro::Task<> { co_return; });
        co_await std::move(marker);
        if (!configDrainScheduled_ && tail_.isCompleted()) co_return;
    }
}

// ----- predicates -----

bool WindowsVpnService::hasEstablishedConnection() const { return session().everConnected(display_.vpnDisplayState()); }

bool WindowsVpnService::shouldGateInitialReadiness() const {
    const ConnectionSession& s = session();
    return s.intent == UserIntent::userConnect && s.connectedSinceMs == 0 && !s.readinessCompleted;
}

bool WindowsVpnService::hasStablePortHealthSession() const {
    if (!session().active() || session().streamReconnect) return false;
    if (streamTeardownInProgress_ || streamTeardownApplied_) return false;
    if (state_.awaitingGrpcConfig || state_.pendingConfig || configDrainScheduled_) return false;
    if (pendingStops_ > 0 || state_.pendingStartToken != 0 || state_.startInProgress) return false;
    return true;
}

bool WindowsVpnService::canResumePortHealthReporting() const {
    return hasStablePortHealthSession() && session().stage == SessionStage::connected;
}

bool WindowsVpnService::isExpectedConfigCurrent(int token, int generation) const {
    if (token == 0) return true;
    if (generation < 0) return false;
    if (state_.awaitingGrpcConfig) return false;
    if (generation != state_.streamGeneration || generation != state_.preparedGeneration) return false;
    return token >= state_.queuedToken() && token == state_.preparedToken && token == state_.pendingStartToken;
}

bool WindowsVpnService::hasPreparedConfig() const {
    const VirtualNetwork& n = virtualNetwork_;
    return !n.config.isEmpty() && !n.endpoint.isEmpty() && !n.clientPubKey.isEmpty() && !n.clientPrivateKey.isEmpty();
}

QCoro::Task<bool> WindowsVpnService::isTunnelStageConnected() {
    auto task = ports_.channels->shared()->stage();
    co_return (co_await std::move(task)) == VpnStage::connected;
}

void WindowsVpnService::setDisplay(VpnDisplayState state, const QString& reason) {
    writeDisplayStateDirectly(state, reason);
}

void WindowsVpnService::showErrorToast(const QString& key) {
    if (toasts_) toasts_->showErrorToast(kit::tr(key), std::nullopt);
}

// ----- start -----

// What one connect attempt leaves behind: retry, readiness, health, guard and the connected time.
void WindowsVpnService::resetAttemptState() {
    tunnelStoppedForRecovery_ = false;
    ++readinessProbeGeneration_;
    teardownGuardUntilMs_ = 0;
    forgetAttempt();
}

void WindowsVpnService::initialConnectReset() {
    resetAttemptState();
    state_.resetConfigState();
}

QCoro::Task<bool> WindowsVpnService::start(bool isReconnect, bool userIntent) {
    if (userIntent) {
        updateIntent(UserIntent::userConnect);
        resetGrpcReconnectTeardown(true);
        state_.resetDisconnectDebounce();
        if (!isReconnect) initialConnectReset();
    }
    if (isReconnect) armGrpcReconnectTeardownGuard(QStringLiteral("start_reconnect"));
    beginUserConnectAttempt(!isReconnect, !isReconnect);
    auto task = runSerialized<bool>([this, isReconnect] { return startInternal(isReconnect); });
    co_return co_await std::move(task);
}

QCoro::Task<bool> WindowsVpnService::startInternal(bool isReconnect, int expectedConfigToken,
                                                   int expectedStreamGeneration) {
    QPointer<WindowsVpnService> self(this);
    state_.startInProgress = true;
    bool up = false;
    std::exception_ptr failure;
    try {
        auto body = startBody(isReconnect, expectedConfigToken, expectedStreamGeneration);
        up = co_await std::move(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    state_.startInProgress = false;
    if (failure) {
        kit::logError(kWindowsVpnServiceTag, QStringLiteral("Windows VPN connect failed: ") + errorText(failure));
        if (!session().retrying) {
            try {
                auto cleanup = cleanupResources();
                co_await std::move(cleanup);
            } catch (...) {
                kit::logWarning(kWindowsVpnServiceTag, QStringLiteral("cleanup after a failed start failed: ") +
                                                           errorText(std::current_exception()));
            }
            if (!self) co_return false;
            showErrorToast(QStringLiteral("doroConnectionError"));
            handleStartFailed(isReconnect);
        }
        co_return false;
    }
    if (up && hasStablePortHealthSession() && session().stage == SessionStage::connected)
        ports_.stream->resetPortHealthObservation(QStringLiteral("windowsTunnelStartSuccess"));
    co_return up;
}

QCoro::Task<bool> WindowsVpnService::startBody(bool isReconnect, int expectedConfigToken,
                                               int expectedStreamGeneration) {
    QPointer<WindowsVpnService> self(this);
    if (expectedConfigToken == 0 && state_.pendingConfig) {
        scheduleGrpcConfigDrain();
        co_return false;
    }
    if (expectedConfigToken != 0 && !isExpectedConfigCurrent(expectedConfigToken, expectedStreamGeneration))
        co_return false;
    int token = 0;
    int generation = -1;
    if (state_.canUsePreparedConfig(hasPreparedConfig(), isReconnect)) {
        token = expectedConfigToken != 0 ? expectedConfigToken : state_.preparedToken;
        generation = expectedConfigToken != 0 ? expectedStreamGeneration : state_.preparedGeneration;
    } else {
        auto fetch = fetchConfigFromServer(isReconnect);
        const bool fetched = co_await std::move(fetch);
        if (!self || !fetched) co_return false;
        token = state_.preparedToken;
        generation = state_.preparedGeneration;
        state_.pendingStartToken = token;
    }
    if (ports_.staleCleanup) {
        auto stale = ports_.staleCleanup->finished();
        co_await std::move(stale);
        if (!self) co_return false;
    }
    auto cleanup = cleanupWireGuardService();
    co_await std::move(cleanup);
    if (!self) co_return false;
    if (!session().active()) {
        handleInitialConnectFailed();
        co_return false;
    }
    if (!isExpectedConfigCurrent(token, generation)) co_return false;
    // After the cleanup, which stops an earlier tunnel's relay.
    auto relay = ports_.configs->startTrafficObfuscation();
    co_await std::move(relay);
    if (!self) co_return false;
    auto save = saveSelection();
    co_await std::move(save);
    auto establish = establishVpnConnection();
    const bool up = co_await std::move(establish);
    if (!self) co_return false;
    if (up && !isExpectedConfigCurrent(token, generation)) {
        ports_.stream->pausePortHealthReporting(session().unhealthy(), QStringLiteral("configSupersededDuringStart"));
        auto stopTask = stopInternal(true, false);
        co_await std::move(stopTask);
        co_return false;
    }
    if (!up) co_return false;
    tunnelStoppedForRecovery_ = false;
    armGrpcReconnectTeardownGuard(QStringLiteral("tunnel_connect_success"));
    resetGrpcReconnectTeardown(!session().streamReconnect);
    state_.pendingStartToken = 0;
    tunnelStarted();
    onConnectSuccess();
    co_return true;
}

void WindowsVpnService::handleStartFailed(bool isReconnect) {
    if (isReconnect && hasEstablishedConnection()) VpnServiceSessionReadyMixin::onConnectFailed();
    else handleInitialConnectFailed();
}

void WindowsVpnService::handleInitialConnectFailed() {
    resetAttemptState();
    resetGrpcReconnectTeardown(true);
    VpnServiceSessionReadyMixin::onConnectFailed();
    setDisplay(VpnDisplayState::disconnected, QStringLiteral("initial_connect_failed"));
}

QString WindowsVpnService::resolveRequestedServiceNodeId() const {
    if (nodeSwitchAutoSelect_) return effectiveAutoSelect() ? QString() : nodeSwitchNodeId_;
    if (ports_.selection->isAutoSelect()) return QString();
    const QString connected = ports_.selection->connectedNodeId().trimmed();
    if (!connected.isEmpty()) return connected;
    const QString selected = ports_.selection->selectedServerId().trimmed();
    if (!selected.isEmpty()) {
        kit::logWarning(kSelectionTag,
                        QStringLiteral("connected node missing during internal rebuild; use selected node"));
        return selected;
    }
    throw std::runtime_error("Windows VPN service node is unavailable");
}

bool WindowsVpnService::effectiveAutoSelect() const {
    if (nodeSwitchAutoSelect_) return *nodeSwitchAutoSelect_;
    if (const auto streamAuto = ports_.stream->currentStreamAutoSelect()) return *streamAuto;
    return ports_.selection->isAutoSelect();
}

QCoro::Task<bool> WindowsVpnService::fetchConfigFromServer(bool isReconnect) {
    QPointer<WindowsVpnService> self(this);
    std::exception_ptr failure;
    try {
        const QString nodeId = resolveRequestedServiceNodeId();
        const QString networkId = ports_.selection->selectedNetworkId();
        const bool autoSelect = effectiveAutoSelect();
        auto open = ports_.stream->clientNodeOnline(streamSink_.get(), autoSelect, isReconnect, networkId, nodeId);
        const std::optional<ControlStreamMessage> message = co_await std::move(open);
        if (!self) co_return false;
        if (!message) {
            if (!session().active()) co_return false;
            if (!session().retrying) {
                kit::logWarning(kFetchTag, QStringLiteral("VPN config fetch failed"));
                showErrorToast(QStringLiteral("checkNetwork"));
                handleStartFailed(isReconnect);
            }
            co_return false;
        }
        const int generation = state_.streamGeneration;
        const int token = state_.nextGrpcToken();
        auto process = processAndCacheConfig(*message, token, generation);
        co_await std::move(process);
        if (!self) co_return false;
        if (state_.streamGeneration == generation && !state_.awaitingGrpcConfig && !state_.pendingConfig) {
            auto sync = syncConnectedDisplayForConfig(*message, token, generation);
            co_await std::move(sync);
            co_return true;
        }
        state_.preparedToken = 0;
        state_.preparedGeneration = state_.streamGeneration;
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    kit::logError(kFetchTag, QStringLiteral("VPN config fetch error: ") + errorText(failure));
    if (!session().active()) co_return false;
    if (!session().retrying) {
        showErrorToast(QStringLiteral("checkNetwork"));
        handleStartFailed(isReconnect);
    }
    co_return false;
}

QCoro::Task<bool> WindowsVpnService::processAndCacheConfig(ControlStreamMessage message, int token, int generation) {
    QPointer<WindowsVpnService> self(this);
    const QString old = virtualNetwork_.config;
    auto process = ports_.configs->processOnlineConfig(message);
    co_await std::move(process);
    if (!self) co_return false;
    markSessionReady(QStringLiteral("grpc_action_connect_windows"));
    virtualNetwork_.config = virtualNetwork_.generateWireGuardConfig();
    state_.preparedToken = token;
    state_.preparedGeneration = generation;
    const bool changed = old.isEmpty() || old != virtualNetwork_.config;
    if (changed) rebuildForNewConfiguration();
    kit::logInfo(kCacheTag, QStringLiteral("VPN config cached configSeq=%1 changed=%2").arg(token).arg(flag(changed)));
    co_return changed;
}

QCoro::Task<> WindowsVpnService::saveSelection() {
    ports_.selection->saveUserSelection();
    co_return;
}

QCoro::Task<bool> WindowsVpnService::establishVpnConnection() {
    QPointer<WindowsVpnService> self(this);
    if (!connectionFacade_) connectionFacade_ = std::make_unique<ConnectionFacade>(ports_.channels->makeChannel());
    if (!facadeInitialized_) {
        kit::logInfo(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] ConnectionFacade initialize started"));
        auto init = connectionFacade_->initialize();
        co_await std::move(init);
        if (!self) co_return false;
        facadeInitialized_ = true;
    }
    if (ports_.events) {
        auto listen = ports_.events->addGrpcStreamListener(ports_.channels->shared());
        co_await std::move(listen);
        if (!self) co_return false;
    }
    QString managerIp = virtualNetwork_.managerIp;
    QString serverIp = virtualNetwork_.serverIp;
    if (!managerIp.isEmpty() && !isIpv4Literal(managerIp)) {
        auto lookup = ports_.configs->resolveHost(managerIp);
        managerIp = co_await std::move(lookup);
    }
    if (!serverIp.isEmpty() && !isIpv4Literal(serverIp)) {
        auto lookup = ports_.configs->resolveHost(serverIp);
        serverIp = co_await std::move(lookup);
    }
    if (!self) co_return false;
    resolveRequestedServiceNodeId();
    ConnectParams params;
    params.providerBundleIdentifier = QString::fromLatin1(TunnelPluginChannel::kProviderBundleIdentifier);
    params.managerIp = managerIp;
    params.wgQuickConfig = virtualNetwork_.config;
    params.serverAddress = virtualNetwork_.endpoint;
    params.serverIp = serverIp;
    params.splitDomains = virtualNetwork_.splitDomains;
    params.dnsServers = virtualNetwork_.dnsServers;
    auto connectTask = connectionFacade_->connect(std::move(params));
    co_await std::move(connectTask);
    if (!self) co_return false;
    auto readiness = waitForInitialReadinessOrRecover();
    const bool ready = co_await std::move(readiness);
    if (!self || !ready) co_return false;
    kit::logInfo(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] tunnel connected"));
    co_return true;
}

// ----- readiness -----

QCoro::Task<bool> WindowsVpnService::waitForInitialReadinessOrRecover() {
    QPointer<WindowsVpnService> self(this);
    if (!shouldGateInitialReadiness()) co_return true;
    const QString host = virtualNetwork_.serviceVirtualIP().trimmed();
    const qint64 port = virtualNetwork_.probePort;
    if (host.isEmpty() || port < 1 || port > 65535) {
        kit::logWarning(
            kReadinessTag,
            QStringLiteral("skip readiness probe because target missing host=%1 port=%2").arg(host).arg(port));
    } else {
        const int generation = ++readinessProbeGeneration_;
        if (!session().active()) co_return false;
        kit::logInfo(kReadinessTag, QStringLiteral("readiness probe window recoveryAttempted=%1 host=%2 port=%3")
                                        .arg(flag(session().readinessRebuildAttempted), host)
                                        .arg(port));
        auto probe = ports_.probe->probeOnce(host, static_cast<int>(port));
        const bool passed = co_await std::move(probe);
        if (!self) co_return false;
        if (!passed) co_return handleInitialReadinessFailed();
        if (!session().active() || generation != readinessProbeGeneration_) co_return false;
    }
    completeInitialReadiness(true);
    co_return true;
}

bool WindowsVpnService::handleInitialReadinessFailed() {
    kit::logWarning(kReadinessTag,
                    QStringLiteral("initial readiness probe failed recoveryAttempted=%1 preparedToken=%2")
                        .arg(flag(session().readinessRebuildAttempted))
                        .arg(state_.preparedToken));
    if (!session().active()) return false;
    if (session().streamReconnect || state_.awaitingGrpcConfig) {
        kit::logInfo(kReadinessTag,
                     QStringLiteral("readiness failed while gRPC is reconnecting, wait for new stream config"));
        return false;
    }
    if (!session().readinessRebuildAttempted && state_.preparedToken != 0) {
        state_.pendingStartToken = state_.preparedToken;
        beginReadinessRebuild();
        kit::logWarning(kReadinessTag, QStringLiteral("readiness failed, rebuild WireGuard service once"));
        kit::spawn(stop(true), QStringLiteral("readiness rebuild stop"));
        return false;
    }
    if (session().readinessRebuildAttempted) {
        kit::logWarning(
            kReadinessTag,
            QStringLiteral("readiness still failed after rebuild, promote connected for port health reporter"));
        completeInitialReadiness(false);
        return true;
    }
    showErrorToast(QStringLiteral("doroConnectionError"));
    handleInitialConnectFailed();
    return false;
}

void WindowsVpnService::completeInitialReadiness(bool probePassed) {
    if (session().readinessCompleted) return;
    completeReadiness();
    kit::logInfo(kReadinessTag,
                 QStringLiteral("initial readiness finished probePassed=%1, promote connected").arg(flag(probePassed)));
    // No probe came back through this tunnel: it counts as up for the port-health reporter, but
    // shows as unhealthy, never as connected, until that reporter's probe answers.
    if (!probePassed) markConnectionUnhealthy();
    VpnServiceSessionReadyMixin::onVpnStageChanged(VpnTunnelState::connected);
}

void WindowsVpnService::onVpnStageChanged(VpnTunnelState state) {
    if (state == VpnTunnelState::connected && shouldGateInitialReadiness()) {
        kit::logInfo(kReadinessTag, QStringLiteral("hold native connected until readiness probe passes"));
        holdConnecting();
        refreshVpnDisplayState();
        return;
    }
    VpnServiceSessionReadyMixin::onVpnStageChanged(state);
}

void WindowsVpnService::onConnectSuccess() {
    if (shouldGateInitialReadiness()) {
        holdConnecting();
        refreshVpnDisplayState();
        return;
    }
    VpnServiceSessionReadyMixin::onConnectSuccess();
}

// ----- stop -----

QCoro::Task<> WindowsVpnService::stop(bool isReconnect, bool userIntent) {
    QPointer<WindowsVpnService> self(this);
    if (userIntent) updateIntent(UserIntent::userDisconnect);
    if (!session().active()) {
        resetGrpcReconnectTeardown(true);
        state_.resetConfigState();
        tunnelStoppedForRecovery_ = false;
        beginUserStop();
    }
    const bool keepUnhealthy = (session().unhealthy() && session().recovering()) ||
                               (isReconnect && session().unhealthy() && session().active());
    if (keepUnhealthy) {
        kit::logInfo(kUnhealthyTag,
                     QStringLiteral("stop keep unhealthy state during internal reconnect unhealthy=%1 "
                                    "recovery=%2 isReconnect=%3")
                         .arg(flag(session().unhealthy()), flag(session().recovering()), flag(isReconnect)));
    } else {
        resetConnectionUnhealthyState();
    }
    ports_.stream->pausePortHealthReporting(
        keepUnhealthy, isReconnect ? QStringLiteral("tunnelReconnectStop") : QStringLiteral("tunnelStop"));
    cancelConnectAttempt();
    ++pendingStops_;
    std::exception_ptr failure;
    try {
        auto task = runSerialized<void>([this, isReconnect] { return stopInternal(isReconnect); });
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    --pendingStops_;
    if (state_.pendingConfig && session().active()) scheduleGrpcConfigDrain();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> WindowsVpnService::stopInternal(bool isReconnect, bool startPendingAfterStop) {
    QPointer<WindowsVpnService> self(this);
    std::exception_ptr failure;
    try {
        try {
            auto counter = ports_.channels->shared()->stopTrafficCounter();
            co_await std::move(counter);
        } catch (...) {
            kit::logInfo(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] stop traffic counter skipped: ") +
                                                    errorText(std::current_exception()));
        }
        if (!self) co_return;
        if (connectionFacade_ && facadeInitialized_) {
            try {
                auto stopVpn = connectionFacade_->stopVpn();
                co_await std::move(stopVpn);
            } catch (...) {
                kit::logWarning(kWindowsVpnServiceTag,
                                QStringLiteral("[WindowsVpn] ConnectionFacade.stopVpn failed: ") +
                                    errorText(std::current_exception()));
            }
            if (!self) co_return;
        }
        if (!isReconnect) {
            auto force = forceStopService();
            co_await std::move(force);
            auto del = ports_.serviceControl->run({QStringLiteral("DELETE"), serviceName()});
            const doro::ServiceControlResult deleted = co_await std::move(del);
            if (!self) co_return;
            if (deleted.exitCode == 0)
                kit::logInfo(kWindowsVpnServiceTag,
                             QStringLiteral("[WindowsVpn] service deleted name=") + serviceName());
            state_.resetConfigState();
            tunnelStoppedForRecovery_ = false;
            traffic_.resetForNewSession();
        }
        auto cleanup = cleanupResources();
        co_await std::move(cleanup);
        if (!self) co_return;
        onDisconnectComplete();
        if (!isReconnect) {
            auto dispose = ports_.stream->disposeStream();
            co_await std::move(dispose);
            co_return;
        }
        if (!session().active()) {
            state_.resetConfigState();
            co_return;
        }
        if (startPendingAfterStop && state_.pendingStartToken != 0) {
            if (!state_.pendingConfig) {
                kit::logInfo(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] stop finished, pending start found"));
                kit::spawn(start(true), QStringLiteral("pending reconnect start"));
            } else {
                kit::logInfo(
                    kWindowsVpnServiceTag,
                    QStringLiteral("[WindowsVpn] stop finished, newer gRPC config queued before pending start"));
                scheduleGrpcConfigDrain();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        kit::logError(kWindowsVpnServiceTag, QStringLiteral("Windows VPN stop failed: ") + errorText(failure));
        std::rethrow_exception(failure);
    }
}

// ----- service cleanup -----

QCoro::Task<std::optional<WindowsVpnService::QueryResult>> WindowsVpnService::queryService() {
    auto run = ports_.serviceControl->run({QStringLiteral("queryex"), serviceName()});
    const doro::ServiceControlResult r = co_await std::move(run);
    if (r.exitCode != 0) co_return std::nullopt;
    static const QRegularExpression statePattern(QStringLiteral("STATE\\s*:\\s*\\d+\\s+([A-Z_]+)"));
    static const QRegularExpression pidPattern(QStringLiteral("PID\\s*:\\s*(\\d+)"));
    QueryResult result;
    result.raw = r.standardOutput;
    const auto state = statePattern.match(r.standardOutput);
    if (state.hasMatch()) result.state = state.captured(1);
    const auto pid = pidPattern.match(r.standardOutput);
    if (pid.hasMatch()) {
        bool ok = false;
        const qint64 value = pid.captured(1).toLongLong(&ok);
        if (ok) result.pid = value;
    }
    co_return result;
}

QCoro::Task<> WindowsVpnService::forceStopService() {
    auto firstQuery = queryService();
    const std::optional<QueryResult> first = co_await std::move(firstQuery);
    if (!first || !first->state || *first->state == QLatin1String("STOPPED")) co_return;
    kit::logInfo(kWindowsVpnServiceTag,
                 QStringLiteral("[WindowsVpn] stopping service name=%1 state=%2").arg(serviceName(), *first->state));
    auto stopRun = ports_.serviceControl->run({QStringLiteral("stop"), serviceName()});
    co_await std::move(stopRun);
    qint64 elapsed = 0;
    while (elapsed < kStopPollLimitMs) {
        auto wait = kit::sleepFor(kStopPollMs);
        co_await std::move(wait);
        elapsed += kStopPollMs;
        auto again = queryService();
        const std::optional<QueryResult> now = co_await std::move(again);
        if (!now || !now->state || *now->state == QLatin1String("STOPPED")) {
            kit::logInfo(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] service stopped name=") + serviceName());
            co_return;
        }
    }
    const qint64 pid = first->pid.value_or(0);
    if (pid <= 0) co_return;
    kit::logWarning(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] force kill service process pid=%1").arg(pid));
    auto kill = ports_.taskkill->run({QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F")});
    co_await std::move(kill);
    auto settle = kit::sleepFor(kKillWaitMs);
    co_await std::move(settle);
}

QCoro::Task<> WindowsVpnService::cleanupWireGuardService() {
    kit::logInfo(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] cleanup WireGuard service"));
    auto force = forceStopService();
    co_await std::move(force);
    auto del = ports_.serviceControl->run({QStringLiteral("DELETE"), serviceName()});
    const doro::ServiceControlResult r = co_await std::move(del);
    if (r.exitCode != 0)
        kit::logInfo(kWindowsVpnServiceTag,
                     QStringLiteral("[WindowsVpn] service delete failed exitCode=%1 output=%2 error=%3")
                         .arg(r.exitCode)
                         .arg(r.standardOutput.trimmed(), r.standardError.trimmed()));
    else kit::logInfo(kWindowsVpnServiceTag, QStringLiteral("[WindowsVpn] service deleted name=") + serviceName());
    auto obfuscation = ports_.configs->stopTrafficObfuscation();
    co_await std::move(obfuscation);
}

QCoro::Task<> WindowsVpnService::cleanupResources() {
    auto force = forceStopService();
    co_await std::move(force);
    auto obfuscation = ports_.configs->stopTrafficObfuscation();
    co_await std::move(obfuscation);
}

// ----- stream messages and server commands -----

void WindowsVpnService::handleStreamMessage(const ControlStreamMessage& message) {
    kit::logDebug(kFetchTag, QStringLiteral("clientNodeOnline callback action=%1").arg(message.action()));
    switch (message.action()) {
        case pb::Connection_Stream::ACTION_DISCONNECT:
            kit::spawn(onDisconnectCommand(static_cast<int>(message.message_code())),
                       QStringLiteral("disconnect command"));
            break;
        case pb::Connection_Stream::ACTION_UPDATE_STATS:
            if (message.has_traffic_stats()) applyTrafficStats(message);
            break;
        case pb::Connection_Stream::ACTION_CONNECT:
            if (message.has_online_config()) onGrpcConfigReceived(message);
            break;
        default:
            break;
    }
}

void WindowsVpnService::applyTrafficStats(const ControlStreamMessage& message) {
    ports_.configs->updateTrafficUsed(message.traffic_stats().traffic_used());
}

QCoro::Task<> WindowsVpnService::onDisconnectCommand(int code) {
    QPointer<WindowsVpnService> self(this);
    if (state_.isDuplicateDisconnect(code)) {
        kit::logInfo(kGrpcTag, QStringLiteral("Disconnect command ignored, duplicate code=%1").arg(code));
        co_return;
    }
    kit::logInfo(kGrpcTag, QStringLiteral("Disconnect command received code=%1").arg(code));
    if (isDisconnectCode(code, DisconnectCode::logout)) {
        updateIntent(UserIntent::userDisconnect);
        state_.resetConfigState();
        resetGrpcReconnectTeardown(true);
        kit::logInfo(kGrpcTag, QStringLiteral("Disconnect command mapped to logout"));
        if (ports_.logout) {
            auto logout = ports_.logout->logout(QStringLiteral("streamLogout"), QStringLiteral("tokenExpired"));
            co_await std::move(logout);
        }
        co_return;
    }
    state_.resetConfigState();
    resetGrpcReconnectTeardown(true);
    updateIntent(UserIntent::userDisconnect);
    auto dispose = ports_.stream->disposeStream();
    co_await std::move(dispose);
    if (!self) co_return;
    auto stopTask = stop();
    co_await std::move(stopTask);
    if (!self) co_return;
    if (ports_.events) {
        auto dialog = ports_.events->showDisconnectDialogIfNeeded(code);
        co_await std::move(dialog);
    }
}

// ----- stream loss -----

void WindowsVpnService::onGrpcStreamReconnecting(std::exception_ptr error) {
    if (nodeSwitchInProgress_) {
        beginAutomaticReconnect(QStringLiteral("tray_node_switch_stream_retry"));
        return;
    }
    if (state_.beginAwaitingGrpcConfig(true))
        kit::logInfo(kReconnectTag, QStringLiteral("preserve prepared tunnel start while stream reconnects token=%1")
                                        .arg(state_.pendingStartToken));
    if (streamFailureStartedAtMs_ == 0) streamFailureStartedAtMs_ = kit::Clock::instance().nowMs();
    VpnServiceSessionReadyMixin::onGrpcStreamReconnecting(error);
    kit::spawn(teardownTunnelForGrpcReconnect(errorText(error)), QStringLiteral("stream teardown"));
}

bool WindowsVpnService::teardownGuardActive() const { return kit::Clock::instance().nowMs() < teardownGuardUntilMs_; }

bool WindowsVpnService::isLocalReconnectInFlight() const {
    return state_.startInProgress || state_.pendingStartToken != 0 || pendingStops_ > 0 || tunnelStoppedForRecovery_ ||
           session().stage == SessionStage::connecting || session().stage == SessionStage::disconnecting ||
           (session().retrying &&
            (session().stage == SessionStage::disconnected || session().stage == SessionStage::idle));
}

QCoro::Task<> WindowsVpnService::teardownTunnelForGrpcReconnect(QString error) {
    QPointer<WindowsVpnService> self(this);
    if (!session().active()) {
        cancelGrpcReconnectTeardownRetry(QStringLiteral("stream_terminal"));
        co_return;
    }
    if (streamTeardownApplied_) {
        cancelGrpcReconnectTeardownRetry(QStringLiteral("teardown_already_applied"));
        co_return;
    }
    if (streamTeardownInProgress_) co_return;
    const bool isDns = isDnsLookupError(error);
    const qint64 now = kit::Clock::instance().nowMs();
    if (ports_.stream->isUdpProbeHealthy()) {
        kit::logInfo(kReconnectTag, QStringLiteral("skip teardown: UDP probe is healthy, tunnel is not the cause"));
        scheduleGrpcReconnectTeardownRetry(error, kRetryOwnedMs, QStringLiteral("udp_probe_healthy"));
        co_return;
    }
    if (state_.unhealthyReportPending || session().recovering()) {
        kit::logInfo(kReconnectTag, QStringLiteral("skip teardown: unhealthy report/recovery owns the tunnel "
                                                   "reportPending=%1 recovery=%2")
                                        .arg(flag(state_.unhealthyReportPending), flag(session().recovering())));
        scheduleGrpcReconnectTeardownRetry(error, kRetryOwnedMs, QStringLiteral("unhealthy_recovery_owns"));
        co_return;
    }
    if (isLocalReconnectInFlight()) {
        kit::logInfo(kReconnectTag,
                     QStringLiteral("skip teardown: local reconnect in flight lifecycle=%1 pendingStops=%2")
                         .arg(toText(lifecycle()))
                         .arg(pendingStops_));
        scheduleGrpcReconnectTeardownRetry(error, kRetryLocalMs, QStringLiteral("local_reconnect_in_flight"));
        co_return;
    }
    if (teardownGuardActive() && !isDns) {
        kit::logInfo(kReconnectTag,
                     QStringLiteral("skip teardown: guard active untilMs=%1").arg(teardownGuardUntilMs_));
        scheduleGrpcReconnectTeardownRetry(error, qMax<qint64>(1, teardownGuardUntilMs_ - now),
                                           QStringLiteral("teardown_guard_active"));
        co_return;
    }
    const qint64 startedAt = streamFailureStartedAtMs_ == 0 ? now : streamFailureStartedAtMs_;
    const qint64 elapsed = now - startedAt;
    if (!isDns && elapsed < kFailureDebounceMs) {
        kit::logInfo(
            kReconnectTag,
            QStringLiteral("skip teardown: stream failure elapsed=%1 limit=%2").arg(elapsed).arg(kFailureDebounceMs));
        scheduleGrpcReconnectTeardownRetry(error, kFailureDebounceMs - elapsed, QStringLiteral("failure_debounce"));
        co_return;
    }
    const VpnDisplayState shown = display_.vpnDisplayState();
    if (session().connectedSinceMs == 0 && session().stage != SessionStage::connected &&
        shown != VpnDisplayState::connected && shown != VpnDisplayState::reconnecting &&
        shown != VpnDisplayState::unhealthy)
        co_return;
    streamTeardownInProgress_ = true;
    streamTeardownApplied_ = true;
    cancelGrpcReconnectTeardownRetry(QStringLiteral("teardown_start"));
    beginStreamLossTeardown();
    kit::logWarning(
        kReconnectTag,
        QStringLiteral("gRPC stream reconnecting, teardown VPN tunnel and keep stream alive error=") + error);
    std::exception_ptr failure;
    try {
        auto stopTask = stop(true);
        co_await std::move(stopTask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        streamTeardownApplied_ = false;
        kit::logWarning(kReconnectTag,
                        QStringLiteral("teardown tunnel for grpc reconnect failed: ") + errorText(failure));
        scheduleGrpcReconnectTeardownRetry(error, kRetryLocalMs, QStringLiteral("teardown_failed"));
    }
    streamTeardownInProgress_ = false;
    if (state_.pendingConfig && session().active()) scheduleGrpcConfigDrain();
}

bool WindowsVpnService::teardownRetryArmed() const { return teardownRetryTimer_ && teardownRetryTimer_->isActive(); }

void WindowsVpnService::scheduleGrpcReconnectTeardownRetry(const QString& error, qint64 delayMs,
                                                           const QString& reason) {
    if (!session().active() || !session().streamReconnect || streamTeardownApplied_) return;
    if (teardownRetryArmed()) return;
    kit::logInfo(kReconnectTag,
                 QStringLiteral("schedule deferred tunnel teardown reason=%1 delayMs=%2").arg(reason).arg(delayMs));
    if (!teardownRetryTimer_) {
        teardownRetryTimer_ = new kit::Timer(this);
        teardownRetryTimer_->setSingleShot(true);
    }
    teardownRetryTimer_->disconnect();
    connect(teardownRetryTimer_, &kit::Timer::timeout, this, [this, error] {
        if (!session().active() || !session().streamReconnect || streamTeardownApplied_) return;
        kit::spawn(teardownTunnelForGrpcReconnect(error), QStringLiteral("deferred stream teardown"));
    });
    teardownRetryTimer_->start(delayMs);
}

void WindowsVpnService::cancelGrpcReconnectTeardownRetry(const QString& reason) {
    if (!teardownRetryArmed()) return;
    teardownRetryTimer_->stop();
    kit::logInfo(kReconnectTag, QStringLiteral("cancel deferred tunnel teardown reason=") + reason);
}

void WindowsVpnService::armGrpcReconnectTeardownGuard(const QString& reason) {
    const qint64 until = kit::Clock::instance().nowMs() + kTeardownGuardMs;
    if (until <= teardownGuardUntilMs_) return;
    teardownGuardUntilMs_ = until;
    kit::logInfo(kReconnectTag, QStringLiteral("arm teardown guard reason=%1 untilMs=%2").arg(reason).arg(until));
}

void WindowsVpnService::resetGrpcReconnectTeardown(bool cancelDeferred) {
    streamTeardownInProgress_ = false;
    streamTeardownApplied_ = false;
    if (cancelDeferred) cancelGrpcReconnectTeardownRetry(QStringLiteral("teardown_state_reset"));
}

void WindowsVpnService::onGrpcStreamRecovered() {
    if (nodeSwitchInProgress_) return;
    cancelGrpcReconnectTeardownRetry(QStringLiteral("stream_recovered"));
    streamFailureStartedAtMs_ = 0;
    if (!session().active()) return;
    state_.awaitingGrpcConfig = false;
    setGrpcStreamReconnect(false);
    refreshVpnDisplayState();
    if (!streamTeardownInProgress_ && !streamTeardownApplied_) {
        VpnServiceSessionReadyMixin::onGrpcStreamRecovered();
        kit::spawn(resumePortHealthAfterGrpcRecovered(), QStringLiteral("port health resume"));
    }
}

QCoro::Task<> WindowsVpnService::resumePortHealthAfterGrpcRecovered() {
    QPointer<WindowsVpnService> self(this);
    if (!session().active() || streamTeardownInProgress_ || streamTeardownApplied_ || state_.awaitingGrpcConfig ||
        state_.pendingConfig || state_.pendingStartToken != 0 || state_.startInProgress)
        co_return;
    try {
        auto stageTask = ports_.channels->shared()->stage();
        const VpnStage stage = co_await std::move(stageTask);
        if (!self) co_return;
        if (stage == VpnStage::connected && hasStablePortHealthSession())
            ports_.stream->resetPortHealthObservation(QStringLiteral("grpcStreamRecoveredTunnelConnected"));
    } catch (...) {
        kit::logWarning(kPortTag, QStringLiteral("skip port health resume after gRPC recovery error=") +
                                      errorText(std::current_exception()));
    }
}

// ----- port reports -----

QCoro::Task<bool> WindowsVpnService::prepareUnhealthyPortReport() {
    auto blocked = [this] { return !session().active() || session().streamReconnect || state_.awaitingGrpcConfig; };
    if (blocked()) co_return false;
    if (!state_.unhealthyReportPending)
        kit::logInfo(kUnhealthyTag, QStringLiteral("prepare unhealthy port report: stop tunnel before API request"));
    state_.unhealthyReportPending = true;
    auto task = runSerialized<bool>([this, blocked]() -> QCoro::Task<bool> {
        QPointer<WindowsVpnService> self(this);
        if (blocked() || !state_.unhealthyReportPending) co_return false;
        if (!tunnelStoppedForRecovery_) {
            beginUnhealthyTunnelRecovery();
            tunnelStoppedForRecovery_ = true;
            std::exception_ptr failure;
            try {
                auto stopTask = stopInternal(true);
                co_await std::move(stopTask);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) co_return false;
            if (failure) {
                tunnelStoppedForRecovery_ = false;
                std::rethrow_exception(failure);
            }
            kit::logInfo(kUnhealthyTag,
                         QStringLiteral("unhealthy tunnel stopped; ordinary network ready for port report"));
        }
        co_return true;
    });
    co_return co_await std::move(task);
}

QCoro::Task<> WindowsVpnService::handleUnhealthyPortReported() {
    auto task = runSerialized<void>([this]() -> QCoro::Task<> {
        if (!state_.completeUnhealthyPortReport()) {
            kit::logInfo(kUnhealthyTag, QStringLiteral("ignore stale unhealthy port report success"));
            co_return;
        }
        if (session().active() && !session().streamReconnect && !state_.awaitingGrpcConfig) {
            if (state_.pendingConfig) {
                kit::logInfo(kUnhealthyTag,
                             QStringLiteral("report succeeded with queued config; config drain owns tunnel rebuild"));
                // Queued behind this step on the chain.
                scheduleGrpcConfigDrain();
            } else {
                kit::logInfo(
                    kUnhealthyTag,
                    QStringLiteral("port report succeeded; tunnel remains stopped while waiting for stream config"));
            }
            co_return;
        }
        kit::logInfo(kUnhealthyTag,
                     QStringLiteral("skip unhealthy recovery after report success intent=%1 "
                                    "grpcStreamReconnect=%2 awaitingConfig=%3")
                         .arg(toText(intent()), flag(session().streamReconnect), flag(state_.awaitingGrpcConfig)));
    });
    co_await std::move(task);
}

void WindowsVpnService::cancelUnhealthyPortReport(bool resumePendingConfig) {
    if (state_.unhealthyReportPending)
        kit::logInfo(
            kUnhealthyTag,
            QStringLiteral("cancel unhealthy port report gate resumePendingConfig=%1").arg(flag(resumePendingConfig)));
    state_.unhealthyReportPending = false;
    if (resumePendingConfig && state_.pendingConfig && session().active() && !session().streamReconnect &&
        !state_.awaitingGrpcConfig)
        scheduleGrpcConfigDrain();
}

// ----- configuration queue -----

void WindowsVpnService::onGrpcConfigReceived(const ControlStreamMessage& message) {
    if (!session().active()) {
        kit::logInfo(kConfigTag, QStringLiteral("gRPC config ignored, user disconnected"));
        return;
    }
    ports_.stream->beginPortHealthConfigGeneration(QStringLiteral("grpcOnlineConfigReceived"));
    const int token = state_.queueLatestGrpcConfig(message);
    kit::logInfo(kConfigTag, QStringLiteral("gRPC config queued token=%1 lifecycle=%2 retrying=%3 startInProgress=%4 "
                                            "unhealthy=%5 recovery=%6")
                                 .arg(token)
                                 .arg(toText(lifecycle()), flag(session().retrying), flag(state_.startInProgress),
                                      flag(session().unhealthy()), flag(session().recovering())));
    scheduleGrpcConfigDrain();
}

void WindowsVpnService::scheduleGrpcConfigDrain() {
    if (configDrainScheduled_ || streamTeardownInProgress_ || pendingStops_ > 0) return;
    configDrainScheduled_ = true;
    auto task = runSerialized<void>([this]() -> QCoro::Task<> {
        QPointer<WindowsVpnService> self(this);
        try {
            auto drain = drainLatestGrpcConfigs();
            co_await std::move(drain);
        } catch (...) {
            kit::logError(
                kConfigTag,
                QStringLiteral("gRPC config drain failed error=%1 stack=").arg(errorText(std::current_exception())));
        }
        if (!self) co_return;
        configDrainScheduled_ = false;
        if (state_.pendingConfig && !state_.unhealthyReportPending && session().active()) {
            scheduleGrpcConfigDrain();
        } else if (canResumePortHealthReporting()) {
            ports_.stream->resetPortHealthObservation(QStringLiteral("grpcConfigDrainComplete"));
        }
    });
    kit::spawn(std::move(task), QStringLiteral("gRPC config drain"));
}

QCoro::Task<> WindowsVpnService::drainLatestGrpcConfigs() {
    QPointer<WindowsVpnService> self(this);
    if (state_.unhealthyReportPending) {
        kit::logInfo(kConfigTag, QStringLiteral("defer gRPC config until unhealthy port report succeeds"));
        co_return;
    }
    if (streamTeardownInProgress_ || pendingStops_ > 0) {
        kit::logInfo(kConfigTag, QStringLiteral("defer gRPC config drain until pending tunnel stop completes "
                                                "streamTeardown=%1 pendingStops=%2")
                                     .arg(flag(streamTeardownInProgress_))
                                     .arg(pendingStops_));
        co_return;
    }
    while (self && session().active() && !streamTeardownInProgress_ && pendingStops_ == 0) {
        if (!state_.pendingConfig) co_return;
        WindowsPendingGrpcConfig pending = std::move(*state_.pendingConfig);
        state_.pendingConfig.reset();
        if (state_.unhealthyReportPending) {
            state_.restorePendingGrpcConfig(std::move(pending));
            kit::logInfo(kConfigTag, QStringLiteral("restore queued config because unhealthy report is still pending"));
            co_return;
        }
        if (pending.generation != state_.streamGeneration) {
            kit::logInfo(kConfigTag, QStringLiteral("discard queued config from old stream token=%1 generation=%2")
                                         .arg(pending.token)
                                         .arg(pending.generation));
            continue;
        }
        const int token = pending.token;
        const int generation = pending.generation;
        kit::logInfo(kConfigTag, QStringLiteral("process queued gRPC config token=%1").arg(token));
        bool changed = false;
        bool processed = false;
        try {
            auto process = processAndCacheConfig(pending.config, token, generation);
            changed = co_await std::move(process);
            processed = true;
        } catch (...) {
            kit::logError(kConfigTag, QStringLiteral("process gRPC config failed token=%1 error=%2 stack=")
                                          .arg(token)
                                          .arg(errorText(std::current_exception())));
        }
        if (!self) co_return;
        if (!processed) continue;
        if (state_.unhealthyReportPending) {
            state_.restorePendingGrpcConfig(std::move(pending));
            kit::logInfo(
                kConfigTag,
                QStringLiteral("restore processed config until unhealthy report succeeds token=%1").arg(token));
            co_return;
        }
        if (!session().active()) {
            state_.resetConfigState();
            co_return;
        }
        if (state_.streamGeneration != generation) {
            state_.preparedToken = 0;
            state_.preparedGeneration = state_.streamGeneration;
            state_.pendingStartToken = 0;
            kit::logInfo(kConfigTag, QStringLiteral("discard config from expired stream session token=%1").arg(token));
            co_return;
        }
        if (state_.queuedToken() > token) {
            kit::logInfo(kConfigTag,
                         QStringLiteral("skip superseded gRPC config token=%1 before tunnel apply").arg(token));
            continue;
        }
        auto sync = syncConnectedDisplayForConfig(pending.config, token, generation);
        co_await std::move(sync);
        if (!self) co_return;
        auto apply = applyPreparedGrpcConfig(token, generation, changed);
        co_await std::move(apply);
    }
}

QCoro::Task<bool> WindowsVpnService::applyPreparedGrpcConfig(int token, int generation, bool changed) {
    QPointer<WindowsVpnService> self(this);
    if (token != state_.preparedToken || generation != state_.preparedGeneration ||
        generation != state_.streamGeneration || !session().active())
        co_return false;
    const bool tunnelDown = session().stage == SessionStage::disconnected || session().stage == SessionStage::idle ||
                            tunnelStoppedForRecovery_;
    if (!changed && !tunnelDown && session().stage == SessionStage::connected && !streamTeardownInProgress_ &&
        !streamTeardownApplied_ && !session().unhealthy() && !session().recovering()) {
        keepTunnelForSameConfiguration();
        resetGrpcReconnectTeardown(true);
        if (hasStablePortHealthSession() && session().stage == SessionStage::connected)
            ports_.stream->resetPortHealthObservation(QStringLiteral("grpcConfigUnchangedTunnelConnected"));
        kit::logInfo(kConfigTag, QStringLiteral("gRPC config unchanged, keep current tunnel token=%1").arg(token));
        co_return true;
    }
    state_.pendingStartToken = token;
    if (!tunnelDown) {
        kit::logInfo(kConfigTag,
                     QStringLiteral("stop old tunnel before config token=%1 changed=%2 unhealthy=%3 recovery=%4")
                         .arg(token)
                         .arg(flag(changed), flag(session().unhealthy()), flag(session().recovering())));
        ports_.stream->pausePortHealthReporting(session().unhealthy(), QStringLiteral("grpcConfigApply"));
        if (session().unhealthy() || session().recovering()) tunnelStoppedForRecovery_ = true;
        auto stopTask = stopInternal(true, false);
        co_await std::move(stopTask);
        if (!self) co_return false;
    }
    if (!session().active()) {
        state_.resetConfigState();
        co_return false;
    }
    if (state_.queuedToken() > token) {
        kit::logInfo(kConfigTag,
                     QStringLiteral("defer tunnel start because newer config is queued token=%1").arg(token));
        co_return false;
    }
    if (token == state_.preparedToken && token == state_.pendingStartToken && generation == state_.preparedGeneration &&
        generation == state_.streamGeneration) {
        kit::logInfo(
            kConfigTag,
            QStringLiteral("start tunnel with prepared gRPC config token=%1 changed=%2").arg(token).arg(flag(changed)));
        armGrpcReconnectTeardownGuard(QStringLiteral("grpc_config_apply"));
        beginUserConnectAttempt(false, false);
        holdConnecting();
        auto startTask = startInternal(true, token, generation);
        co_return co_await std::move(startTask);
    }
    kit::logInfo(kConfigTag, QStringLiteral("skip stale tunnel start token=%1 prepared=%2 pending=%3")
                                 .arg(token)
                                 .arg(state_.preparedToken)
                                 .arg(state_.pendingStartToken));
    co_return false;
}

QCoro::Task<> WindowsVpnService::syncConnectedDisplayForConfig(const ControlStreamMessage& message, int token,
                                                               int generation) {
    QString networkId = q(message.online_config().network_id());
    if (networkId.isEmpty()) networkId = ports_.selection->selectedNetworkId();
    const QString nodeId = q(message.online_config().service_node_id());
    if (networkId.isEmpty() || nodeId.isEmpty()) co_return;
    QPointer<WindowsVpnService> self(this);
    auto isCurrent = [self, token, generation]() -> std::optional<bool> {
        if (!self) return false;
        const WindowsVpnState& s = self->state_;
        return self->session().active() && s.streamGeneration == generation && s.preparedGeneration == generation &&
               s.preparedToken == token && token >= s.queuedToken();
    };
    auto sync = ports_.selection->syncConnectedDisplaySelection(effectiveAutoSelect(), networkId, nodeId, isCurrent);
    co_await std::move(sync);
}

// ----- node switch -----

QCoro::Task<DesktopNodeSwitchResult> WindowsVpnService::switchNode(bool autoSelect, QString networkId, QString nodeId) {
    auto task = runSerialized<DesktopNodeSwitchResult>(
        [this, autoSelect, networkId, nodeId] { return switchNodeBody(autoSelect, networkId, nodeId); });
    co_return co_await std::move(task);
}

bool WindowsVpnService::matchesNodeSwitchResponse(const ControlStreamMessage& message, bool autoSelect,
                                                  const QString& networkId, const QString& nodeId) {
    const QString responseNetwork = q(message.online_config().network_id());
    const QString responseNode = q(message.online_config().service_node_id());
    if (!responseNetwork.isEmpty() && responseNetwork != networkId) return false;
    if (responseNode.isEmpty()) return false;
    return autoSelect || responseNode == nodeId;
}

QCoro::Task<DesktopNodeSwitchResult> WindowsVpnService::switchNodeBody(bool autoSelect, QString networkId,
                                                                       QString nodeId) {
    QPointer<WindowsVpnService> self(this);
    const VpnDisplayState displayBefore = display_.vpnDisplayState();
    const bool reconnectBefore = session().streamReconnect;
    const QString selectedNetwork = ports_.selection->selectedNetworkId();
    if (!session().active() || networkId.isEmpty() || networkId != selectedNetwork)
        co_return DesktopNodeSwitchResult{false, QStringLiteral("invalid_state")};
    const bool previousAuto = ports_.selection->connectedAutoSelect();
    QString previousNodeId;
    if (!previousAuto) {
        previousNodeId = ports_.selection->connectedNodeId();
        if (previousNodeId.isEmpty()) previousNodeId = ports_.selection->selectedServerId();
    }
    cancelUnhealthyPortReport();
    beginNodeSwitch();
    resetGrpcReconnectTeardown(true);
    state_.beginAwaitingGrpcConfig();
    beginAutomaticReconnect(QStringLiteral("tray_node_switch"));
    nodeSwitchInProgress_ = true;
    nodeSwitchAutoSelect_ = autoSelect;
    nodeSwitchNodeId_ = autoSelect ? QString() : nodeId;

    DesktopNodeSwitchResult result;
    bool rollBack = false;
    std::exception_ptr failure;
    try {
        auto open = ports_.stream->switchClientNodeOnline(switchSink_.get(), autoSelect, networkId,
                                                          autoSelect ? QString() : nodeId, kNodeSwitchSetupMs);
        const std::optional<ControlStreamMessage> answer = co_await std::move(open);
        if (!self) co_return DesktopNodeSwitchResult{false, QStringLiteral("invalid_state")};
        if (answer && matchesNodeSwitchResponse(*answer, autoSelect, networkId, nodeId)) {
            auto apply = applyNodeSwitchConfig(*answer);
            const bool applied = co_await std::move(apply);
            if (!self) co_return DesktopNodeSwitchResult{false, QStringLiteral("invalid_state")};
            if (applied) {
                finishNodeSwitch(QStringLiteral("tray_node_switch_applied"));
                result = {true, QString()};
            } else {
                rollBack = true;
                result = {false, QStringLiteral("config_apply_failed")};
            }
        } else {
            rollBack = true;
            result = {false, QStringLiteral("target_config_unavailable")};
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return DesktopNodeSwitchResult{false, QStringLiteral("invalid_state")};
    if (failure) {
        kit::logError(kNodeSwitchTag, QStringLiteral("Switch node failed error=%1 stack=").arg(errorText(failure)));
        rollBack = true;
        result = {false, errorText(failure)};
    }
    std::exception_ptr rollBackFailure;
    if (rollBack) {
        try {
            auto restore = restoreNodeStream(previousAuto, networkId, previousNodeId);
            const bool restored = co_await std::move(restore);
            if (self) restoreAfterNodeSwitch(displayBefore, restored, reconnectBefore);
        } catch (...) {
            rollBackFailure = std::current_exception();
        }
    }
    if (!self) co_return result;
    nodeSwitchInProgress_ = false;
    nodeSwitchAutoSelect_.reset();
    nodeSwitchNodeId_.clear();
    if (deferredNodeSwitchConfig_) {
        const ControlStreamMessage deferred = std::move(*deferredNodeSwitchConfig_);
        deferredNodeSwitchConfig_.reset();
        onGrpcConfigReceived(deferred);
    } else if (canResumePortHealthReporting()) {
        // The switch held the reconnect flag while its configuration came up, so the start and
        // stage resume points both deferred: port health starts on the node now in use.
        ports_.stream->resetPortHealthObservation(QStringLiteral("trayNodeSwitchApplied"));
    }
    if (rollBackFailure) std::rethrow_exception(rollBackFailure);
    co_return result;
}

QCoro::Task<bool> WindowsVpnService::applyNodeSwitchConfig(ControlStreamMessage message) {
    QPointer<WindowsVpnService> self(this);
    ports_.stream->beginPortHealthConfigGeneration(QStringLiteral("trayNodeSwitchConfig"));
    state_.awaitingGrpcConfig = false;
    const int generation = state_.streamGeneration;
    const int token = state_.nextGrpcToken();
    auto process = processAndCacheConfig(message, token, generation);
    const bool changed = co_await std::move(process);
    if (!self) co_return false;
    auto apply = applyPreparedGrpcConfig(token, generation, changed);
    const bool applied = co_await std::move(apply);
    if (!self) co_return false;
    if (applied) {
        auto sync = syncConnectedDisplayForConfig(message, token, generation);
        co_await std::move(sync);
    }
    co_return applied;
}

QCoro::Task<bool> WindowsVpnService::restoreNodeStream(bool previousAuto, QString networkId, QString previousNodeId) {
    QPointer<WindowsVpnService> self(this);
    if (!session().active()) co_return false;
    deferredNodeSwitchConfig_.reset();
    beginAutomaticReconnect(QStringLiteral("tray_node_switch_rollback_pending"));
    nodeSwitchAutoSelect_ = previousAuto;
    nodeSwitchNodeId_ = previousNodeId;
    state_.beginAwaitingGrpcConfig();
    try {
        auto open = ports_.stream->switchClientNodeOnline(
            switchSink_.get(), previousAuto, networkId, previousAuto ? QString() : previousNodeId, kNodeRestoreSetupMs);
        const std::optional<ControlStreamMessage> answer = co_await std::move(open);
        if (!self) co_return false;
        if (!answer || !matchesNodeSwitchResponse(*answer, previousAuto, networkId, previousNodeId)) co_return false;
        auto apply = applyNodeSwitchConfig(*answer);
        co_return co_await std::move(apply);
    } catch (...) {
        kit::logError(kNodeSwitchTag, QStringLiteral("Restore previous node stream failed error=%1 stack=")
                                          .arg(errorText(std::current_exception())));
    }
    co_return false;
}

void WindowsVpnService::handleNodeSwitchStreamMessage(const ControlStreamMessage& message) {
    switch (message.action()) {
        case pb::Connection_Stream::ACTION_DISCONNECT:
            kit::spawn(onDisconnectCommand(static_cast<int>(message.message_code())),
                       QStringLiteral("disconnect command"));
            break;
        case pb::Connection_Stream::ACTION_UPDATE_STATS:
            if (message.has_traffic_stats()) applyTrafficStats(message);
            break;
        case pb::Connection_Stream::ACTION_CONNECT:
            if (!message.has_online_config()) break;
            if (nodeSwitchInProgress_) {
                ControlStreamMessage copy;
                copy.ParseFromString(message.SerializeAsString());
                deferredNodeSwitchConfig_ = std::move(copy);
            } else {
                onGrpcConfigReceived(message);
            }
            break;
        default:
            break;
    }
}

// ----- power -----

QCoro::Task<> WindowsVpnService::onSystemResume() {
    if (state_.isDuplicateResume()) {
        kit::logInfo(kPowerTag, QStringLiteral("System resume ignored, duplicate event"));
        co_return;
    }
    if (!session().active()) co_return;
    if (!ports_.stream->hasCurrentStream()) co_return;
    if (ports_.stream->currentStreamHasRecentMessage()) {
        kit::logInfo(kPowerTag, QStringLiteral("System resumed, gRPC stream still active; reconnect skipped"));
        co_return;
    }
    kit::logInfo(kPowerTag, QStringLiteral("System resumed, gRPC reconnect requested"));
    auto reconnect = ports_.stream->reconnectNow();
    co_await std::move(reconnect);
}
