/*
 * Builds action items from small style maps through the default component registry and checks the
 * resolved look and the measured sizes. Layout, appearance and item defaults enter as sections of
 * one variant, while props and the variant id are passed beside it. The look holds the resolved
 * values, and the plate size depends on it together with the widget's width.
 */
#include "vexa_components/components/m_action_item/m_action_item.h"
#include "test_text.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

using namespace vexa;

namespace {

std::unique_ptr<MActionItem> item(const QVariantMap& layout, const QVariantMap& appearance,
                                  const QVariantMap& itemDefaults, const QVariantMap& props = {},
                                  std::optional<QString> variantId = std::nullopt) {
    PreviewPayload p;
    p.componentName = S("MActionItem");
    p.selectedVariantId = std::move(variantId);
    p.props = props;
    p.styleVariant = VariantConfig::fromJson(
        {{S("layout"), layout}, {S("appearance"), appearance}, {S("ItemDefaults"), itemDefaults}});
    p.theme = vexaTheme();
    // The registry's pointer is released, cast and wrapped again, so the caller owns the item.
    return std::unique_ptr<MActionItem>(
        dynamic_cast<MActionItem*>(createDefaultComponentRegistry().build(p).release()));
}

}  // namespace

TEST(MActionItem, Insets) {
    // One value covers all sides, two are vertical then horizontal, and four run top, right,
    // bottom, left. QMarginsF starts with the left side, so "1 2 3 4" becomes (4, 1, 2, 3). Three
    // values or "auto" give no insets. A horizontalPadding replaces the layout padding as a whole,
    // which leaves 0 above and below.
    struct Case {
        QVariantMap layout;
        QVariantMap itemDefaults;
        QMarginsF insets;
    } cases[] = {
        {{{S("padding"), S("8 16")}}, {}, QMarginsF(16, 8, 16, 8)},
        {{{S("padding"), S("8")}}, {}, QMarginsF(8, 8, 8, 8)},
        {{{S("padding"), S("1 2 3 4")}}, {}, QMarginsF(4, 1, 2, 3)},
        {{{S("padding"), S("4 8 12")}}, {}, QMarginsF()},
        {{{S("padding"), S("8 auto")}}, {}, QMarginsF()},
        {{{S("padding"), S("spacing.semantic.alias.s")}}, {}, QMarginsF(8, 8, 8, 8)},
        {{{S("padding"), S("8")}}, {{S("horizontalPadding"), 12}}, QMarginsF(12, 0, 12, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(item(c.layout, {}, c.itemDefaults)->look().insets, c.insets);
}

TEST(MActionItem, DefaultsTextIconAndOpacity) {
    const auto plain = item({}, {}, {});
    EXPECT_EQ(plain->text(), S("操作"));
    EXPECT_EQ(plain->icon(), S("arrowRight"));
    EXPECT_EQ(plain->glyph(), S("arrow_forward_ios"));
    EXPECT_EQ(plain->look().fill.rgba(), 0xFFF56C6Cu);
    EXPECT_EQ(plain->look().textColor.rgba(), 0xFF1677FFu);
    // With no icon colour given, the icon takes the text colour.
    EXPECT_EQ(plain->look().iconColor, plain->look().textColor);
    EXPECT_EQ(plain->look().gap, 4);
    EXPECT_EQ(plain->look().iconSize, 16);
    EXPECT_EQ(plain->look().opacity, 1.0);

    EXPECT_TRUE(item({}, {}, {}, {}, S("text-action"))->glyph().isEmpty());
    EXPECT_EQ(item({}, {}, {}, {{S("icon"), S("close")}})->glyph(), S("chevron_right"));
    EXPECT_EQ(item({}, {}, {}, {{S("icon"), S("check")}})->glyph(), S("check"));

    // The dimming applies to a disabled item: the variant's own value if it has one, else 0.5. The
    // string "true" disables as well.
    EXPECT_EQ(item({}, {{S("disabledOpacity"), 0.3}}, {}, {{S("disabled"), true}})->look().opacity, 0.3);
    EXPECT_EQ(item({}, {}, {}, {{S("disabled"), S("true")}})->look().opacity, 0.5);
    EXPECT_EQ(item({}, {}, {{S("fontWeight"), 650}})->look().weight, 700);
}

TEST(MActionItem, PlateSizes) {
    // A percentage is taken from the widget's width, so 50% of 200 is 100. A pixel width holds
    // even when the text needs more, and "auto" sets neither value and leaves the size to the
    // content.
    const auto half = item({}, {}, {{S("width"), S("50%")}});
    half->resize(200, 40);
    EXPECT_EQ(half->plateRect().width(), 100);
    const auto fixed = item({}, {}, {{S("width"), S("80px")}}, {{S("text"), S("A very long action text here")}});
    fixed->resize(fixed->sizeHint());
    EXPECT_EQ(fixed->sizeHint().width(), 80);
    EXPECT_EQ(fixed->plateRect().width(), 80);
    const auto natural = item({}, {}, {{S("width"), S("auto")}});
    EXPECT_FALSE(natural->look().width);
    EXPECT_FALSE(natural->look().widthFactor);
    EXPECT_GT(natural->sizeHint().width(), 16);
}
