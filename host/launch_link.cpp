#include "launch_link.h"

#include <cstring>

namespace host {

std::string findLaunchLink(const std::vector<std::string>& utf8Arguments) {
    // sizeof counts the closing null: 12 - 1 = 11.
    constexpr size_t n = sizeof(kLaunchLinkPrefix) - 1;
    for (const std::string& arg : utf8Arguments) {
        if (arg.size() >= n && std::memcmp(arg.data(), kLaunchLinkPrefix, n) == 0) return arg;
    }
    return {};
}

}  // namespace host
