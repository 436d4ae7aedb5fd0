// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_tunnel_start_stop.h"

#include "doro/bindings/services/windows_config_queue.h"
#include "doro/bindings/services/windows_node_switch.h"
#include "doro/bindings/services/windows_readiness_gate.h"
#include "doro/bindings/services/windows_stream_teardown.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_support.h"
#include "doro/channel/tunnel_plugin_channel.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <optional>
#include <stdexcept>

using winvpn::errorText;
using winvpn::kFetchTag;
using winvpn::kSelectionTag;
using winvpn::kServiceTag;
using winvpn::kUnhealthyTag;

namespace {
bool isIpv4Literal(const QString& text) {
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return dotted.match(text).hasMatch() && QHostAddress(text).protocol() == QAbstractSocket::IPv4Protocol;
}
}  // namespace

// The service owns this object and has to outlive it, since only a reference is kept. Three of its
// ports are dereferenced here, so `ports_` must be filled before this object is built and those
// pointers must not be null.
WindowsTunnelStartStop::WindowsTunnelStartStop(WindowsVpnService& service)
    : s_(service), cleanup_(*service.ports_.serviceControl, *service.ports_.taskkill, *service.ports_.configs) {}

// Defined here because the header only forward-declares ConnectionFacade, and the unique_ptr needs
// the complete type to delete it.
WindowsTunnelStartStop::~WindowsTunnelStartStop() = default;

// ----- start -----

// What one connect attempt leaves behind: retry, readiness, health, guard and the connected time.
void WindowsTunnelStartStop::resetAttemptState() {
    s_.tunnelStoppedForRecovery_ = false;
    s_.readiness_->forgetProbes();
    s_.teardown_->forgetGuard();
    s_.forgetAttempt();
}

// Adds the configuration state to the reset. resetAttemptState() leaves that state alone because
// handleInitialConnectFailed() uses it too.
void WindowsTunnelStartStop::initialConnectReset() {
    resetAttemptState();
    s_.state_.resetConfigState();
}

// The intent, the resets and the guard take effect at the request, before the wait for the chain,
// so code that runs while this start is queued already sees them. The result is false for a failed
// start and also for one that gave way to a newer configuration.
QCoro::Task<bool> WindowsTunnelStartStop::start(bool isReconnect, bool userIntent) {
    if (userIntent) {
        s_.updateIntent(UserIntent::userConnect);
        s_.teardown_->reset(true);
        s_.state_.resetDisconnectDebounce();
        if (!isReconnect) initialConnectReset();
    }
    if (isReconnect) s_.teardown_->armGuard(QStringLiteral("start_reconnect"));
    s_.beginUserConnectAttempt(!isReconnect, !isReconnect);
    // The coroutine holds its own share of the mutex, declared before the lock and so released
    // after it; the mutex stays valid even if the service is destroyed during the wait.
    const std::shared_ptr<kit::AsyncMutex> chain = s_.chain_;
    // Held until startInternal() has finished, which keeps a queued stop from running between the
    // steps of a start. Code that is already on the chain calls startInternal() or stopInternal()
    // directly.
    const auto lock = co_await chain->lock();
    auto task = startInternal(isReconnect);
    co_return co_await std::move(task);
}

// Runs startBody() and turns an exception into a logged false, so the caller only sees the result.
// `self` is tested after each wait because the service, and this object with it, can be destroyed
// while the coroutine is suspended.
QCoro::Task<bool> WindowsTunnelStartStop::startInternal(bool isReconnect, int expectedConfigToken,
                                                        int expectedStreamGeneration) {
    QPointer<WindowsVpnService> self(&s_);
    s_.state_.startInProgress = true;
    bool up = false;
    std::exception_ptr failure;
    try {
        auto body = startBody(isReconnect, expectedConfigToken, expectedStreamGeneration);
        up = co_await std::move(body);
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the exception is kept and the cleanup is
        // awaited after it.
        failure = std::current_exception();
    }
    if (!self) co_return false;
    // Cleared before the port health check below: hasStablePortHealthSession() answers false as
    // long as this flag is set.
    s_.state_.startInProgress = false;
    if (failure) {
        kit::logError(kServiceTag, QStringLiteral("Windows VPN connect failed: ") + errorText(failure));
        // While the session is retrying, the failure is only logged: no cleanup, no toast and no
        // change to the connection state.
        if (!s_.session().retrying) {
            // A cleanup that fails is logged and goes no further, so the user is still told about
            // the failed start.
            try {
                auto cleanup = cleanup_.cleanupResources();
                co_await std::move(cleanup);
            } catch (...) {
                kit::logWarning(kServiceTag, QStringLiteral("cleanup after a failed start failed: ") +
                                                 errorText(std::current_exception()));
            }
            if (!self) co_return false;
            s_.showErrorToast(QStringLiteral("doroConnectionError"));
            handleStartFailed(isReconnect);
        }
        co_return false;
    }
    // bringUp() has set pendingStartToken to 0 by now, as this check requires. It also requires
    // the connected stage, so a session still held at connecting does not restart the observation
    // here.
    if (up && s_.canResumePortHealthReporting())
        s_.ports_.stream->resetPortHealthObservation(QStringLiteral("windowsTunnelStartSuccess"));
    co_return up;
}

