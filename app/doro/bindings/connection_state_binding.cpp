/*
 * Passes the calls of four narrow interfaces on to one VpnConnectionController, so that each
 * caller reaches just the part it needs. The adapters keep no state of their own beyond the
 * reference, so the controller must outlive them. What they add is conversion: the display state
 * becomes a name, and a latency is fitted into an int.
 */
#include "doro/bindings/connection_state_binding.h"

#include "shared/base/controller_registry.h"
#include "shared/modules/connection/common_connection_controller.h"
#include "shared/modules/connection/vpn_connection_controller.h"

#include "kit/async.h"

#include <algorithm>
#include <limits>

namespace doro {

// The second pair of parentheses reads the value at this moment, so the result is a snapshot and
// does not follow later changes.
QVariant ControllerConnectionState::displayState() const { return nameOf(controller_.vpnDisplayState()()); }

void ControllerConnectionState::refreshNetworkAndNodeIfStale(const QString& reason) {
    // The interface returns void, so the task is spawned under this label and the caller goes on
    // without its outcome.
    kit::spawn(controller_.refreshNetworkAndNodeIfStale(reason), QStringLiteral("refreshNetworkAndNodeIfStale"));
}

void ControllerConnectionState::startForegroundAvailabilityPolling() {
    controller_.startForegroundAvailabilityPolling();
}

void ControllerConnectionState::stopForegroundAvailabilityPolling() { controller_.stopForegroundAvailabilityPolling(); }

QString ControllerHomeConnection::displayState() const { return nameOf(controller_.vpnDisplayState()()); }

bool ControllerHomeConnection::hasSelectedNetwork() const { return controller_.selectedNetwork().has_value(); }

QCoro::Task<bool> ControllerHomeConnection::userConnect() { co_return co_await controller_.userConnect(); }

QCoro::Task<> ControllerHomeConnection::userDisconnect() { co_await controller_.userDisconnect(); }

QCoro::Task<> ControllerHomeConnection::refreshNetUserData(bool showResultToast) {
    co_await controller_.refreshNetUserData(showResultToast);
}

QCoro::Task<> ControllerHomeConnection::startInitialRestore() { co_await controller_.startInitialRestore(); }

void ControllerLogoutConnection::clearSelection() { controller_.clearSelection(); }

bool ControllerLogoutConnection::connectionPanelShown() const {
    return doro::ControllerRegistry::instance().findLast<CommonConnectionController>() != nullptr;
}

VpnDisplayState ControllerLogoutConnection::displayState() const { return controller_.vpnDisplayState().value(); }

QCoro::Task<bool> ControllerLogoutConnection::userDisconnect() {
    const bool done = co_await controller_.userDisconnect();
    co_return done;
}

QCoro::Task<> ControllerStreamConnection::userDisconnect() { co_await controller_.userDisconnect(); }

void ControllerStreamConnection::updateUdpProbeLatency(qint64 ms) {
    // The clamp runs in 64 bits before the cast: -5 gives 0 and 3000000000 gives 2147483647, where
    // casting first could wrap 4294967301 to 5.
    controller_.updateUdpProbeLatency(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

}  // namespace doro
