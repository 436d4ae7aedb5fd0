// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_vpn_service.h"

#include "doro/bindings/services/windows_config_queue.h"
#include "doro/bindings/services/windows_node_switch.h"
#include "doro/bindings/services/windows_port_report.h"
#include "doro/bindings/services/windows_readiness_gate.h"
#include "doro/bindings/services/windows_stream_teardown.h"
#include "doro/bindings/services/windows_tunnel_start_stop.h"
#include "doro/bindings/services/windows_vpn_support.h"
#include "doro/channel/tunnel_plugin_channel.h"
#include "shared/base/common_ui.h"
#include "shared/net/net_services.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

using winvpn::errorText;
using winvpn::kFetchTag;
using winvpn::kGrpcTag;
using winvpn::kPowerTag;
using winvpn::kReadinessTag;
using winvpn::kReconnectTag;

// Rethrowing is the way to look into an exception_ptr. A null pointer gives an empty text, and
// anything not derived from std::exception gives "unknown error".
QString winvpn::errorText(const std::exception_ptr& error) {
    if (!error) return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Hands the messages of a stream after its setup to the service or to its node switch.
class WindowsVpnService::MessageSink final : public OnlineConfigSink {
public:
    MessageSink(WindowsVpnService* service, bool nodeSwitch) : service_(service), nodeSwitch_(nodeSwitch) {}
    void onConfig(const ControlStreamMessage& message) override {
        // The pointer turns null when the service is destroyed, and a late message is then
        // dropped.
        if (!service_) return;
        if (nodeSwitch_) service_->nodeSwitch_->onStreamMessage(message);
        else service_->handleStreamMessage(message);
    }
    // Only logged; the session is left untouched here.
    void onSetupError(const net::NetError& error) override {
        kit::logWarning(kFetchTag, QStringLiteral("clientNodeOnline failed: ") + error.message());
    }

private:
    // A weak pointer, because a sink may still be called after the service has gone.
    QPointer<WindowsVpnService> service_;
    bool nodeSwitch_;
};

// The display, network and traffic ports are dereferenced and must not be null, whereas the toasts
// are passed as a pointer and may be. `ports_` has to be set before the parts are built:
// WindowsTunnelStartStop already reads it in its constructor.
WindowsVpnService::WindowsVpnService(WindowsVpnServicePorts ports, QObject* parent)
    : VpnServiceSessionReadyMixin(*ports.display, *ports.network, ports.toasts, *ports.traffic, parent),
      ports_(ports),
      streamSink_(makeMessageSink(false)),
      readiness_(std::make_unique<WindowsReadinessGate>(*this)),
      teardown_(std::make_unique<WindowsStreamTeardown>(*this)),
      configQueue_(std::make_unique<WindowsConfigQueue>(*this)),
      nodeSwitch_(std::make_unique<WindowsNodeSwitch>(*this)),
      portReport_(std::make_unique<WindowsPortReport>(*this)),
      startStop_(std::make_unique<WindowsTunnelStartStop>(*this)) {}

// Defined here, where the types of the parts are complete and can be deleted.
WindowsVpnService::~WindowsVpnService() = default;

std::unique_ptr<OnlineConfigSink> WindowsVpnService::makeMessageSink(bool nodeSwitch) {
    return std::make_unique<MessageSink>(this, nodeSwitch);
}

QCoro::Task<> WindowsVpnService::idle() {
    // A drain or a pending start may queue more work behind what ran; wait until none is left.
    const std::shared_ptr<kit::AsyncMutex> chain = chain_;
    // The bound keeps work that renews itself from holding the caller forever; after 64 rounds
    // this returns even if something is still queued.
    for (int round = 0; round < 64; ++round) {
        { const auto marker = co_await chain->lock(); }
        // Taking the lock only shows that the earlier holder has finished. A scheduled drain has
        // not taken it yet, so the drain is asked about separately.
        if (!configQueue_->drainScheduled() && !chain->isLocked()) co_return;
    }
}

// ----- the parts' state, for the registrations and the tests -----

bool WindowsVpnService::nodeSwitchInProgress() const { return nodeSwitch_->inProgress(); }
bool WindowsVpnService::streamTeardownApplied() const { return teardown_->applied(); }
bool WindowsVpnService::teardownRetryArmed() const { return teardown_->retryArmed(); }
int WindowsVpnService::pendingStops() const { return startStop_->pendingStops(); }

// ----- predicates -----

bool WindowsVpnService::hasEstablishedConnection() const { return session().everConnected(display_.vpnDisplayState()); }

// True only when no start, stop, teardown or configuration change is under way, since port results
// from such a moment say little about the tunnel. With a pending start token of 7, for instance,
// it stays false until bringUp() has set the token back to 0.
bool WindowsVpnService::hasStablePortHealthSession() const {
    if (!session().active() || session().streamReconnect) return false;
    if (teardown_->inProgress() || teardown_->applied()) return false;
    if (state_.awaitingGrpcConfig || state_.pendingConfig || configQueue_->drainScheduled()) return false;
    if (startStop_->pendingStops() > 0 || state_.pendingStartToken != 0 || state_.startInProgress) return false;
    return true;
}

// Being stable is not enough to resume: a session held at connecting by the readiness gate has to
// wait for the connected stage.
bool WindowsVpnService::canResumePortHealthReporting() const {
    return hasStablePortHealthSession() && session().stage == SessionStage::connected;
}

// Asks the plug-in's channel and not the session, because the tunnel can be connected while the
// session is still held at connecting.
QCoro::Task<bool> WindowsVpnService::isTunnelStageConnected() {
    auto task = ports_.channels->shared()->stage();
    co_return (co_await std::move(task)) == VpnStage::connected;
}

void WindowsVpnService::setDisplay(VpnDisplayState state, const QString& reason) {
    writeDisplayStateDirectly(state, reason);
}

void WindowsVpnService::showErrorToast(const QString& key) {
    // Without a toast port the message is dropped.
    if (toasts_) toasts_->showErrorToast(kit::tr(key), std::nullopt);
}

// ----- start and stop -----

QCoro::Task<bool> WindowsVpnService::start(bool isReconnect, bool userIntent) {
    auto task = startStop_->start(isReconnect, userIntent);
    co_return co_await std::move(task);
}

QCoro::Task<> WindowsVpnService::stop(bool isReconnect, bool userIntent) {
    auto task = startStop_->stop(isReconnect, userIntent);
    co_await std::move(task);
}

// The tunnel reports connected before traffic is known to pass. While the gate applies, the base
// class is not told, so the user keeps seeing a connection in progress. Other stages go straight
// through.
void WindowsVpnService::onVpnStageChanged(VpnTunnelState state) {
    if (state == VpnTunnelState::connected && readiness_->applies()) {
        kit::logInfo(kReadinessTag, QStringLiteral("hold native connected until readiness probe passes"));
        holdConnecting();
        refreshVpnDisplayState();
        return;
    }
    VpnServiceSessionReadyMixin::onVpnStageChanged(state);
}

// The same hold as in onVpnStageChanged(), so that neither of the two routes to connected gets
// around the gate.
void WindowsVpnService::onConnectSuccess() {
    if (readiness_->applies()) {
        holdConnecting();
        refreshVpnDisplayState();
        return;
    }
    VpnServiceSessionReadyMixin::onConnectSuccess();
}

// ----- stream messages and server commands -----

void WindowsVpnService::handleStreamMessage(const ControlStreamMessage& message) {
    kit::logDebug(kFetchTag,
                  QStringLiteral("clientNodeOnline callback action=%1").arg(static_cast<int>(message.action)));
    dispatchStreamMessage(message);
}

void WindowsVpnService::dispatchStreamMessage(const ControlStreamMessage& message) {
    switch (message.action) {
        case StreamAction::disconnect:
            // Spawned because this function cannot wait, and because the command disposes the very
            // stream that delivered the message.
            kit::spawn(onDisconnectCommand(static_cast<int>(message.messageCode)),
                       QStringLiteral("disconnect command"));
            break;
        case StreamAction::updateStats:
            if (message.trafficStats) ports_.configs->updateTrafficUsed(message.trafficStats->trafficUsed);
            break;
        case StreamAction::connect:
            // A connect message without a configuration is ignored.
            if (message.onlineConfig) onGrpcConfigReceived(message);
            break;
        case StreamAction::noAction:
        case StreamAction::unknown:
            break;
    }
}

void WindowsVpnService::onGrpcConfigReceived(const ControlStreamMessage& message) { configQueue_->receive(message); }

QCoro::Task<> WindowsVpnService::onDisconnectCommand(int code) {
    QPointer<WindowsVpnService> self(this);
    // Tested first, so that a repeated command does not stop the tunnel or show the dialog a
    // second time.
    if (state_.isDuplicateDisconnect(code)) {
        kit::logInfo(kGrpcTag, QStringLiteral("Disconnect command ignored, duplicate code=%1").arg(code));
        co_return;
    }
    kit::logInfo(kGrpcTag, QStringLiteral("Disconnect command received code=%1").arg(code));
    // A logout leaves the rest to the logout port and returns: this branch neither stops the
    // tunnel nor shows the dialog itself.
    if (isDisconnectCode(code, DisconnectCode::logout)) {
        updateIntent(UserIntent::userDisconnect);
        state_.resetConfigState();
        teardown_->reset(true);
        kit::logInfo(kGrpcTag, QStringLiteral("Disconnect command mapped to logout"));
        if (ports_.logout) {
            auto logout = ports_.logout->logout(QStringLiteral("streamLogout"), QStringLiteral("tokenExpired"));
            co_await std::move(logout);
        }
        co_return;
    }
    state_.resetConfigState();
    teardown_->reset(true);
    // Set before the first wait, so that whatever runs while the stream is being disposed already
    // sees the disconnect.
    updateIntent(UserIntent::userDisconnect);
    auto dispose = ports_.stream->disposeStream();
    co_await std::move(dispose);
    if (!self) co_return;
    // The stream is disposed first, so no new configuration can come from it while the tunnel goes
    // down. The dialog waits until the stop is finished.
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
    // A node switch deals with its own stream, so its retry counts as a reconnect and must not
    // lead to a teardown.
    if (nodeSwitch_->inProgress()) {
        beginAutomaticReconnect(QStringLiteral("tray_node_switch_stream_retry"));
        return;
    }
    if (state_.beginAwaitingGrpcConfig(true))
        kit::logInfo(kReconnectTag, QStringLiteral("preserve prepared tunnel start while stream reconnects token=%1")
                                        .arg(state_.pendingStartToken));
    // The failure time has to be set before onStreamLost(), which measures the debounce from it. A
    // loss at 0 ms that is reported again at 4,000 ms is still counted from 0, so it is old enough
    // at 10,000 ms.
    teardown_->noteFailure();
    VpnServiceSessionReadyMixin::onGrpcStreamReconnecting(error);
    teardown_->onStreamLost(errorText(error));
}

void WindowsVpnService::onGrpcStreamRecovered() {
    if (nodeSwitch_->inProgress()) return;
    // Comes before the session check, so that a deferred teardown is stopped even when the session
    // has ended.
    teardown_->onStreamRecovered();
    if (!session().active()) return;
    // While this flag is set, isExpectedConfigCurrent() refuses configurations that carry a token
    // and port health counts as unstable.
    state_.awaitingGrpcConfig = false;
    setGrpcStreamReconnect(false);
    refreshVpnDisplayState();
    // After a teardown the working stream does not mean a working tunnel, so neither the recovery
    // nor the port reports may go on here.
    if (!teardown_->inProgress() && !teardown_->applied()) {
        VpnServiceSessionReadyMixin::onGrpcStreamRecovered();
        kit::spawn(portReport_->resumeAfterStreamRecovered(), QStringLiteral("port health resume"));
    }
}

// ----- port reports -----

QCoro::Task<bool> WindowsVpnService::prepareUnhealthyPortReport() {
    auto task = portReport_->prepare();
    co_return co_await std::move(task);
}

QCoro::Task<> WindowsVpnService::handleUnhealthyPortReported() {
    auto task = portReport_->reported();
    co_await std::move(task);
}

void WindowsVpnService::cancelUnhealthyPortReport(bool resumePendingConfig) {
    portReport_->cancel(resumePendingConfig);
}

// ----- node switch -----

QCoro::Task<DesktopNodeSwitchResult> WindowsVpnService::switchNode(bool autoSelect, QString networkId, QString nodeId) {
    auto task = nodeSwitch_->switchNode(autoSelect, networkId, nodeId);
    co_return co_await std::move(task);
}

// ----- power -----

QCoro::Task<> WindowsVpnService::onSystemResume() {
    if (state_.isDuplicateResume()) {
        kit::logInfo(kPowerTag, QStringLiteral("System resume ignored, duplicate event"));
        co_return;
    }
    // With no active session or no current stream there is nothing to reconnect, and waking up
    // must not start a connection.
    if (!session().active()) co_return;
    if (!ports_.stream->hasCurrentStream()) co_return;
    // A recent message shows that the stream survived the sleep, so it is kept and not replaced.
    if (ports_.stream->currentStreamHasRecentMessage()) {
        kit::logInfo(kPowerTag, QStringLiteral("System resumed, gRPC stream still active; reconnect skipped"));
        co_return;
    }
    kit::logInfo(kPowerTag, QStringLiteral("System resumed, gRPC reconnect requested"));
    auto reconnect = ports_.stream->reconnectNow();
    co_await std::move(reconnect);
}
