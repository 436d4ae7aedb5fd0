/*
 * Checks the two pure pieces under the deep link channel, without a hub, socket or event loop.
 * sanitizeDeepLink takes any text and either refuses it or rebuilds a link from the parameters it
 * knows, cutting long values and reporting their keys. The frame functions wrap a link for the
 * trip between two processes, and the decoder tells a frame that is still arriving from one that
 * can never become valid.
 */
#include "host/channels/deep_link_rules.h"
#include "host/platform/linux/deep_link_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using host::sanitizeDeepLink;

// Refusal and repair are kept apart. A wrong scheme, host, user part or port, broken raw UTF-8 or
// an overlong link refuses the whole link. Unknown keys, repeats after the first, a fragment and a
// value with a bad escape such as "%zz" are merely left out, and the rest passes.
TEST(DeepLinkRules, OnlyDoroOpenLinksPassRebuiltWithTheAttributionParameters) {
    // The two lengths sit on either side of the limit: 256 bytes pass whole, and 257 lose their
    // last one.
    const std::string long256(256, 'v');
    const std::string long257(257, 'v');
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"doro://open", "doro://open"},
        {"doro://ope", std::nullopt},
        {"DORO://open", std::nullopt},
        {" doro://open", std::nullopt},
        {"doro://opener?utm_source=a", std::nullopt},
        {"doro://open@evil.example/?utm_source=a", std::nullopt},
        {"doro://open:80?utm_source=a", std::nullopt},
        {"doro://open/?utm_source=a", "doro://open?utm_source=a"},
        {"doro://open?utm_source=a&utm_medium=b&utm_campaign=c&session_id=d&visitor_id=e",
         "doro://open?utm_source=a&utm_medium=b&utm_campaign=c&session_id=d&visitor_id=e"},
        {"doro://open?x=1&utm_source=a&token=secret#frag", "doro://open?utm_source=a"},
        {"doro://open?utm_source=first&utm_source=second", "doro://open?utm_source=first"},
        {"doro://open?utm_source=%E4%B8%AD&visitor_id=%zz", "doro://open?utm_source=%E4%B8%AD"},
        {"doro://open?utm_source=" + long256, "doro://open?utm_source=" + long256},
        {"doro://open?utm_source=" + long257, "doro://open?utm_source=" + long256},
        {"doro://open?utm_source=\xC3\x28", std::nullopt},
        {"doro://open?utm_source=\xED\xA0\x80", std::nullopt},
        {"doro://open?utm_source=" + std::string(4096, 'x'), std::nullopt},
    };
    // The text shown on failure stops at 80 bytes, as one input is over 4000 long.
    for (const auto& c : cases) EXPECT_EQ(sanitizeDeepLink(c.in), c.out) << c.in.substr(0, 80);
}

// A long attribution value is kept up to 256 bytes as written, cut between two characters however
// they are written, and its key is reported as cut.
TEST(DeepLinkRules, LongAttributionValuesAreCutBetweenCharacters) {
    const auto repeat = [](const std::string& unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out;
    };
    const std::string escaped = "%E4%B8%AD";  // one CJK character, 9 bytes as written
    const std::string raw = "\xE4\xB8\xAD";   // the same, 3 bytes
    const struct {
        const char* name;
        std::string value;
        // The most whole characters that fit into 256 bytes: 28 * 9 = 252, 85 * 3 = 255, 1 + 28 *
        // 9 = 253, 85 * 3 = 255 and 21 * 12 = 252. One more would pass the limit in each row.
        std::string kept;
    } cases[] = {
        {"percent-encoded CJK", repeat(escaped, 30), repeat(escaped, 28)},
        {"raw CJK", repeat(raw, 86), repeat(raw, 85)},
        {"ASCII then percent-encoded CJK", "a" + repeat(escaped, 29), "a" + repeat(escaped, 28)},
        {"percent-encoded ASCII", repeat("%41", 90), repeat("%41", 85)},
        {"four-byte characters", repeat("%F0%9F%98%80", 22), repeat("%F0%9F%98%80", 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> cut;
        // The second parameter shows that cutting one value does not disturb what follows it.
        EXPECT_EQ(sanitizeDeepLink("doro://open?utm_campaign=" + c.value + "&utm_source=x", &cut),
                  "doro://open?utm_campaign=" + c.kept + "&utm_source=x");
        EXPECT_LE(c.kept.size(), host::kMaxAttributionValueBytes);
        EXPECT_EQ(cut, std::vector<std::string>{"utm_campaign"});
    }
    std::vector<std::string> cut;
    // 28 * 9 + 4 = 256 bytes, exactly the limit: nothing is cut and no key is reported.
    const std::string exact = repeat(escaped, 28) + "abcd";
    EXPECT_EQ(sanitizeDeepLink("doro://open?utm_campaign=" + exact, &cut), "doro://open?utm_campaign=" + exact);
    EXPECT_TRUE(cut.empty());
}

TEST(DeepLinkFrame, RoundTripsAndRefusesBadTagsAndOversizedLengths) {
    using namespace host::platform;
    const std::string link = "doro://open?utm_source=\xE4\xB8\xAD";
    const std::string frame = encodeDeepLinkFrame(link);
    // The header is 8 bytes: the tag and a four-byte length, highest byte first.
    ASSERT_EQ(frame.size(), 8 + link.size());
    EXPECT_EQ(frame.substr(0, 4), "ORVO");

    std::string payload;
    // Every shorter piece of a good frame, the empty one included, must ask for more data, since a
    // socket may deliver the bytes in any portions.
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_EQ(decodeDeepLinkFrame(frame.substr(0, cut), payload), FrameStatus::Incomplete) << cut;
    ASSERT_EQ(decodeDeepLinkFrame(frame, payload), FrameStatus::Complete);
    EXPECT_EQ(payload, link);

    std::string badTag = frame;
    badTag[0] = 'X';
    // Four bytes are enough to refuse a wrong tag; the decoder does not wait for the length.
    EXPECT_EQ(decodeDeepLinkFrame(badTag.substr(0, 4), payload), FrameStatus::Invalid);
    // A length of 0x1001, or 4097, is refused from the header alone, before any payload is there.
    // The explicit count of 4 keeps the leading zero bytes in the string.
    const std::string oversized = std::string("ORVO") + std::string("\x00\x00\x10\x01", 4);
    EXPECT_EQ(decodeDeepLinkFrame(oversized, payload), FrameStatus::Invalid);
    ASSERT_EQ(decodeDeepLinkFrame(encodeDeepLinkFrame(""), payload), FrameStatus::Complete);
    // The variable held a link after the earlier decode, so an empty payload has to overwrite it.
    EXPECT_EQ(payload, "");
}

}  // namespace
