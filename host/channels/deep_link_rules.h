#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::string_view kDeepLinkPrefix = "doro://open";
inline constexpr size_t kMaxDeepLinkBytes = 4096;
inline constexpr size_t kMaxAttributionValueBytes = 256;

// True when `text` is at least 11 bytes long and begins with exactly "doro://open".
bool hasDeepLinkPrefix(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The link as it may reach the app: at most 4 KiB of UTF-8, scheme "doro" and host "open" (no user
// information, port or other host), rebuilt as "doro://open" followed by only the attribution
// parameters "utm_source", "utm_medium", "utm_campaign", "session_id" and "visitor_id" (first
// occurrence kept, in the order they came). A value longer than 256 bytes as written is cut to at
// most that, between two characters, and its key is added to `cutKeys`. Anything else: none.
std::optional<std::string> sanitizeDeepLink(std::string_view link, std::vector<std::string>* cutKeys = nullptr);

}  // namespace host
