/*
 * Reduces an incoming link to the fixed prefix and a few known parameters. The link is checked as
 * a whole first, then its query is split into pairs, and each pair is kept or dropped on its own.
 * Decoding serves only to compare keys and check escapes: kept pairs go out as they were written,
 * so nothing has to be encoded again.
 */
#include "host/channels/deep_link_rules.h"

#include <array>
#include <vector>

namespace host {

namespace {

constexpr std::array<std::string_view, 5> kAttributionKeys = {"utm_source", "utm_medium", "utm_campaign", "session_id",
                                                              "visitor_id"};

// Gives -1 for anything but a hex digit, which percentDecode takes as a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes `text`; '+' stays as written. None for a broken escape.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must still be there: "%41" gives 4 * 16 + 1 = 65, an "A", while "%4" at the
        // end gives none.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The longest prefix of a well-escaped `value` of at most `max` bytes as written that ends between
// two characters: before an ASCII or lead byte, whether written as is or as "%XX".
size_t characterCut(std::string_view value, size_t max) {
    // The caller must have run percentDecode on the value first: the loop reads two digits after
    // each '%' without checking for the end.
    if (value.size() <= max) return value.size();
    size_t cut = 0;
    // Position max itself is included, because a character starting there means exactly max bytes
    // fit. With max 256, 255 letters and then "%C3%A9", the lead byte at 255 sets the cut, the
    // next step lands on 258, and the result is 255, so the escaped pair is not split.
    for (size_t i = 0; i <= max && i < value.size();) {
        const bool escaped = value[i] == '%';
        const auto byte = static_cast<unsigned char>(escaped ? hexValue(value[i + 1]) * 16 + hexValue(value[i + 2])
                                                             : static_cast<unsigned char>(value[i]));
        // Bytes of the form 10xxxxxx continue a character, so no cut may fall before them. A value
        // made only of such bytes is cut to nothing.
        if ((byte & 0xC0) != 0x80) cut = i;
        i += escaped ? 3 : 1;
    }
    return cut;
}

}  // namespace

// substr shortens itself to the text, so a text shorter than the prefix simply compares unequal.
bool hasDeepLinkPrefix(std::string_view text) { return text.substr(0, kDeepLinkPrefix.size()) == kDeepLinkPrefix; }

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned int cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence must end inside the input; a lead byte with too few bytes after it is
        // malformed.
        if (i + static_cast<size_t>(extra) >= bytes.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr unsigned int kMin[] = {0, 0x80, 0x800, 0x10000};
        // Rejects a code point that a shorter form could hold: C0 80 decodes to 0, below the 0x80
        // that two bytes must reach.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::optional<std::string> sanitizeDeepLink(std::string_view link, std::vector<std::string>* cutKeys) {
    if (link.size() > kMaxDeepLinkBytes || !hasDeepLinkPrefix(link) || !isValidUtf8(link)) return std::nullopt;
    std::string_view rest = link.substr(kDeepLinkPrefix.size());
    // The authority ends at the first '/', '?' or '#': anything before it (a port, user
    // information, a longer host name) makes the host something other than "open".
    const size_t authorityEnd = rest.find_first_of("/?#");
    if (!rest.empty() && authorityEnd != 0) return std::nullopt;
    // The fragment goes before the query is looked for, so a '?' after '#' does not start a query.
    // A path is dropped simply by never being copied.
    const size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const size_t query = rest.find('?');
    if (query == std::string_view::npos) return std::string(kDeepLinkPrefix);
    std::string_view params = rest.substr(query + 1);

    std::vector<std::string> kept;
    std::vector<std::string> seen;
    while (!params.empty()) {
        const size_t amp = params.find('&');
        const std::string_view pair = params.substr(0, amp);
        params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
        const size_t eq = pair.find('=');
        // Keys are compared decoded, so "utm%5Fsource" counts as "utm_source", also as a duplicate
        // of it.
        const std::optional<std::string> key = percentDecode(pair.substr(0, eq));
        if (!key) continue;
        bool known = false;
        for (std::string_view k : kAttributionKeys) known = known || *key == k;
        if (!known) continue;
        bool duplicate = false;
        for (const std::string& s : seen) duplicate = duplicate || s == *key;
        if (duplicate) continue;
        // The key counts as seen before its value is checked, so a later pair cannot take the
        // place of a first one dropped for a broken escape.
        seen.push_back(*key);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (!percentDecode(value)) continue;
        const size_t cut = characterCut(value, kMaxAttributionValueBytes);
        if (cut < value.size() && cutKeys) cutKeys->push_back(*key);
        // Takes the cut bytes off the end of the pair: "utm_source=" with 300 plain letters is 311
        // bytes, loses 44 and keeps 267, the 11 of the key part and 256 of the value.
        kept.emplace_back(pair.substr(0, pair.size() - (value.size() - cut)));
    }
    std::string out(kDeepLinkPrefix);
    for (size_t i = 0; i < kept.size(); ++i) {
        out.push_back(i == 0 ? '?' : '&');
        out.append(kept[i]);
    }
    return out;
}

}  // namespace host
