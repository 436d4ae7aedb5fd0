/*
 * Lets the fake manager hand out a connection to a real WireGuard peer. A key=value file is read
 * and checked into a DemoPeer, which is then wrapped around the existing ClientConnectTunnel
 * handler. On a call with an access token, the wrapper first registers the client's key on the
 * demo interface by running the ip and wg tools, then lets the earlier handler answer and rewrites
 * the online configs in its reply to point at the peer. The wrapper must therefore be installed
 * after the handler it extends.
 */
#include "demo_peer.h"

#include "fake_manager.h"

#include "manager/v25/client.pb.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <fstream>
#include <iostream>
#include <vector>

extern char** environ;

namespace fake {

namespace pb = manager::v25::client;

namespace {

// inet_pton takes only dotted-decimal addresses, so host names are refused.
bool isIpv4(const std::string& s) {
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool isEndpoint(const std::string& s) {
    const auto colon = s.rfind(':');
    if (colon == std::string::npos || !isIpv4(s.substr(0, colon))) return false;
    const std::string port = s.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const int p = std::stoi(port);
    return p > 0 && p < 65536;
}

// Interface and namespace names: letters, digits, '-', '_' and '.', not starting with '-'.
bool isName(const std::string& s, size_t max) {
    // A leading '-' is refused because ip or wg could take the name for an option.
    if (s.empty() || s.size() > max || s.front() == '-') return false;
    return s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") ==
           std::string::npos;
}

std::string firstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (access(p, X_OK) == 0) return p;
    return {};
}

// Runs `argv` (an absolute program path first) and waits; true when it exited with 0.
bool run(const std::vector<std::string>& argv) {
    // The pointers refer to the strings in `argv`, which must stay unchanged until the spawn; the
    // list has to end with a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // No shell is involved, so each argument reaches the program exactly as given.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A program ended by a signal counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Adds `clientKey` as a peer of the demo interface with the client's tunnel address.
bool addClient(const DemoPeer& peer, const std::string& clientKey) {
    // Both paths are looked up once per process, so a tool installed later is found only after a
    // restart.
    static const std::string ip = firstExisting({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    static const std::string wg = firstExisting({"/usr/bin/wg", "/usr/sbin/wg", "/bin/wg"});
    if (ip.empty() || wg.empty()) return false;
    // The wg command has to run inside the namespace that holds the interface. The /32 limits the
    // peer to a single tunnel address.
    return run({ip, "netns", "exec", peer.netns, wg, "set", peer.interface, "peer", clientKey, "allowed-ips",
                peer.clientIp + "/32"});
}

}  // namespace

bool isWireGuardKey(const std::string& key) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A 32-byte key is 43 base64 characters plus one '='. Those 43 characters hold 258 bits, so
    // the last two must be zero: a final 'E' (index 4) passes, 'F' (5) does not.
    if (key.size() != 44 || key[43] != '=') return false;
    for (size_t i = 0; i < 43; ++i)
        if (alphabet.find(key[i]) == std::string::npos) return false;
    // The last character before '=' carries only 4 bits of the key.
    return alphabet.find(key[42]) % 4 == 0;
}

// `error` must not be null; it is written only when the result is empty.
std::optional<DemoPeer> readDemoPeer(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    DemoPeer peer;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            *error = "not key=value: " + line;
            return std::nullopt;
        }
        // Splitting at the first '=' keeps the '=' that ends a public key in the value. Spaces are
        // not trimmed, and a repeated key overwrites the earlier value.
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "endpoint") peer.endpoint = value;
        else if (key == "public_key") peer.publicKey = value;
        else if (key == "service_ip") peer.serviceIp = value;
        else if (key == "client_ip") peer.clientIp = value;
        else if (key == "probe_port") peer.probePort = std::atoi(value.c_str());
        else if (key == "netns") peer.netns = value;
        else if (key == "interface") peer.interface = value;
        else {
            *error = "unknown key: " + key;
            return std::nullopt;
        }
    }
    // The first failed check sets the message. A probe_port without a leading number became 0
    // above and is refused here.
    if (!isEndpoint(peer.endpoint)) *error = "endpoint is not address:port";
    else if (!isWireGuardKey(peer.publicKey)) *error = "public_key is not a WireGuard key";
    else if (!isIpv4(peer.serviceIp) || !isIpv4(peer.clientIp)) *error = "service_ip or client_ip is not an address";
    else if (peer.probePort < 1 || peer.probePort > 65535) *error = "probe_port is not a port";
    else if (!isName(peer.netns, 64) || !isName(peer.interface, 15)) *error = "netns or interface is not a name";
    else return peer;
    return std::nullopt;
}

void useDemoPeer(FakeManager& manager, const DemoPeer& peer) {
    // Fetched before the replacement below; otherwise the wrapper would call itself.
    FakeManager::Handler original = manager.handler("ClientConnectTunnel");
    manager.setHandler("ClientConnectTunnel", [original, peer](const FakeManager::Call& call) {
        const auto& req = dynamic_cast<const pb::Connection_CreateReq&>(*call.requests.at(0));
        // Without a token no peer is added, and the earlier handler alone decides the answer.
        if (!req.access_token().empty()) {
            if (!isWireGuardKey(req.wg_public_key()))
                return FakeManager::Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "no WireGuard public key");
            // Done before the reply is built, so a client never receives a config for a peer that
            // does not know its key.
            if (!addClient(peer, req.wg_public_key())) {
                std::cerr << "fake_manager: cannot add the client to the demo peer" << std::endl;
                return FakeManager::Reply::error(grpc::StatusCode::UNAVAILABLE, "demo peer not ready");
            }
        }
        FakeManager::Reply reply =
            original ? original(call) : FakeManager::Reply::error(grpc::StatusCode::UNIMPLEMENTED, "no stream");
        for (const auto& m : reply.stream) {
            auto* stream = dynamic_cast<pb::Connection_Stream*>(m.get());
            if (!stream || !stream->has_online_config()) continue;
            // Edits the message inside the reply; stream messages without an online config pass
            // unchanged.
            auto* c = stream->mutable_online_config();
            c->set_service_endpoint(peer.endpoint);
            c->set_probe_port(peer.probePort);
            // Repeated fields append, so the earlier routes are cleared to leave the service
            // address as the only one.
            c->clear_proxy_cidrs();
            c->add_proxy_cidrs(peer.serviceIp + "/32");
            c->clear_dns();
            auto* wg = c->mutable_wireguard();
            wg->set_service_public_key(peer.publicKey);
            wg->set_service_virtual_ip(peer.serviceIp);
            wg->set_client_virtual_ip(peer.clientIp);
        }
        return reply;
    });
}

}  // namespace fake