// Chooses a configuration, cleans up, then brings the tunnel up, checking again after the waits
// that the configuration still counts. Token 0 means that the caller expects no particular
// configuration. Each early false leaves without an exception, so startInternal() adds no toast or
// cleanup for it.
QCoro::Task<bool> WindowsTunnelStartStop::startBody(bool isReconnect, int expectedConfigToken,
                                                    int expectedStreamGeneration) {
    QPointer<WindowsVpnService> self(&s_);
    WindowsVpnState& state = s_.state_;
    // A queued configuration is newer than what this start would use, so the start leaves the work
    // to the queue's drain.
    if (expectedConfigToken == 0 && state.pendingConfig) {
        s_.configQueue_->scheduleDrain();
        co_return false;
    }
    if (expectedConfigToken != 0 && !isExpectedConfigCurrent(expectedConfigToken, expectedStreamGeneration))
        co_return false;
    int token = 0;
    int generation = -1;
    const bool prepared = state.canUsePreparedConfig(hasPreparedConfig(), isReconnect);
    // With no tunnel to keep, the cleanup needs no configuration and runs while it is fetched.
    const bool cleanupAhead = !prepared && !isReconnect && !s_.hasEstablishedConnection();
    std::optional<QCoro::Task<>> cleanup;
    // A QCoro task begins to run when it is created, so the cleanup is under way from here and the
    // awaits below only collect its end.
    if (cleanupAhead) cleanup.emplace(cleanupService());
    if (prepared) {
        // The caller's token and generation go together, as do the prepared ones; mixing the pairs
        // would make the currency check compare unrelated numbers.
        token = expectedConfigToken != 0 ? expectedConfigToken : state.preparedToken;
        generation = expectedConfigToken != 0 ? expectedStreamGeneration : state.preparedGeneration;
    } else {
        auto fetch = fetchConfigFromServer(isReconnect);
        const bool fetched = co_await std::move(fetch);
        if (!self) co_return false;
        if (!fetched) {
            // Awaited even though the start is over; otherwise the cleanup could still be running
            // when the chain is released to the next start or stop.
            if (cleanup) co_await std::move(*cleanup);
            co_return false;
        }
        token = state.preparedToken;
        generation = state.preparedGeneration;
        // isExpectedConfigCurrent() compares the token with this field, so without the assignment
        // a configuration just fetched would be refused below. The prepared path sets nothing here
        // and relies on the field already matching.
        state.pendingStartToken = token;
    }
    if (!cleanup) cleanup.emplace(cleanupService());
    co_await std::move(*cleanup);
    if (!self) co_return false;
    // The session can end during the fetch or the cleanup; the display then has to return to
    // disconnected.
    if (!s_.session().active()) {
        handleInitialConnectFailed();
        co_return false;
    }
    // A newer configuration or stream may have arrived during the waits. The start then ends
    // quietly, before the relay or the tunnel is touched.
    if (!isExpectedConfigCurrent(token, generation)) co_return false;
    auto up = bringUp(token, generation);
    co_return co_await std::move(up);
}

