// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#include "doro/bindings/services/windows_readiness_gate.h"

#include "doro/bindings/services/windows_tunnel_start_stop.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_support.h"
#include "shared/models/virtual_network.h"

#include "kit/async.h"
#include "kit/log.h"

using winvpn::flag;
using winvpn::kReadinessTag;

// Decides whether a user's first connect may be announced as connected, by sending one probe to
// the service's virtual address. waitOrRecover() passes at once when the gate does not apply;
// otherwise a good probe ends in complete(), and a failed one goes to onProbeFailed(), which waits
// for the stream, rebuilds the tunnel, promotes it as unhealthy or gives up. The session remembers
// whether the rebuild was used, so the second round takes a different branch. probeGeneration_
// makes a late success from an earlier attempt worthless.
bool WindowsReadinessGate::applies() const {
    const ConnectionSession& s = s_.session();
    return s.intent == UserIntent::userConnect && s.connectedSinceMs == 0 && !s.readinessCompleted;
}

QCoro::Task<bool> WindowsReadinessGate::waitOrRecover() {
    QPointer<WindowsVpnService> self(&s_);
    if (!applies()) co_return true;
    const QString host = s_.virtualNetwork_.serviceVirtualIP().trimmed();
    const qint64 port = s_.virtualNetwork_.probePort;
    // Without a usable target, such as an empty host or port 0 or 70000, nothing can be probed,
    // and the gate opens as if the probe had passed rather than block the connect.
    if (host.isEmpty() || port < 1 || port > 65535) {
        kit::logWarning(
            kReadinessTag,
            QStringLiteral("skip readiness probe because target missing host=%1 port=%2").arg(host).arg(port));
    } else {
        // If this probe is number 3 and forgetProbes() moves the counter to 4 while it runs, its
        // success no longer matches and the gate stays shut.
        const int generation = ++probeGeneration_;
        if (!s_.session().active()) co_return false;
        kit::logInfo(kReadinessTag, QStringLiteral("readiness probe window recoveryAttempted=%1 host=%2 port=%3")
                                        .arg(flag(s_.session().readinessRebuildAttempted), host)
                                        .arg(port));
        auto probe = s_.ports_.probe->probeOnce(host, static_cast<int>(port));
        const bool passed = co_await std::move(probe);
        if (!self) co_return false;
        if (!passed) co_return onProbeFailed();
        if (!s_.session().active() || generation != probeGeneration_) co_return false;
    }
    complete(true);
    co_return true;
}

bool WindowsReadinessGate::onProbeFailed() {
    const ConnectionSession& session = s_.session();
    WindowsVpnState& state = s_.state_;
    kit::logWarning(kReadinessTag,
                    QStringLiteral("initial readiness probe failed recoveryAttempted=%1 preparedToken=%2")
                        .arg(flag(session.readinessRebuildAttempted))
                        .arg(state.preparedToken));
    if (!session.active()) return false;
    // The stream's next configuration replaces this tunnel anyway, so the single rebuild is not
    // spent here.
    if (session.streamReconnect || state.awaitingGrpcConfig) {
        kit::logInfo(kReadinessTag,
                     QStringLiteral("readiness failed while gRPC is reconnecting, wait for new stream config"));
        return false;
    }
    if (!session.readinessRebuildAttempted && state.preparedToken != 0) {
        // Handed over before the stop is launched: a non-zero pending token also tells the stream
        // teardown that a local reconnect is in flight.
        state.pendingStartToken = state.preparedToken;
        s_.beginReadinessRebuild();
        kit::logWarning(kReadinessTag, QStringLiteral("readiness failed, rebuild WireGuard service once"));
        // Not awaited, so the caller gets its false right away while the stop runs on its own.
        kit::spawn(s_.stop(true), QStringLiteral("readiness rebuild stop"));
        return false;
    }
    if (session.readinessRebuildAttempted) {
        kit::logWarning(
            kReadinessTag,
            QStringLiteral("readiness still failed after rebuild, promote connected for port health reporter"));
        complete(false);
        return true;
    }
    // Reached only when no rebuild was tried and there is no prepared token to rebuild from.
    s_.showErrorToast(QStringLiteral("doroConnectionError"));
    s_.startStop_->handleInitialConnectFailed();
    return false;
}

void WindowsReadinessGate::complete(bool probePassed) {
    // Makes a second call harmless: connected is not announced again once the gate has ended.
    if (s_.session().readinessCompleted) return;
    s_.completeReadiness();
    kit::logInfo(kReadinessTag,
                 QStringLiteral("initial readiness finished probePassed=%1, promote connected").arg(flag(probePassed)));
    // No probe came back through this tunnel: it counts as up for the port-health reporter, but
    // shows as unhealthy, never as connected, until that reporter's probe answers.
    if (!probePassed) s_.markConnectionUnhealthy();
    // The qualified name calls the mixin's own version without virtual dispatch, so an override in
    // the service is not entered from here.
    s_.VpnServiceSessionReadyMixin::onVpnStageChanged(VpnTunnelState::connected);
}
