// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_node_switch.h"

#include "doro/bindings/services/windows_config_queue.h"
#include "doro/bindings/services/windows_stream_teardown.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_support.h"

#include "kit/async.h"
#include "kit/log.h"

using winvpn::errorText;
using winvpn::kNodeSwitchTag;

namespace {
// Switches an active session to another node and returns to the previous one if that fails.
// switchNode() takes the service's chain and runs body(), which notes the current choice, marks
// the switch with begin(), lets tryTarget() open a stream and apply its answer, calls rollBack()
// on failure and ends with finish(). Configurations are applied through the config queue's
// prepare() and applyPrepared(), not through its drain, which would wait for the chain held here.
// Connect configurations that arrive during the switch are parked in deferredConfig_ and delivered
// by finish().
const QString kInvalidState = QStringLiteral("invalid_state");
}  // namespace

WindowsNodeSwitch::WindowsNodeSwitch(WindowsVpnService& service) : s_(service), sink_(service.makeMessageSink(true)) {}

// Defined here because the header only forward-declares OnlineConfigSink, and the unique_ptr needs
// the complete type to delete it.
WindowsNodeSwitch::~WindowsNodeSwitch() = default;

// The ids are taken by value since the wait for the chain may outlast the caller's strings. The
// local copy of the chain pointer keeps the mutex alive until the lock is released, even if the
// service goes away.
QCoro::Task<DesktopNodeSwitchResult> WindowsNodeSwitch::switchNode(bool autoSelect, QString networkId, QString nodeId) {
    const std::shared_ptr<kit::AsyncMutex> chain = s_.chain_;
    const auto lock = co_await chain->lock();
    auto task = body(autoSelect, networkId, nodeId);
    co_return co_await std::move(task);
}

// Decides whether an answer belongs to the request. A missing network id is accepted, a different
// one is not, and a missing node id is always refused. With a manual choice of n2 an answer naming
// n3 fails; with automatic choice any named node passes.
bool WindowsNodeSwitch::matchesResponse(const ControlStreamMessage& message, bool autoSelect, const QString& networkId,
                                        const QString& nodeId) {
    const QString& responseNetwork = message.config().networkId;
    const QString& responseNode = message.config().serviceNodeId;
    if (!responseNetwork.isEmpty() && responseNetwork != networkId) return false;
    if (responseNode.isEmpty()) return false;
    return autoSelect || responseNode == nodeId;
}

void WindowsNodeSwitch::begin(bool autoSelect, const QString& nodeId) {
    s_.cancelUnhealthyPortReport();
    s_.beginNodeSwitch();
    s_.teardown_->reset(true);
    s_.state_.beginAwaitingGrpcConfig();
    s_.beginAutomaticReconnect(QStringLiteral("tray_node_switch"));
    // From here onStreamMessage() parks connect configurations, and requestedAutoSelect() and
    // requestedNode() return the target, so a stream rebuild during the switch asks for the new
    // node.
    inProgress_ = true;
    autoSelect_ = autoSelect;
    nodeId_ = autoSelect ? QString() : nodeId;
}

QCoro::Task<DesktopNodeSwitchResult> WindowsNodeSwitch::body(bool autoSelect, QString networkId, QString nodeId) {
    QPointer<WindowsVpnService> self(&s_);
    // Both values are read before begin() alters the session; the rollback hands them back to
    // restoreAfterNodeSwitch().
    const VpnDisplayState shownBefore = s_.display_.vpnDisplayState();
    const bool reconnectBefore = s_.session().streamReconnect;
    TunnelSelection& selection = *s_.ports_.selection;
    // Refused before anything has changed, so no rollback or finish() is needed: a switch requires
    // an active session and stays within the selected network.
    if (!s_.session().active() || networkId.isEmpty() || networkId != selection.selectedNetworkId())
        co_return DesktopNodeSwitchResult{false, kInvalidState};
    const bool previousAuto = selection.connectedAutoSelect();
    QString previousNodeId;
    // Under automatic choice no previous node is recorded, because going back then means asking
    // for automatic choice again. Otherwise it is the connected node, or the selected one if none
    // is recorded as connected.
    if (!previousAuto) {
        previousNodeId = selection.connectedNodeId();
        if (previousNodeId.isEmpty()) previousNodeId = selection.selectedServerId();
    }
    begin(autoSelect, nodeId);
    Outcome outcome;
    try {
        auto target = tryTarget(autoSelect, networkId, nodeId);
        outcome = co_await std::move(target);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self) co_return DesktopNodeSwitchResult{false, kInvalidState};
        kit::logError(kNodeSwitchTag, QStringLiteral("Switch node failed error=%1 stack=").arg(errorText(failure)));
        // The failure is only noted here, because C++ does not allow co_await inside a catch
        // handler; the rollback runs after the block.
        outcome = {{false, errorText(failure)}, true};
    }
    if (!self) co_return DesktopNodeSwitchResult{false, kInvalidState};
    // A failed rollback is held back until finish() has run. If it were thrown at once,
    // inProgress_ would stay set and later configurations would be parked without being delivered.
    std::exception_ptr rollBackFailure;
    if (outcome.rollBack) {
        try {
            auto back = rollBack(previousAuto, networkId, previousNodeId, shownBefore, reconnectBefore);
            co_await std::move(back);
        } catch (...) {
            rollBackFailure = std::current_exception();
        }
    }
    if (!self) co_return outcome.result;
    finish();
    if (rollBackFailure) std::rethrow_exception(rollBackFailure);
    co_return outcome.result;
}