// The start-up's stale cleanup, then the service's own before a start.
QCoro::Task<> WindowsTunnelStartStop::cleanupService() {
    QPointer<WindowsVpnService> self(&s_);
    if (s_.ports_.staleCleanup) {
        // Waited for first, so that two cleanups do not work on the service at the same time. An
        // exception from either one reaches startInternal() and fails the start.
        auto stale = s_.ports_.staleCleanup->finished();
        co_await std::move(stale);
        if (!self) co_return;
    }
    auto cleanup = cleanup_.cleanupWireGuardService();
    co_await std::move(cleanup);
}

// The relay, the saved selection and the tunnel, for the configuration `token` of `generation`.
QCoro::Task<bool> WindowsTunnelStartStop::bringUp(int token, int generation) {
    QPointer<WindowsVpnService> self(&s_);
    // After the cleanup, which stops an earlier tunnel's relay.
    auto relay = s_.ports_.configs->startTrafficObfuscation();
    co_await std::move(relay);
    if (!self) co_return false;
    s_.ports_.selection->saveUserSelection();
    auto establish = establishVpnConnection();
    const bool up = co_await std::move(establish);
    if (!self) co_return false;
    // The tunnel can come up for a configuration that is already outdated: if token 7 was started
    // and preparedToken is 8 by now, the check fails and the tunnel is taken down again.
    if (up && !isExpectedConfigCurrent(token, generation)) {
        s_.ports_.stream->pausePortHealthReporting(s_.session().unhealthy(),
                                                   QStringLiteral("configSupersededDuringStart"));
        // The chain is already held, hence stopInternal() and not stop(). The first argument keeps
        // the stream and the configuration state; the second keeps afterStop() from starting
        // anything itself.
        auto stopTask = stopInternal(true, false);
        co_await std::move(stopTask);
        co_return false;
    }
    if (!up) co_return false;
    s_.tunnelStoppedForRecovery_ = false;
    s_.teardown_->armGuard(QStringLiteral("tunnel_connect_success"));
    // While the stream is still reconnecting the argument is false, so a deferred teardown stays
    // scheduled; otherwise it is stopped as well.
    s_.teardown_->reset(!s_.session().streamReconnect);
    // Cleared only after the currency check above, which needs the token. From here on the start
    // no longer counts as pending for hasStablePortHealthSession() or afterStop().
    s_.state_.pendingStartToken = 0;
    s_.tunnelStarted();
    s_.onConnectSuccess();
    co_return true;
}

// A failed reconnect of an established connection only reports the failure. In the other cases the
// attempt is wound up completely and the display goes to disconnected.
void WindowsTunnelStartStop::handleStartFailed(bool isReconnect) {
    if (isReconnect && s_.hasEstablishedConnection()) s_.onConnectFailed();
    else handleInitialConnectFailed();
}

// The display is written last, so disconnected is what remains after onConnectFailed() has done
// its part. The configuration state is not reset here.
void WindowsTunnelStartStop::handleInitialConnectFailed() {
    resetAttemptState();
    s_.teardown_->reset(true);
    s_.onConnectFailed();
    s_.setDisplay(VpnDisplayState::disconnected, QStringLiteral("initial_connect_failed"));
}

// A running node switch decides first, then the automatic choice, then the connected node and last
// the selected one. The connected node goes before the selected one so that an internal rebuild
// stays where the tunnel was. Ids are trimmed, so one made of blanks counts as missing.
QString WindowsTunnelStartStop::resolveRequestedServiceNodeId() const {
    if (const auto override = s_.nodeSwitch_->requestedNode()) return effectiveAutoSelect() ? QString() : *override;
    TunnelSelection& selection = *s_.ports_.selection;
    if (selection.isAutoSelect()) return QString();
    const QString connected = selection.connectedNodeId().trimmed();
    if (!connected.isEmpty()) return connected;
    const QString selected = selection.selectedServerId().trimmed();
    if (!selected.isEmpty()) {
        kit::logWarning(kSelectionTag,
                        QStringLiteral("connected node missing during internal rebuild; use selected node"));
        return selected;
    }
    throw std::runtime_error("Windows VPN service node is unavailable");
}

// The first source with an answer wins: the node switch, then the current stream, then the saved
// selection. If a switch asks for a fixed node while the selection is automatic, the result is
// false.
bool WindowsTunnelStartStop::effectiveAutoSelect() const {
    if (const auto override = s_.nodeSwitch_->requestedAutoSelect()) return *override;
    if (const auto streamAuto = s_.ports_.stream->currentStreamAutoSelect()) return *streamAuto;
    return s_.ports_.selection->isAutoSelect();
}

