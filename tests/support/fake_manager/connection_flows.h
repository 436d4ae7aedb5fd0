#pragma once

namespace fake {

class FakeManager;

// The demo account's virtual networks and their service nodes: two networks the client serves,
// one it filters out (obfuscated), one without nodes; each network answers its own nodes and an
// unknown network a "does not exist" envelope.
void installConnectionFlows(FakeManager& manager);

}  // namespace fake