// The switch's own stream to the target node; its configuration applied when it answers.
QCoro::Task<WindowsNodeSwitch::Outcome> WindowsNodeSwitch::tryTarget(bool autoSelect, QString networkId,
                                                                     QString nodeId) {
    // rollBack is set in an outcome when the service is alive but the target gave no matching
    // answer or its configuration did not apply. If the service is gone, there is nothing to
    // restore and the flag stays false.
    QPointer<WindowsVpnService> self(&s_);
    auto open = s_.ports_.stream->switchClientNodeOnline(sink_.get(), autoSelect, networkId,
                                                         autoSelect ? QString() : nodeId, kNodeSwitchSetupMs);
    const std::optional<ControlStreamMessage> answer = co_await std::move(open);
    if (!self) co_return Outcome{{false, kInvalidState}, false};
    if (!answer || !matchesResponse(*answer, autoSelect, networkId, nodeId))
        co_return Outcome{{false, QStringLiteral("target_config_unavailable")}, true};
    auto apply = applyConfig(*answer);
    const bool applied = co_await std::move(apply);
    if (!self) co_return Outcome{{false, kInvalidState}, false};
    if (!applied) co_return Outcome{{false, QStringLiteral("config_apply_failed")}, true};
    s_.finishNodeSwitch(QStringLiteral("tray_node_switch_applied"));
    co_return Outcome{{true, QString()}, false};
}

QCoro::Task<> WindowsNodeSwitch::rollBack(bool previousAuto, QString networkId, QString previousNodeId,
                                          VpnDisplayState shownBefore, bool streamReconnectBefore) {
    QPointer<WindowsVpnService> self(&s_);
    auto restore = restoreStream(previousAuto, networkId, previousNodeId);
    const bool restored = co_await std::move(restore);
    // Called whether or not the stream came back; restored tells the service which of the two
    // happened.
    if (self) s_.restoreAfterNodeSwitch(shownBefore, restored, streamReconnectBefore);
}

void WindowsNodeSwitch::finish() {
    // The switch state is cleared before the parked configuration is delivered, so whatever
    // handles it sees no switch running and no requested node.
    inProgress_ = false;
    autoSelect_.reset();
    nodeId_.clear();
    if (deferredConfig_) {
        const ControlStreamMessage deferred = std::move(*deferredConfig_);
        deferredConfig_.reset();
        s_.onGrpcConfigReceived(deferred);
    } else if (s_.canResumePortHealthReporting()) {
        // The switch held the reconnect flag while its configuration came up, so the start and
        // stage resume points both deferred: port health starts on the node now in use.
        s_.ports_.stream->resetPortHealthObservation(QStringLiteral("trayNodeSwitchApplied"));
    }
}

// Does for the switch what receive() and the drain do for pushed configurations. Unlike the drain,
// it syncs the display only after the tunnel was applied, so a failed target is not shown as
// connected.
QCoro::Task<bool> WindowsNodeSwitch::applyConfig(ControlStreamMessage message) {
    QPointer<WindowsVpnService> self(&s_);
    WindowsVpnState& state = s_.state_;
    s_.ports_.stream->beginPortHealthConfigGeneration(QStringLiteral("trayNodeSwitchConfig"));
    state.awaitingGrpcConfig = false;
    // Read after the stream has been opened, so that it names the stream that gave this answer.
    // The fresh token and this generation are what prepare() records and applyPrepared() compares.
    const int generation = state.streamGeneration;
    const int token = state.nextGrpcToken();
    auto process = s_.configQueue_->prepare(message, token, generation);
    const bool changed = co_await std::move(process);
    if (!self) co_return false;
    auto apply = s_.configQueue_->applyPrepared(token, generation, changed);
    const bool applied = co_await std::move(apply);
    if (!self) co_return false;
    if (applied) {
        auto sync = s_.configQueue_->syncConnectedDisplay(message, token, generation);
        co_await std::move(sync);
    }
    co_return applied;
}

QCoro::Task<bool> WindowsNodeSwitch::restoreStream(bool previousAuto, QString networkId, QString previousNodeId) {
    QPointer<WindowsVpnService> self(&s_);
    if (!s_.session().active()) co_return false;
    // A configuration parked during the failed attempt may come from the target node. Dropping it
    // keeps finish() from applying it after the return to the previous node.
    deferredConfig_.reset();
    s_.beginAutomaticReconnect(QStringLiteral("tray_node_switch_rollback_pending"));
    // A stream rebuild during the rollback must ask for the previous node, not the one that just
    // failed.
    autoSelect_ = previousAuto;
    nodeId_ = previousNodeId;
    s_.state_.beginAwaitingGrpcConfig();
    try {
        auto open = s_.ports_.stream->switchClientNodeOnline(
            sink_.get(), previousAuto, networkId, previousAuto ? QString() : previousNodeId, kNodeRestoreSetupMs);
        const std::optional<ControlStreamMessage> answer = co_await std::move(open);
        if (!self) co_return false;
        if (!answer || !matchesResponse(*answer, previousAuto, networkId, previousNodeId)) co_return false;
        auto apply = applyConfig(*answer);
        co_return co_await std::move(apply);
    } catch (...) {
        kit::logError(kNodeSwitchTag, QStringLiteral("Restore previous node stream failed error=%1 stack=")
                                          .arg(errorText(std::current_exception())));
    }
    // A timeout, a mismatched answer, a failed apply and an exception all end as false, so the
    // caller can still put the display back.
    co_return false;
}

// Messages other than connect are dispatched at once, even during a switch. A connect message
// without a configuration is dropped.
void WindowsNodeSwitch::onStreamMessage(const ControlStreamMessage& message) {
    if (message.action != StreamAction::connect) {
        s_.dispatchStreamMessage(message);
        return;
    }
    if (!message.onlineConfig) return;
    if (!inProgress_) {
        s_.onGrpcConfigReceived(message);
        return;
    }
    // Only the latest is kept; a second configuration during the switch replaces the first.
    deferredConfig_ = message;
}
