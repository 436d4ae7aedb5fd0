// fake_manager: the test manager as a program, for trying the client on one machine.
//   fake_manager [--port N] [--demo [--demo-peer FILE]] [--tls-cert FILE --tls-key FILE] [--record FILE]
//                [--control]
// --record appends every received call to FILE; --control reads the commands of manager_control.h
// from the standard input.
#include "demo_account.h"
#include "demo_peer.h"
#include "fake_manager.h"
#include "manager_control.h"
#include "mfa_flows.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// A signal handler may do very little, so it only sets this flag; the main loop looks at it
// between waits.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// Reads in binary mode, so the bytes arrive unchanged. When the file cannot be opened the result
// is false and *out keeps its old value.
bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

int usage() {
    std::cerr << "usage: fake_manager [--port N] [--demo [--demo-peer FILE]] [--tls-cert FILE --tls-key FILE] "
                 "[--record FILE] [--control]\n";
    // Exit status 2 marks a wrong command line; failures after parsing exit with 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fake::FakeManager::Options options;
    bool demo = false;
    bool control = false;
    std::string certFile, keyFile, recordFile, peerFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves i past it. With no argument left it returns
        // false, the option's test fails, and the chain falls through to usage().
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--port" && value(&v)) {
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            // A number followed by other characters is refused: "80x" stops at the x. 65536 is out
            // of range, while 0 is accepted.
            if (*end != '\0' || port < 0 || port > 65535) return usage();
            options.port = static_cast<int>(port);
        } else if (arg == "--demo") {
            demo = true;
        } else if ((arg == "--demo-peer" && value(&peerFile)) || (arg == "--tls-cert" && value(&certFile)) ||
                   (arg == "--tls-key" && value(&keyFile)) || (arg == "--record" && value(&recordFile))) {
            // value() has stored the option's value
        } else if (arg == "--control") {
            control = true;
        } else {
            return usage();
        }
    }
    // Certificate and key come as a pair or not at all, and a peer file needs --demo as well.
    if (certFile.empty() != keyFile.empty() || (!peerFile.empty() && !demo)) return usage();
    std::optional<fake::DemoPeer> peer;
    if (!peerFile.empty()) {
        // Read before the manager exists, so a bad peer file ends the program before it listens.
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
    // Handlers are installed before start(), so the first call to arrive already finds them.
    if (demo) manager.installDemoAccount();
    if (peer) fake::useDemoPeer(manager, *peer);
    if (!manager.start()) {
        std::cerr << "fake_manager: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // std::endl flushes the line, so a program reading this output through a pipe sees at once
    // that the manager is listening.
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
    fake::ManagerControl steering(manager);
    if (!recordFile.empty()) steering.recordTo(recordFile);
    // Holds the unfinished tail of a command between reads, since a read may stop in the middle of
    // a line.
    std::string pending;
    while (!g_stop) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // The 50 ms limit bounds how long a stop request or an unwritten record waits while no
        // command arrives.
        if (control && poll(&in, 1, 50) > 0) {
            char buffer[512];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            // End of input only switches commands off; the manager keeps serving until a signal
            // stops it.
            if (n <= 0) control = false;  // the test closed its end
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
            // One read can carry several commands: from "drop A\ncut" this applies "drop A" and
            // keeps "cut" for the next read.
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                // The echoed line tells the sender that the command has been handled, so it can
                // make its next call after the change.
                std::cout << (steering.apply(line) ? "done: " : "not a command: ") << line << std::endl;
            }
        } else if (!control) {
            // Without commands there is nothing to poll, so the loop sleeps 50 ms a turn instead
            // of spinning.
            struct timespec ts {
                0, 50'000'000
            };
            nanosleep(&ts, nullptr);
        }
        steering.flushRecord();
    }
    // Picks up calls that arrived after the loop's last flush, before the manager stops.
    steering.flushRecord();
    manager.stop();
    return 0;
}