// The manager and server addresses are not required here, because resolved() passes an empty one
// through.
bool WindowsTunnelStartStop::hasPreparedConfig() const {
    const VirtualNetwork& n = s_.virtualNetwork_;
    return !n.config.isEmpty() && !n.endpoint.isEmpty() && !n.clientPubKey.isEmpty() && !n.clientPrivateKey.isEmpty();
}

// Says whether a start may go on with this configuration. Token 0 always passes; any other token
// needs a generation of 0 or more. With token 5 and generation 2, both the stream and the prepared
// generation must be 2, the prepared and the pending token must be 5, and the queued token must
// not exceed 5. A queued token 6 makes it false, and so does waiting for the stream's next
// configuration.
bool WindowsTunnelStartStop::isExpectedConfigCurrent(int token, int generation) const {
    const WindowsVpnState& state = s_.state_;
    if (token == 0) return true;
    if (generation < 0) return false;
    if (state.awaitingGrpcConfig) return false;
    if (generation != state.streamGeneration || generation != state.preparedGeneration) return false;
    return token >= state.queuedToken() && token == state.preparedToken && token == state.pendingStartToken;
}

// When the session has ended or is retrying, a failed fetch is no news to the user and must not
// reset the attempt.
void WindowsTunnelStartStop::handleFetchFailed(bool isReconnect, bool showToast) {
    if (!s_.session().active() || s_.session().retrying) return;
    if (showToast) s_.showErrorToast(QStringLiteral("checkNetwork"));
    handleStartFailed(isReconnect);
}

