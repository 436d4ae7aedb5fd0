#pragma once

namespace fake {

class FakeManager;

// The demo manager's control stream: every ClientConnectTunnel is answered with a tunnel
// configuration for the asked network and node, then held open with a heartbeat every 10 s.
void installStreamFlows(FakeManager& manager);

}  // namespace fake
