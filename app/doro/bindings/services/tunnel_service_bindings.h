#pragma once

namespace kit {
class Deps;
}

namespace doro {

// Registers the tunnel service (made at once, handed out under VpnService), the stage monitor
// (made at its first lookup, under BaseVpnStageMonitor), the native control-stream events with
// their listener, the stream's logout control, the power, native dialog and udp2raw services,
// and the connection-busy predicate of the API error texts. Needs the connection controller,
// the control-stream client, the virtual network and its service registered before.
void registerTunnelServices(kit::Deps& deps);

}  // namespace doro
