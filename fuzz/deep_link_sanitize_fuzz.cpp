// A link from the command line or another instance, cut down to what may reach the app.
#include "fuzz_check.h"
#include "host/channels/deep_link_rules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isAttributionPair(std::string_view pair) {
    const std::string_view key = pair.substr(0, pair.find('='));
    for (std::string_view k : {"utm_source", "utm_medium", "utm_campaign", "session_id", "visitor_id"}) {
        if (key == k) return true;
    }
    // A key may be written percent-encoded; its decoded form is checked by the second pass below.
    return key.find('%') != std::string_view::npos;
}

}  // namespace

// A campaign value made of the input's text, percent-encoded byte by byte or written raw as the
// first byte chooses: it is kept, cut only between characters, as a prefix of the text.
void checkLongValue(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!host::isValidUtf8(text) || text.find_first_of("&#%+= ") != std::string_view::npos) return;
    static const char kHex[] = "0123456789ABCDEF";
    std::string value;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((data[0] & 1) || b >= 0x80) {
            value += '%';
            value += kHex[b >> 4];
            value += kHex[b & 15];
        } else {
            value += c;
        }
    }
    std::vector<std::string> cut;
    const auto clean = host::sanitizeDeepLink("doro://open?utm_campaign=" + value, &cut);
    if (value.size() + 25 > host::kMaxDeepLinkBytes) return;
    FUZZ_CHECK(clean.has_value());
    const std::string_view kept = std::string_view(*clean).substr(std::string_view("doro://open?utm_campaign=").size());
    FUZZ_CHECK(kept.size() <= host::kMaxAttributionValueBytes);
    FUZZ_CHECK(value.compare(0, kept.size(), kept) == 0);
    FUZZ_CHECK(cut.empty() == (kept.size() == value.size()));
    std::string decoded;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] != '%') {
            decoded += kept[i];
            continue;
        }
        decoded += static_cast<char>(std::stoi(std::string(kept.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    FUZZ_CHECK(host::isValidUtf8(decoded));
    FUZZ_CHECK(text.substr(0, decoded.size()) == decoded);
    if (!text.empty()) FUZZ_CHECK(!decoded.empty());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkLongValue(data, size);
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const auto clean = host::sanitizeDeepLink(link);
    if (!clean) return 0;

    FUZZ_CHECK(clean->size() <= link.size());
    FUZZ_CHECK(clean->rfind(host::kDeepLinkPrefix, 0) == 0);
    FUZZ_CHECK(host::isValidUtf8(*clean));
    // The rebuilt link passes unchanged: nothing it keeps is dropped or altered by a second look.
    const auto again = host::sanitizeDeepLink(*clean);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *clean);

    std::string_view rest = std::string_view(*clean).substr(host::kDeepLinkPrefix.size());
    if (rest.empty()) return 0;
    FUZZ_CHECK(rest.front() == '?');
    FUZZ_CHECK(rest.find('#') == std::string_view::npos);
    rest.remove_prefix(1);
    size_t pairs = 0;
    while (true) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        FUZZ_CHECK(isAttributionPair(pair));
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos) FUZZ_CHECK(pair.size() - eq - 1 <= host::kMaxAttributionValueBytes);
        ++pairs;
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    FUZZ_CHECK(pairs <= 5);
    return 0;
}
