#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace host {

// A DNS name made of LDH labels (1 to 63 characters each, 253 in all), lower-cased, without
// leading or trailing dots; none for anything else. Surrounding white space is ignored.
std::optional<std::string> normalizeSplitDomain(std::string_view domain);

// A name server as an IPv4 or IPv6 address (brackets around IPv6 allowed); none for anything else.
std::optional<std::string> normalizeNameServer(std::string_view server);

// Split-DNS plan: each domain with the servers that answer for it (both sorted, no duplicates).
using DnsSplitPlan = std::map<std::string, std::set<std::string>>;

}  // namespace host
