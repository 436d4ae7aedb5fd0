#pragma once

#include <string>
#include <string_view>

namespace host {

// udp2raw's local address: the tunnel's peer endpoint on this machine only.
inline constexpr std::string_view kObfuscationListen = "127.0.0.1:50001";

// True for "host:port": a DNS name of LDH labels (each 1 to 63 characters, 253 in all), a dotted
// IPv4 address or a bracketed IPv6 address, then a port from 1 to 65535.
bool isHostPortEndpoint(std::string_view endpoint);

}  // namespace host
