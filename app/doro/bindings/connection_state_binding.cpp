#include "doro/bindings/connection_state_binding.h"

#include "shared/modules/connection/vpn_connection_controller.h"

#include "kit/async.h"

namespace doro {

QVariant ControllerConnectionState::displayState() const { return nameOf(controller_.vpnDisplayState()()); }

void ControllerConnectionState::refreshNetworkAndNodeIfStale(const QString& reason) {
    kit::spawn(controller_.refreshNetworkAndNodeIfStale(reason), QStringLiteral("refreshNetworkAndNodeIfStale"));
}

void ControllerConnectionState::startForegroundAvailabilityPolling() {
    controller_.startForegroundAvailabilityPolling();
}

void ControllerConnectionState::stopForegroundAvailabilityPolling() { controller_.stopForegroundAvailabilityPolling(); }

}  // namespace doro