// Opens the control stream and prepares its first message. A missing message and an exception,
// including the one for an unknown node, both end in handleFetchFailed(); a configuration that was
// overtaken returns false without it.
QCoro::Task<bool> WindowsTunnelStartStop::fetchConfigFromServer(bool isReconnect) {
    QPointer<WindowsVpnService> self(&s_);
    std::exception_ptr failure;
    try {
        const QString nodeId = resolveRequestedServiceNodeId();
        const QString networkId = s_.ports_.selection->selectedNetworkId();
        const bool autoSelect = effectiveAutoSelect();
        auto open =
            s_.ports_.stream->clientNodeOnline(s_.streamSink_.get(), autoSelect, isReconnect, networkId, nodeId);
        const std::optional<ControlStreamMessage> message = co_await std::move(open);
        if (!self) co_return false;
        if (!message) {
            if (s_.session().active() && !s_.session().retrying)
                kit::logWarning(kFetchTag, QStringLiteral("VPN config fetch failed"));
            handleFetchFailed(isReconnect, true);
            co_return false;
        }
        // takeFetchedConfig() keeps a reference to the message, which stays valid because this
        // coroutine holds the message until the await is over.
        auto take = takeFetchedConfig(*message);
        co_return co_await std::move(take);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    kit::logError(kFetchTag, QStringLiteral("VPN config fetch error: ") + errorText(failure));
    handleFetchFailed(isReconnect, true);
    co_return false;
}

// The stream's first configuration, prepared; false when a newer stream or configuration took over.
QCoro::Task<bool> WindowsTunnelStartStop::takeFetchedConfig(const ControlStreamMessage& message) {
    QPointer<WindowsVpnService> self(&s_);
    WindowsVpnState& state = s_.state_;
    // Read before the wait, so that the comparison after prepare() notices a stream opened in the
    // meantime.
    const int generation = state.streamGeneration;
    const int token = state.nextGrpcToken();
    auto process = s_.configQueue_->prepare(message, token, generation);
    co_await std::move(process);
    if (!self) co_return false;
    if (state.streamGeneration == generation && !state.awaitingGrpcConfig && !state.pendingConfig) {
        auto sync = s_.configQueue_->syncConnectedDisplay(message, token, generation);
        co_await std::move(sync);
        co_return true;
    }
    // The prepared token is dropped because something newer has taken over. The false that follows
    // ends the start without a toast.
    state.preparedToken = 0;
    state.preparedGeneration = state.streamGeneration;
    co_return false;
}

// The host is taken by value so that the coroutine has its own copy during the lookup. Empty text
// and IPv4 literals are returned without one.
QCoro::Task<QString> WindowsTunnelStartStop::resolved(QString host) {
    if (host.isEmpty() || isIpv4Literal(host)) co_return host;
    auto lookup = s_.ports_.configs->resolveHost(host);
    co_return co_await std::move(lookup);
}

QCoro::Task<bool> WindowsTunnelStartStop::establishVpnConnection() {
    QPointer<WindowsVpnService> self(&s_);
    if (!connectionFacade_) connectionFacade_ = std::make_unique<ConnectionFacade>(s_.ports_.channels->makeChannel());
    // Set only after initialize() has succeeded: a failed attempt is repeated by the next start,
    // and until then stopTunnel() does not call the facade.
    if (!facadeInitialized_) {
        kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] ConnectionFacade initialize started"));
        auto init = connectionFacade_->initialize();
        co_await std::move(init);
        if (!self) co_return false;
        facadeInitialized_ = true;
    }
    if (s_.ports_.events) {
        auto listen = s_.ports_.events->addGrpcStreamListener(s_.ports_.channels->shared());
        co_await std::move(listen);
        if (!self) co_return false;
    }
    const VirtualNetwork& n = s_.virtualNetwork_;
    auto manager = resolved(n.managerIp);
    const QString managerIp = co_await std::move(manager);
    auto server = resolved(n.serverIp);
    const QString serverIp = co_await std::move(server);
    if (!self) co_return false;
    // Called for its exception alone: when no node is known the start fails here, before
    // connect(), and startInternal() handles it.
    resolveRequestedServiceNodeId();
    ConnectParams params;
    params.providerBundleIdentifier = QString::fromLatin1(TunnelPluginChannel::kProviderBundleIdentifier);
    params.managerIp = managerIp;
    params.wgQuickConfig = n.config;
    params.serverAddress = n.endpoint;
    params.serverIp = serverIp;
    params.splitDomains = n.splitDomains;
    params.dnsServers = n.dnsServers;
    auto connectTask = connectionFacade_->connect(std::move(params));
    co_await std::move(connectTask);
    if (!self) co_return false;
    // The end of connect() is not yet success; the readiness gate decides. Its false is passed up
    // without an exception, so startInternal() neither cleans up nor shows a toast.
    auto readiness = s_.readiness_->waitOrRecover();
    const bool ready = co_await std::move(readiness);
    if (!self || !ready) co_return false;
    kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] tunnel connected"));
    co_return true;
}

// ----- stop -----

// The bookkeeping a stop does before it queues on the chain.
void WindowsTunnelStartStop::prepareStop(bool isReconnect) {
    const ConnectionSession& session = s_.session();
    // The session has ended for good, so nothing may be left that could start or tear down a
    // tunnel later.
    if (!session.active()) {
        s_.teardown_->reset(true);
        s_.state_.resetConfigState();
        s_.tunnelStoppedForRecovery_ = false;
        s_.beginUserStop();
    }
    // The unhealthy mark survives while a recovery is running, or when an active session is
    // stopped only to reconnect. An unhealthy session that is not recovering and gets a plain stop
    // loses it.
    const bool keepUnhealthy =
        (session.unhealthy() && session.recovering()) || (isReconnect && session.unhealthy() && session.active());
    if (keepUnhealthy) {
        kit::logInfo(kUnhealthyTag, QStringLiteral("stop keep unhealthy state during internal reconnect unhealthy=%1 "
                                                   "recovery=%2 isReconnect=%3")
                                        .arg(winvpn::flag(session.unhealthy()), winvpn::flag(session.recovering()),
                                             winvpn::flag(isReconnect)));
    } else {
        s_.resetConnectionUnhealthyState();
    }
    s_.ports_.stream->pausePortHealthReporting(
        keepUnhealthy, isReconnect ? QStringLiteral("tunnelReconnectStop") : QStringLiteral("tunnelStop"));
    // Done before stop() waits for the chain, which a running start may still be holding.
    s_.cancelConnectAttempt();
}

