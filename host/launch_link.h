#pragma once

#include <string>
#include <vector>

namespace host {

inline constexpr char kLaunchLinkPrefix[] = "doro://open";

// The launch link is the first argument that is at least 11 bytes long and whose first 11 bytes are
// exactly "doro://open"; later arguments are not looked at. Empty when none matches.
std::string findLaunchLink(const std::vector<std::string>& utf8Arguments);

}  // namespace host
