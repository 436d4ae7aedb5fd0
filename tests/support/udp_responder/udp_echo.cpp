// udp_echo: answers every datagram on ADDRESS:PORT with the same bytes, until SIGINT or SIGTERM.
// The demo peer runs it inside its namespace so that the client's probes through the tunnel
// are answered.
//   udp_echo ADDRESS PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: udp_echo ADDRESS PORT\n";
        return 2;
    }
    char* end = nullptr;
    const long port = std::strtol(argv[2], &end, 10);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (*end != '\0' || port < 1 || port > 65535 || inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
        std::cerr << "udp_echo: bad address or port\n";
        return 2;
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::cerr << "udp_echo: cannot bind " << argv[1] << ':' << port << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    // No SA_RESTART: a signal ends the blocking receive.
    struct sigaction stop {};
    stop.sa_handler = onSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::cout << "udp_echo on " << argv[1] << ':' << port << std::endl;
    char buffer[65536];
    while (!g_stop) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) continue;
        sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from), fromSize);
    }
    close(fd);
    return 0;
}
