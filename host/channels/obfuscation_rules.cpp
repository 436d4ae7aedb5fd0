/*
 * Checks the form of an endpoint text without looking up any name. The text is split at the colon
 * before the port, and small checkers judge the two halves. A leading bracket selects IPv6;
 * otherwise the host's characters decide between IPv4 and a DNS name.
 */
#include "host/channels/obfuscation_rules.h"

#include <arpa/inet.h>

namespace host {

namespace {

bool isDnsName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    // With `<=`, a trailing dot leads to one more, empty label, so "a." is refused.
    while (start <= name.size()) {
        const size_t dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

bool isIpv4(std::string_view text) {
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string s(text);
    in_addr addr{};
    return inet_pton(AF_INET, s.c_str(), &addr) == 1;
}

bool isIpv6(std::string_view text) {
    const std::string s(text);
    in6_addr addr{};
    return inet_pton(AF_INET6, s.c_str(), &addr) == 1;
}

bool isPort(std::string_view text) {
    // Five digits at most keep the sum below 100000, so it cannot overflow; refusing a leading
    // zero also rules out port 0.
    if (text.empty() || text.size() > 5 || text.front() == '0') return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

bool isHostPortEndpoint(std::string_view endpoint) {
    if (!endpoint.empty() && endpoint.front() == '[') {
        const size_t close = endpoint.find(']');
        if (close == std::string_view::npos || close + 1 >= endpoint.size() || endpoint[close + 1] != ':') return false;
        return isIpv6(endpoint.substr(1, close - 1)) && isPort(endpoint.substr(close + 2));
    }
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view host = endpoint.substr(0, colon);
    // A second colon means an IPv6 address without brackets, where the port could not be told from
    // the last group.
    if (host.find(':') != std::string_view::npos) return false;
    // Digits and dots alone must form a full IPv4 address, so "1.2.3" is refused although its
    // labels would pass as a DNS name.
    const bool numeric = host.find_first_not_of("0123456789.") == std::string_view::npos;
    return (numeric ? isIpv4(host) : isDnsName(host)) && isPort(endpoint.substr(colon + 1));
}

}  // namespace host
