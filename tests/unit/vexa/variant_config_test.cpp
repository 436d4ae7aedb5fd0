/*
 * Checks how a VariantConfig is read from a map, copied with another layout and resolved against a
 * width. The parsing tests feed small maps to fromJson and look at the getters, while the
 * responsive tests share one fixture in which some breakpoints cannot be used. A config behaves as
 * a value: copyWith and the resolver leave their input alone, and the resolver gives back a config
 * sharing its data with the input when nothing applies. The last test covers clampSafe and
 * asJsonMap on plain values.
 */
#include "vexa_components/vexa/core/variant_config.h"
#include "vexa_components/vexa/core/responsive_variant.h"
#include "vexa_components/vexa/core/values.h"

#include <gtest/gtest.h>

#include <QVariantHash>
#include <QVariantList>

#include <limits>

using namespace vexa;

TEST(VariantConfig, EmptyJsonRoundTrip) {
    const VariantConfig c = VariantConfig::fromJson({});
    EXPECT_TRUE(c.layout().isEmpty());
    EXPECT_TRUE(c.item().isEmpty());
    EXPECT_TRUE(c.breakpoints().isEmpty());
    // The keys come back sorted, capitals first. An empty config still writes these four, while
    // empty breakpoints and overrides leave no key behind.
    EXPECT_EQ(c.toJson().keys(), (QStringList{QStringLiteral("Item"), QStringLiteral("ItemDefaults"),
                                              QStringLiteral("appearance"), QStringLiteral("layout")}));
}

TEST(VariantConfig, ReadsAlternativeKeysInOrder) {
    const QVariantMap a{{QStringLiteral("ItemDefaults"), QVariantMap{{QStringLiteral("k"), 1}}},
                        {QStringLiteral("itemDefaults"), QVariantMap{{QStringLiteral("k"), 2}}},
                        {QStringLiteral("item"), QVariantList{QVariantMap{{QStringLiteral("i"), 1}}}},
                        {QStringLiteral("children"), QVariantList{QVariantMap(), QVariantMap()}}};
    const VariantConfig c = VariantConfig::fromJson(a);
    // With both spellings present ItemDefaults wins, so k is 1 and not 2. In the same way the
    // one-element item list wins over the two elements of children.
    EXPECT_EQ(c.itemDefaults().value(QStringLiteral("k")).toInt(), 1);
    ASSERT_EQ(c.item().size(), 1);
    const VariantConfig d =
        VariantConfig::fromJson({{QStringLiteral("itemDefaults"), QVariantMap{{QStringLiteral("k"), 2}}},
                                 {QStringLiteral("children"), QVariantList{QVariantMap(), 5}}});
    EXPECT_EQ(d.itemDefaults().value(QStringLiteral("k")).toInt(), 2);
    EXPECT_EQ(d.item().size(), 2);  // a non-map element reads as an empty map
    // A value that is not a list reads as no items.
    EXPECT_TRUE(VariantConfig::fromJson({{QStringLiteral("Item"), QStringLiteral("x")}}).item().isEmpty());
    // Maps with other key forms are read through the JSON-map view.
    const VariantConfig e =
        VariantConfig::fromJson({{QStringLiteral("layout"), QVariantHash{{QStringLiteral("gap"), 4}}}});
    EXPECT_EQ(e.layout().value(QStringLiteral("gap")).toInt(), 4);
}

TEST(VariantConfig, CopyWithKeepsBreakpointsAndTheOriginal) {
    const VariantConfig base = VariantConfig::fromJson(
        {{QStringLiteral("layout"), QVariantMap{{QStringLiteral("gap"), 4}}},
         {QStringLiteral("breakpoints"), QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("md")}}}},
         {QStringLiteral("responsiveOverrides"), QVariantMap{{QStringLiteral("layout"), QVariantMap()}}}});
    QVariantMap layout = base.layout();
    // The map from layout() is a local copy, so this insert leaves base at 4.
    layout.insert(QStringLiteral("gap"), 8);
    const VariantConfig copy = base.copyWith(layout);
    EXPECT_EQ(copy.layout().value(QStringLiteral("gap")).toInt(), 8);
    EXPECT_EQ(base.layout().value(QStringLiteral("gap")).toInt(), 4);
    EXPECT_EQ(copy.breakpoints(), base.breakpoints());
    EXPECT_EQ(copy.responsiveOverrides(), base.responsiveOverrides());
}

