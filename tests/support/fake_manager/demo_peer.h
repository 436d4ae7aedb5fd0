#pragma once

#include <optional>
#include <string>

namespace fake {

class FakeManager;

// A real WireGuard peer for the demo's control stream, as scripts/run.sh brings it up in a
// network namespace of its own. Read from a file of key=value lines:
//   endpoint=172.31.250.2:51820   the peer's UDP endpoint, reached from the client
//   public_key=<base64>           the peer's public key
//   service_ip=10.77.0.1          the peer's address in the tunnel (the probe target)
//   client_ip=10.77.0.2           the address the client gets
//   probe_port=7000               where the peer's echo answers probes
//   netns=NAME interface=NAME     where each connecting client's key is added as a peer
struct DemoPeer {
    std::string endpoint;
    std::string publicKey;
    std::string serviceIp;
    std::string clientIp;
    int probePort = 0;
    std::string netns;
    std::string interface;
};

// The peer of `path`, or none with `error` saying what is wrong.
std::optional<DemoPeer> readDemoPeer(const std::string& path, std::string* error);

// From now on every tunnel configuration of `manager`'s control stream points at `peer`, and the
// key of the client that asked is added to the peer's interface first.
void useDemoPeer(FakeManager& manager, const DemoPeer& peer);

// A WireGuard key as wg prints it: 32 bytes in base64 (44 characters, one '=').
bool isWireGuardKey(const std::string& key);

}  // namespace fake
