/*
 * Checks the helpers that turn connection data into the card's text and title widths. Most tests
 * are tables: each row holds the input and the expected result, and a loop runs the helper on it.
 * The plain duration test needs no fixture, while the rest use one that registers the Chinese and
 * English tables and starts in English. The locale lives in a shared singleton, so a test that
 * switches language has to switch back before it compares English text.
 */
#include "shared/modules/connection/widgets/connected_card_texts.h"
#include "shared/common/i18n/languages.h"
#include "shared/modules/connection/widgets/stopwatch_widget.h"

#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

using namespace connected_card;

class CardTexts : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        english();
    }
    // The translations singleton outlives the fixture, so a test that ended in Chinese would
    // otherwise pass that locale on to later tests in the process.
    void TearDown() override { english(); }
    static void english() { kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    static void chinese() { kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China)); }
};

TEST(StopwatchFormat, HoursNeverWrapAndTakeMoreDigits) {
    // Negative input reads as zero and part seconds are dropped: 3'599'999 ms is 3599.999 s, shown
    // as 00:59:59 and not rounded up to an hour. Hours are padded to two digits but never folded
    // into days.
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {
        {-5'000, "00:00:00"},
        {0, "00:00:00"},
        {999, "00:00:00"},
        {61'000, "00:01:01"},
        {3'599'999, "00:59:59"},
        {3'600'000, "01:00:00"},
        {25LL * 3'600'000, "25:00:00"},
        {100LL * 3'600'000, "100:00:00"},
        {(1000LL * 3600 + 59 * 60 + 7) * 1000, "1000:59:07"},
    };
    for (const auto& c : cases) EXPECT_EQ(StopwatchWidget::formatDuration(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST_F(CardTexts, DisplayNamesTreatBlankAndNullAsMissing) {
    // Both names go through the same check: outer spaces are trimmed, and an empty text or "null"
    // in any letter case counts as missing. So " NULL " with the fallback "Null" has no usable
    // name left and gives "--".
    const struct {
        std::optional<QString> name;
        std::optional<QString> fallback;
        const char* shown;
    } cases[] = {
        {QStringLiteral("  Office "), QStringLiteral("Home"), "Office"},
        {std::nullopt, QStringLiteral(" Home "), "Home"},
        {QStringLiteral("null"), QStringLiteral("Home"), "Home"},
        {QStringLiteral(" NULL "), QStringLiteral("Null"), "--"},
        {QStringLiteral("   "), std::nullopt, "--"},
        {std::nullopt, std::nullopt, "--"},
        // Names are data: a name equal to a translation key is shown as it is.
        {QStringLiteral("autoSelect"), std::nullopt, "autoSelect"},
    };
    for (const auto& c : cases) EXPECT_EQ(displayName(c.name, c.fallback), QString::fromUtf8(c.shown));
}

TEST_F(CardTexts, TitleSplitGivesTheShortNameItsWholeWidth) {
    // The two names share the row less the slash: 200 - 10 = 190. With a node of 40 the network
    // gets 190 - 40 = 150; with a network of 30 the node gets 160; when both exceed half, each
    // gets 95. A row of 5 is narrower than its slash, and the widths stop at 0 instead of going
    // negative.
    const struct {
        double row, slash, network, node;
        TitleSplit split;
    } cases[] = {
        // Both fit: each its own width.
        {200, 10, 50, 40, {50, 40}},
        // A long network beside a short node: the node whole, the network the rest.
        {200, 10, 400, 40, {150, 40}},
        // A long node beside a short network.
        {200, 10, 30, 400, {30, 160}},
        // Both long: half each.
        {200, 10, 400, 300, {95, 95}},
        // No room at all.
        {5, 10, 40, 40, {0, 0}},
    };
    for (const auto& c : cases) {
        const TitleSplit s = splitTitleWidths(c.row, c.slash, c.network, c.node);
        EXPECT_DOUBLE_EQ(s.network, c.split.network) << c.network << "/" << c.node;
        EXPECT_DOUBLE_EQ(s.node, c.split.node) << c.network << "/" << c.node;
    }
}

TEST_F(CardTexts, LatencyPerDisplayState) {
    EXPECT_EQ(latencyText(VpnDisplayState::connected, 42), (LatencyText{"Latency 42 ms", false}));
    // A latency of 0 stands for no measurement, so the text shows dashes and not "0 ms".
    EXPECT_EQ(latencyText(VpnDisplayState::connected, 0), (LatencyText{"Latency -- ms", false}));
    // A stored probe result is not shown while reconnecting.
    EXPECT_EQ(latencyText(VpnDisplayState::reconnecting, 42), (LatencyText{"Latency -- ms", false}));
    // Unhealthy overrides even a stored value of 42, and it is the one state here that sets the
    // flag.
    EXPECT_EQ(latencyText(VpnDisplayState::unhealthy, 42), (LatencyText{"Timeout", true}));
    EXPECT_EQ(latencyText(VpnDisplayState::disconnecting, 42), (LatencyText{"Latency -- ms", false}));
}

// Takes the amount with its unit, then the time with its unit; all four are plain integers, so a
// swapped pair would still compile.
TrafficPolicyState policy(LimitType type, qint64 num, qint64 unit, qint64 timeNum, qint64 timeUnit) {
    TrafficPolicyState p;
    p.limitType = type;
    p.trafficNum = num;
    p.trafficUnit = unit;
    p.timeNum = timeNum;
    p.timeUnit = timeUnit;
    return p;
}

TEST_F(CardTexts, PlanSummariesInBothLanguages) {
    // Each row gives the parts expected in English and in Chinese. A one-time plan has a second
    // part only when its time count is not 0, and the English one starts with its own space. For
    // 1536 in unit 3, 1536 / 1024 = 1.5, which is cut to 1GB.
    const struct {
        std::optional<TrafficPolicyState> policy;
        QStringList en;
        QStringList zh;
    } cases[] = {
        {std::nullopt, {"Unlimited"}, {"无限制"}},
        {policy(LimitType::unlimited, 0, 0, 0, 0), {"Unlimited"}, {"无限制"}},
        {policy(LimitType::noPolicy, 0, 0, 0, 0), {"No Data Policy"}, {}},
        {policy(LimitType::periodic, 100, 4, 1, 3), {"100GB / Month"}, {"100GB/月"}},
        {policy(LimitType::periodic, 100, 4, 3, 3), {"100GB / 3-Months"}, {"100GB/3月"}},
        {policy(LimitType::oneTime, 100, 4, 30, 1), {"100GB", " in 30-days"}, {"100GB", "有效期30天"}},
        {policy(LimitType::oneTime, 100, 4, 0, 0), {"100GB"}, {"100GB"}},
        {policy(LimitType::oneTime, 0, 0, 2, 2), {"Unlimited", " in 2-weeks"}, {}},
        // 1536 MiB rounds down to whole gibibytes.
        {policy(LimitType::oneTime, 1536, 3, 0, 0), {"1GB"}, {"1GB"}},
        {policy(LimitType::oneTime, 3, 5, 0, 0), {"3TB"}, {}},
        {policy(LimitType::oneTime, 512, 1, 0, 0), {"512B"}, {}},
    };
    for (const auto& c : cases) {
        // The locale and the bool argument have to change together: false goes with English, true
        // with Chinese.
        english();
        const QStringList en = policySummaryParts(c.policy, false);
        chinese();
        const QStringList zh = policySummaryParts(c.policy, true);
        EXPECT_EQ(en, c.en);
        // An empty Chinese list means that the row makes no claim about the Chinese text.
        if (!c.zh.isEmpty()) {
            EXPECT_EQ(zh, c.zh);
        }
    }
    // The loop leaves Chinese set, and the texts below are English.
    english();
    EXPECT_EQ(policyTimeText(0, 5, false, true, false), "Unlimited Time");
    EXPECT_EQ(subscriptionValueParts(true, "YEARLY"), QStringList{"Premium / Yearly"});
    // The type is matched without regard to case, and one that is not yearly, such as "weekly",
    // reads as Monthly.
    EXPECT_EQ(subscriptionValueParts(true, "weekly"), QStringList{"Premium / Monthly"});
    EXPECT_EQ(subscriptionValueParts(false, "yearly"), QStringList{"Free"});
}

TEST_F(CardTexts, RoutesShowTheFirstInTheRowAndEachOnALineInTheDialog) {
    const QString routes = QStringLiteral(" 10.0.0.1/32,10.8.0.0/16,192.168.1.0/24 ");
    // The outer spaces are trimmed before the list is split at its commas, so the first entry
    // comes out without its leading space.
    EXPECT_EQ(servingNetworkSummary(routes), "10.0.0.1/32");
    EXPECT_EQ(servingNetworkLines(routes), "10.0.0.1/32\n10.8.0.0/16\n192.168.1.0/24");
    EXPECT_EQ(servingNetworkSummary("  "), "--");
}

}  // namespace
