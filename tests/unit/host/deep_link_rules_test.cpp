#include "host/channels/deep_link_rules.h"
#include "host/platform/linux/deep_link_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using host::sanitizeDeepLink;

TEST(DeepLinkRules, OnlyDoroOpenLinksPassRebuiltWithTheAttributionParameters) {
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
        {"doro://open?utm_source=" + long257, "doro://open"},
        {"doro://open?utm_source=\xC3\x28", std::nullopt},
        {"doro://open?utm_source=\xED\xA0\x80", std::nullopt},
        {"doro://open?utm_source=" + std::string(4096, 'x'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeDeepLink(c.in), c.out) << c.in.substr(0, 80);
}

TEST(DeepLinkFrame, RoundTripsAndRefusesBadTagsAndOversizedLengths) {
    using namespace host::platform;
    const std::string link = "doro://open?utm_source=\xE4\xB8\xAD";
    const std::string frame = encodeDeepLinkFrame(link);
    ASSERT_EQ(frame.size(), 8 + link.size());
    EXPECT_EQ(frame.substr(0, 4), "ORVO");

    std::string payload;
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_EQ(decodeDeepLinkFrame(frame.substr(0, cut), payload), FrameStatus::Incomplete) << cut;
    ASSERT_EQ(decodeDeepLinkFrame(frame, payload), FrameStatus::Complete);
    EXPECT_EQ(payload, link);

    std::string badTag = frame;
    badTag[0] = 'X';
    EXPECT_EQ(decodeDeepLinkFrame(badTag.substr(0, 4), payload), FrameStatus::Invalid);
    const std::string oversized = std::string("ORVO") + std::string("\x00\x00\x10\x01", 4);
    EXPECT_EQ(decodeDeepLinkFrame(oversized, payload), FrameStatus::Invalid);
    ASSERT_EQ(decodeDeepLinkFrame(encodeDeepLinkFrame(""), payload), FrameStatus::Complete);
    EXPECT_EQ(payload, "");
}

}  // namespace