QCoro::Task<> WindowsTunnelStartStop::stop(bool isReconnect, bool userIntent) {
    QPointer<WindowsVpnService> self(&s_);
    if (userIntent) s_.updateIntent(UserIntent::userDisconnect);
    prepareStop(isReconnect);
    // Counted from before the wait for the chain, so hasStablePortHealthSession() sees a stop that
    // is still queued. The exception is kept below so that the count goes down again after a
    // failed stop too.
    ++pendingStops_;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<kit::AsyncMutex> chain = s_.chain_;
        const auto lock = co_await chain->lock();
        auto task = stopInternal(isReconnect);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    --pendingStops_;
    // A configuration that arrived during the stop still needs its drain, and the rethrow must not
    // skip it.
    if (s_.state_.pendingConfig && s_.session().active()) s_.configQueue_->scheduleDrain();
    if (failure) std::rethrow_exception(failure);
}

// The traffic counter and the plug-in's tunnel, each stopped whatever the other did.
QCoro::Task<> WindowsTunnelStartStop::stopTunnel() {
    QPointer<WindowsVpnService> self(&s_);
    try {
        auto counter = s_.ports_.channels->shared()->stopTrafficCounter();
        co_await std::move(counter);
    } catch (...) {
        kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] stop traffic counter skipped: ") +
                                      errorText(std::current_exception()));
    }
    // Without an initialized facade no tunnel was ever connected through it, so there is nothing
    // to stop.
    if (!self || !connectionFacade_ || !facadeInitialized_) co_return;
    try {
        auto stopVpn = connectionFacade_->stopVpn();
        co_await std::move(stopVpn);
    } catch (...) {
        kit::logWarning(kServiceTag, QStringLiteral("[WindowsVpn] ConnectionFacade.stopVpn failed: ") +
                                         errorText(std::current_exception()));
    }
}

// A full stop also removes the service, clears the configuration state and disposes the stream. A
// reconnect's stop keeps these for the start that follows. The caller must hold the chain.
QCoro::Task<> WindowsTunnelStartStop::stopInternal(bool isReconnect, bool startPendingAfterStop) {
    QPointer<WindowsVpnService> self(&s_);
    std::exception_ptr failure;
    try {
        auto tunnel = stopTunnel();
        co_await std::move(tunnel);
        if (!self) co_return;
        if (!isReconnect) {
            auto force = cleanup_.forceStopService();
            // The service is stopped before it is deleted.
            co_await std::move(force);
            auto del = cleanup_.deleteService();
            co_await std::move(del);
            if (!self) co_return;
            s_.state_.resetConfigState();
            s_.tunnelStoppedForRecovery_ = false;
            s_.traffic_.resetForNewSession();
        }
        auto cleanup = cleanup_.cleanupResources();
        co_await std::move(cleanup);
        if (!self) co_return;
        s_.onDisconnectComplete();
        if (!isReconnect) {
            auto dispose = s_.ports_.stream->disposeStream();
            co_await std::move(dispose);
            co_return;
        }
        afterStop(startPendingAfterStop);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing of the service is used from here on, so `self` needs no test before the exception
    // goes to the caller.
    if (failure) {
        kit::logError(kServiceTag, QStringLiteral("Windows VPN stop failed: ") + errorText(failure));
        std::rethrow_exception(failure);
    }
}

// After a reconnect's stop: the start that waited for it, or the newer configuration queued meanwhile.
void WindowsTunnelStartStop::afterStop(bool startPendingAfterStop) {
    WindowsVpnState& state = s_.state_;
    // The session ended while the tunnel was going down; a pending start must not bring it back.
    if (!s_.session().active()) {
        state.resetConfigState();
        return;
    }
    if (!startPendingAfterStop || state.pendingStartToken == 0) return;
    if (!state.pendingConfig) {
        kit::logInfo(kServiceTag, QStringLiteral("[WindowsVpn] stop finished, pending start found"));
        // Spawned and not awaited: start() waits for the chain, which is still held around this
        // stop, so awaiting it here would never end.
        kit::spawn(s_.start(true), QStringLiteral("pending reconnect start"));
    } else {
        kit::logInfo(kServiceTag,
                     QStringLiteral("[WindowsVpn] stop finished, newer gRPC config queued before pending start"));
        // The queued configuration is newer than the pending start, so the drain goes first and no
        // start is spawned.
        s_.configQueue_->scheduleDrain();
    }
}
