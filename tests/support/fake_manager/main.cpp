// fake_manager: the test manager as a program, for trying the client on one machine.
//   fake_manager [--port N] [--demo [--demo-peer FILE]] [--tls-cert FILE --tls-key FILE]
#include "demo_account.h"
#include "demo_peer.h"
#include "fake_manager.h"
#include "mfa_flows.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

int usage() {
    std::cerr << "usage: fake_manager [--port N] [--demo [--demo-peer FILE]] [--tls-cert FILE --tls-key FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fake::FakeManager::Options options;
    bool demo = false;
    std::string certFile, keyFile, peerFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--port" && value(&v)) {
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return usage();
            options.port = static_cast<int>(port);
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--demo-peer" && value(&peerFile)) {
        } else if (arg == "--tls-cert" && value(&certFile)) {
        } else if (arg == "--tls-key" && value(&keyFile)) {
        } else {
            return usage();
        }
    }
    if (certFile.empty() != keyFile.empty() || (!peerFile.empty() && !demo)) return usage();
    std::optional<fake::DemoPeer> peer;
    if (!peerFile.empty()) {
        std::string error;
        peer = fake::readDemoPeer(peerFile, &error);
        if (!peer) {
            std::cerr << "fake_manager: demo peer: " << error << "\n";
            return 1;
        }
    }
    if (!certFile.empty()) {
        options.tls = true;
        if (!readFile(certFile, &options.certPem) || !readFile(keyFile, &options.keyPem)) {
            std::cerr << "fake_manager: cannot read the TLS certificate or key\n";
            return 1;
        }
    }
    fake::FakeManager manager(options);
    if (demo) manager.installDemoAccount();
    if (peer) fake::useDemoPeer(manager, *peer);
    if (!manager.start()) {
        std::cerr << "fake_manager: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "fake_manager listening on " << manager.address() << (options.tls ? " (TLS)" : " (plaintext)")
              << (demo ? ", demo account \"" + std::string(fake::FakeManager::kDemoUser) + "\" password \"" +
                             fake::FakeManager::kDemoPassword + "\" codes \"" + fake::DemoAccount::kCode + "\""
                       : std::string())
              << std::endl;
    if (demo)
        std::cout << "MFA demo: user \"mfa\" (TOTP secret " << fake::MfaFlows::kDemoTotpSecretBase32
                  << "), user \"mfa-setup\" (binds a method first), same password" << std::endl;
    if (peer)
        std::cout << "demo peer: " << peer->endpoint << " in namespace " << peer->netns << ", tunnel " << peer->clientIp
                  << " -> " << peer->serviceIp << ", probes on port " << peer->probePort << std::endl;
    while (!g_stop) {
        struct timespec ts {
            0, 100'000'000
        };
        nanosleep(&ts, nullptr);
    }
    manager.stop();
    return 0;
}