namespace {

// Layout overrides are keyed by breakpoint id; Item overrides are a list matched to the items by
// position, each entry again keyed by id. lg gives its width as text, which still has to work as
// 1024. The gaps 99 and 77 belong to a breakpoint whose width is no number and to one with an
// empty id; no test expects them, so seeing either means such a breakpoint was applied.
VariantConfig responsiveFixture() {
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("gap"), 4}, {QStringLiteral("pad"), 1}, {QStringLiteral("keep"), 9}}},
        {QStringLiteral("Item"), QVariantList{QVariantMap{{QStringLiteral("w"), 1}}}},
        {QStringLiteral("breakpoints"),
         QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("md")}, {QStringLiteral("minWidth"), 600}},
                      QVariantMap{{QStringLiteral("id"), QStringLiteral("lg")},
                                  {QStringLiteral("minWidth"), QStringLiteral("1024")}},
                      QVariantMap{{QStringLiteral("id"), QStringLiteral("odd")},
                                  {QStringLiteral("minWidth"), QStringLiteral("wide")}},
                      QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("minWidth"), 0}}}},
        {QStringLiteral("responsiveOverrides"),
         QVariantMap{
             {QStringLiteral("layout"),
              QVariantMap{{QStringLiteral("md"), QVariantMap{{QStringLiteral("gap"), 8},
                                                             {QStringLiteral("pad"), 2},
                                                             {QStringLiteral("keep"), QString()}}},
                          {QStringLiteral("lg"),
                           QVariantMap{{QStringLiteral("gap"), 16}, {QStringLiteral("keep"), QVariant()}}},
                          {QStringLiteral("odd"), QVariantMap{{QStringLiteral("gap"), 99}}},
                          {QString(), QVariantMap{{QStringLiteral("gap"), 77}}}}},
             {QStringLiteral("Item"),
              QVariantList{QVariantMap{{QStringLiteral("md"), QVariantMap{{QStringLiteral("w"), 2}}}}, QVariantMap(),
                           QVariantMap{{QStringLiteral("lg"), QVariantMap{{QStringLiteral("w"), 3}}}}}}}},
    });
}

}  // namespace

TEST(ResponsiveVariant, ActivatesBreakpointsAtAndAroundTheirWidths) {
    const VariantConfig c = responsiveFixture();
    // A breakpoint starts at exactly its minWidth, so 600 and 1024 are tried along with a width
    // just below them. From 1024 on md and lg both apply: gap becomes lg's 16, while pad stays at
    // md's 2 because lg does not set it.
    struct Case {
        double width;
        int gap;
        int pad;
        int items;
    } cases[] = {{599.9, 4, 1, 1},  {600, 8, 2, 3},   {800, 8, 2, 3},
                 {1023.9, 8, 2, 3}, {1024, 16, 2, 3}, {1200, 16, 2, 3}};
    for (const Case& k : cases) {
        const VariantConfig r = resolveResponsiveVariantConfig(c, std::nullopt, k.width);
        EXPECT_EQ(r.layout().value(QStringLiteral("gap")).toInt(), k.gap) << k.width;
        EXPECT_EQ(r.layout().value(QStringLiteral("pad")).toInt(), k.pad) << k.width;
        EXPECT_EQ(r.layout().value(QStringLiteral("keep")).toInt(), 9) << k.width;  // "" and none never blank a value
        // A non-empty override entry pads the list whichever breakpoints are active.
        EXPECT_EQ(r.item().size(), k.items) << k.width;
    }
    const VariantConfig wide = resolveResponsiveVariantConfig(c, std::nullopt, 1100);
    // Item 0 starts with w 1 and takes 2 from md, as lg has no entry for it; item 2 is not in the
    // base and is built from lg's 3 alone.
    EXPECT_EQ(wide.item().at(0).value(QStringLiteral("w")).toInt(), 2);
    EXPECT_TRUE(wide.item().at(1).isEmpty());
    EXPECT_EQ(wide.item().at(2).value(QStringLiteral("w")).toInt(), 3);
    EXPECT_EQ(c.item().size(), 1);  // the base is untouched
}

TEST(ResponsiveVariant, ReturnsTheConfigItselfWhenNothingApplies) {
    const VariantConfig c = responsiveFixture();
    EXPECT_TRUE(resolveResponsiveVariantConfig(c, std::nullopt, 599.9).sharesDataWith(c));
    // Infinity is greater than both 600 and 1024, yet it must not activate a breakpoint, and
    // neither may NaN.
    EXPECT_TRUE(
        resolveResponsiveVariantConfig(c, std::nullopt, std::numeric_limits<double>::infinity()).sharesDataWith(c));
    EXPECT_TRUE(
        resolveResponsiveVariantConfig(c, std::nullopt, std::numeric_limits<double>::quiet_NaN()).sharesDataWith(c));
    // The viewport width wins over the constraint width.
    EXPECT_EQ(resolveResponsiveVariantConfig(c, 700.0, 2000).layout().value(QStringLiteral("gap")).toInt(), 8);
    const VariantConfig plain =
        VariantConfig::fromJson({{QStringLiteral("layout"), QVariantMap{{QStringLiteral("gap"), 1}}}});
    EXPECT_TRUE(resolveResponsiveVariantConfig(plain, std::nullopt, 5000).sharesDataWith(plain));
}

TEST(Values, ClampSafeNeverCrossesBounds) {
    // The bounds are crossed here, low 10 and high 2, and the low one wins; the integer call gives
    // 3 for the same reason.
    EXPECT_EQ(clampSafe(5.0, 10.0, 2.0), 10.0);
    EXPECT_EQ(clampSafe(1, 3, 2), 3);
    // NaN is neither below nor above a bound, so it needs an answer of its own: the low bound.
    EXPECT_EQ(clampSafe(std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0), 0.0);
    EXPECT_EQ(asJsonMap(QStringLiteral("x")), QVariantMap());
}
