/*
 * Brings domains and name servers typed in loose forms to the plain text that the split-DNS plan
 * uses, or gives none when they are not valid.
 */
#include "host/channels/dns_split_rules.h"

#include <arpa/inet.h>

namespace host {

namespace {

std::string_view trim(std::string_view s) {
    const char* ws = " \t\n\r\v\f";
    const size_t b = s.find_first_not_of(ws);
    // Text of white space only has no first character to keep and gives an empty view.
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::optional<std::string> normalizeSplitDomain(std::string_view domain) {
    std::string_view d = trim(domain);
    // One dot at each end is accepted and dropped: ".Corp.example." gives "corp.example".
    if (!d.empty() && d.front() == '.') d.remove_prefix(1);
    if (!d.empty() && d.back() == '.') d.remove_suffix(1);
    if (d.empty() || d.size() > 253) return std::nullopt;
    std::string out;
    size_t labelLength = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        char c = d[i];
        if (c == '.') {
            if (labelLength == 0 || out.back() == '-') return std::nullopt;
            labelLength = 0;
            out.push_back(c);
            continue;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool ldh = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        // The length goes up only for an accepted character, so the 64th of a label fails.
        if (!ldh || (c == '-' && labelLength == 0) || ++labelLength > 63) return std::nullopt;
        out.push_back(c);
    }
    // The loop checks for a closing hyphen only at a dot, so the last label needs this.
    if (out.back() == '-') return std::nullopt;
    return out;
}

std::optional<std::string> normalizeNameServer(std::string_view server) {
    std::string_view s = trim(server);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    const std::string text(s);
    in_addr v4{};
    in6_addr v6{};
    // The address is returned as written, without brackets: "[::1]" gives "::1". A port makes it
    // invalid.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1) return text;
    return std::nullopt;
}

}  // namespace host
