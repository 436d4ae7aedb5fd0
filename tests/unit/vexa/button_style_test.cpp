/*
 * Checks the steps that turn loosely typed button configuration into values ready for painting.
 * Button data and variant defaults are first parsed into items, a count and merged styles. An
 * interaction then picks a state key, that key is resolved against the style and the theme, and
 * the look reader turns the result into colours, sizes and weights. Bad or absent input falls back
 * to a default at each of these stages, and many rows exist to fix that default. The readers for
 * widths and icon names and the action item parsers follow the same lenient style.
 */
#include "test_text.h"
#include "vexa_components/components/m_action_item/variant.h"
#include "vexa_components/components/m_button/glyphs.h"
#include "vexa_components/components/m_button/m_button_item.h"
#include "vexa_components/components/m_button/state_style.h"
#include "vexa_components/components/m_button/variant.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QVariantList>

using namespace vexa;

namespace {
// Lets nested style maps be written inline as key and value pairs.
QVariantMap M(std::initializer_list<std::pair<QString, QVariant>> l) { return QVariantMap(l); }
}  // namespace

TEST(ButtonData, ParsesListsTextsAndMaps) {
    // Six entries give five items: the map holding just a blank text is dropped, while the one
    // with an empty text and an empty icon stays as items[2].
    const QList<MButtonDataItem> items =
        parseButtonData(QVariantList{S("OK"), M({{S("value"), S("Cancel")}, {S("semanticIdentifier"), S("  ")}}),
                                     M({{S("text"), S("")}, {S("icon"), S("")}}), M({{S("text"), S(" ")}}),
                                     M({{S("text"), S("Go")}, {S("semanticIdentifier"), S(" go-btn ")}}), 7});
    // ASSERT, since the indexing below would run past a shorter list.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].text, S("OK"));
    EXPECT_EQ(items[1].text, S("Cancel"));
    // A blank identifier counts as none; the one in items[3] is trimmed.
    EXPECT_FALSE(items[1].semanticIdentifier);
    EXPECT_EQ(items[2].icon, S(""));
    EXPECT_EQ(items[3].semanticIdentifier, S("go-btn"));
    // A number inside a list becomes its text.
    EXPECT_EQ(items[4].text, S("7"));
    ASSERT_EQ(parseButtonData(S("  Save ")).size(), 1);
    // A bare string gives one button and keeps its outer spaces.
    EXPECT_EQ(parseButtonData(S("  Save ")).first().text, S("  Save "));
    EXPECT_TRUE(parseButtonData(S("   ")).isEmpty());
    // A number on its own gives nothing, unlike the 7 inside the list above.
    EXPECT_TRUE(parseButtonData(3).isEmpty());
    EXPECT_TRUE(parseButtonData(QVariantList{S(" ")}).isEmpty());
}

TEST(ButtonData, CountsButtons) {
    // Builds a variant with the given number of empty Item entries. An invalid count leaves the
    // itemCount key out altogether, which is not the same as setting it to 0.
    auto variant = [](const QVariant& count, int items) {
        QVariantList list;
        for (int i = 0; i < items; ++i) list.append(QVariantMap());
        QVariantMap defaults;
        if (count.isValid()) defaults.insert(S("itemCount"), count);
        return VariantConfig::fromJson({{S("ItemDefaults"), defaults}, {S("Item"), list}});
    };
    // A positive itemCount beats the number of data entries, so 2 wins over 5. Zero or unreadable
    // text is passed over, then the Item list decides (2 over 3 data entries), then the data. The
    // result is held between 1 and 10: no data gives 1, and 12 entries or a count of "15" give 10.
    struct Case {
        QVariant count;
        int items;
        int data;
        int expected;
    } cases[] = {
        {{}, 0, 0, 1}, {S("2"), 0, 1, 2},   {S("0"), 0, 3, 3}, {{}, 0, 12, 10},
        {{}, 2, 3, 2}, {S("15"), 0, 1, 10}, {S("x"), 0, 2, 2}, {2, 0, 5, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effectiveButtonCount(variant(c.count, c.items), c.data), c.expected)
            << c.count.toString().toStdString();
}

TEST(ButtonData, ReadsIndexedFlags) {
    // Boolean true and the exact text "true" are on; "yes", "TRUE" and the number 1 are off.
    const QVariant list = QVariantList{false, true, S("true"), S("yes")};
    EXPECT_FALSE(resolveIndexedFlag(list, 0));
    EXPECT_TRUE(resolveIndexedFlag(list, 1));
    EXPECT_TRUE(resolveIndexedFlag(list, 2));
    EXPECT_FALSE(resolveIndexedFlag(list, 3));
    // An index past the end of the list reads as off.
    EXPECT_FALSE(resolveIndexedFlag(list, 4));
    // A single value that is not a list applies whatever the index.
    EXPECT_TRUE(resolveIndexedFlag(S("true"), 7));
    EXPECT_FALSE(resolveIndexedFlag(S("TRUE"), 0));
    EXPECT_TRUE(resolveIndexedFlag(true, 3));
    EXPECT_FALSE(resolveIndexedFlag(1, 0));
    EXPECT_FALSE(resolveIndexedFlag(QVariant(), 0));
}

TEST(ButtonData, NormalizesPreviewVariants) {
    const VariantConfig bare;
    // The preview name supplies a count when the variant has none: 2 for this set and 1 for the
    // toolbar. Other names, or no name, add nothing.
    EXPECT_EQ(
        normalizeMButtonVariantForPreview(bare, S("danger-buttonSet")).itemDefaults().value(S("itemCount")).toInt(), 2);
    EXPECT_EQ(
        normalizeMButtonVariantForPreview(bare, S("toolbar-buttonSet")).itemDefaults().value(S("itemCount")).toInt(),
        1);
    EXPECT_TRUE(normalizeMButtonVariantForPreview(bare, S("other")).itemDefaults().isEmpty());
    EXPECT_TRUE(normalizeMButtonVariantForPreview(bare, std::nullopt).itemDefaults().isEmpty());
    // A count already in the variant is kept, even as text, and is not replaced by the 2 this name
    // would give.
    const VariantConfig counted = VariantConfig::fromJson({{S("ItemDefaults"), M({{S("itemCount"), S("3")}})}});
    EXPECT_EQ(normalizeMButtonVariantForPreview(counted, S("danger-buttonSet")).itemDefaults().value(S("itemCount")),
              S("3"));
}

TEST(ButtonData, MergesItemStylesOneLevelDeep) {
    const QVariantMap defaults = M({{S("color"), S("a")},
                                    {S("$hover"), M({{S("color"), S("h")}, {S("backgroundColor"), S("hb")}})},
                                    {S("$active"), M({{S("color"), S("x")}})}});
    // Plain keys are replaced, while state maps are merged key by key: $hover takes the new color
    // but keeps backgroundColor from the defaults.
    const QVariantMap merged = mergeItemStyle(
        defaults, M({{S("color"), S("b")}, {S("$hover"), M({{S("color"), S("h2")}})}, {S("$active"), QVariantMap()}}));
    EXPECT_EQ(merged.value(S("color")), S("b"));
    EXPECT_EQ(merged.value(S("$hover")).toMap(), M({{S("color"), S("h2")}, {S("backgroundColor"), S("hb")}}));
    EXPECT_TRUE(merged.value(S("$active")).toMap().isEmpty());  // an empty map removes the default state map
}

TEST(ButtonState, PicksTheActiveStateKey) {
    using I = ButtonInteraction;
    // A named state is looked at first and beats the flags, so "disabled" wins although the third
    // and fourth flags are set. "active" and "hover" are tried here with the first flag set.
    EXPECT_EQ(activeStateKey(I{false, false, true, true, S("disabled")}), S("$disabled"));
    EXPECT_EQ(activeStateKey(I{true, false, false, false, S("active")}), S("$active"));
    EXPECT_EQ(activeStateKey(I{true, false, false, false, S("hover")}), S("$hover"));
    // Without a named state the flags count in order: the second gives $disabled, then the third
    // $active, then the fourth $hover.
    EXPECT_EQ(activeStateKey(I{false, true, true, true, std::nullopt}), S("$disabled"));
    // "focus" is not a known state, so the flags decide.
    EXPECT_EQ(activeStateKey(I{false, false, true, true, S("focus")}), S("$active"));
    EXPECT_EQ(activeStateKey(I{false, false, false, true, std::nullopt}), S("$hover"));
    EXPECT_EQ(activeStateKey(I{}), std::nullopt);
}

TEST(ButtonState, ResolvesStateStyles) {
    const ThemeResolver r(vexaTheme());
    // Runs both stages, state resolution and look reading, and returns the fill as ARGB so that it
    // compares with a plain number.
    auto fill = [&](const QVariantMap& style, const std::optional<QString>& key) {
        return readButtonLook(resolveStateStyle(style, key, r), r).fill.rgba();
    };
    // The hover value is a rule name, worked out from the normal colour: red 0x16 (22) moves a
    // tenth of the way to 255 and becomes 45, which is 0x2D.
    const QVariantMap derived = M({{S("backgroundColor"), S("color.semantic.type_bg.brand")},
                                   {S("$hover"), M({{S("backgroundColor"), S("hover_lighten")}})}});
    EXPECT_EQ(fill(derived, std::nullopt), 0xFF1677FFu);
    EXPECT_EQ(fill(derived, S("$hover")), 0xFF2D85FFu);
    // With no normal colour to start from, the rule ends in opaque white.
    EXPECT_EQ(fill(M({{S("$hover"), M({{S("backgroundColor"), S("hover_lighten")}})}}), S("$hover")), 0xFFFFFFFFu);

    // A value can carry its own states. One it does not list, such as hover here, keeps the normal
    // value.
    const QVariantMap inlineDisabled =
        M({{S("backgroundColor"),
            M({{S("value"), S("#1677FF")}, {S("states"), M({{S("disabled"), M({{S("value"), S("#C0C4CC")}})}})}})}});
    EXPECT_EQ(fill(inlineDisabled, std::nullopt), 0xFF1677FFu);
    EXPECT_EQ(fill(inlineDisabled, S("$hover")), 0xFF1677FFu);
    EXPECT_EQ(fill(inlineDisabled, S("$disabled")), 0xFFC0C4CCu);

    // An inline state may also name a rule, which takes the value beside it as its base.
    const QVariantMap inlineRule =
        M({{S("backgroundColor"),
            M({{S("value"), S("#1677FF")}, {S("states"), M({{S("hover"), M({{S("rule"), S("hover_lighten")}})}})}})}});
    EXPECT_EQ(fill(inlineRule, S("$hover")), 0xFF2D85FFu);
    QVariantMap overridden = inlineRule;
    // A $hover map in the style beats the inline hover rule.
    overridden.insert(S("$hover"), M({{S("backgroundColor"), S("#000000")}}));
    EXPECT_EQ(fill(overridden, S("$hover")), 0xFF000000u);

    // A rule map without a base gets the normal value as its base.
    const QVariantMap ruleMap = M({{S("backgroundColor"), S("#1677FF")},
                                   {S("$active"), M({{S("backgroundColor"), M({{S("rule"), S("active_darken")}})}})}});
    // Darkening takes a tenth off each channel: 0x77 is 119, which becomes 107, or 0x6B.
    EXPECT_EQ(fill(ruleMap, S("$active")), 0xFF146BE6u);
    // A rule name must be told apart from anything that is already a colour, token or size, or
    // such a value would be treated as a calculation.
    EXPECT_TRUE(isRuleName(S("hover_lighten"), r));
    for (const char* t : {"", "color.semantic.type_bg.brand", "#123456", "transparent", "12", "12px", "50%"})
        EXPECT_FALSE(isRuleName(S(t), r)) << t;
}

TEST(ButtonState, ReadsLookValues) {
    const ThemeResolver r(vexaTheme());
    struct Case {
        QVariantMap style;
        // An absent width, "none" and empty text mean no border, but unreadable text such as "abc"
        // gives a width of 1.
        double borderWidth;
        // Weights are rounded to hundreds and held between 300 and 800, so 650 gives 700, 100
        // gives 300 and 900 gives 800.
        int weight;
        // Without a usable icon size it is the font size plus 2: 14 gives 16 and 20 gives 22. With
        // neither set it is 16.
        double iconSize;
    } cases[] = {
        {M({{S("borderWidth"), S("none")}}), 0, 400, 16},
        {M({{S("borderWidth"), S("")}}), 0, 400, 16},
        {M({{S("borderWidth"), S("abc")}}), 1, 400, 16},
        {M({{S("borderWidth"), S("2px")}, {S("fontWeight"), S("weight.semantic.type.regular")}}), 2, 400, 16},
        {M({{S("fontWeight"), 650}, {S("iconSize"), S("")}, {S("fontSize"), 14}}), 0, 700, 16},
        {M({{S("fontWeight"), 100}, {S("fontSize"), 20}}), 0, 300, 22},
        {M({{S("fontWeight"), 900}, {S("iconSize"), 12}}), 0, 800, 12},
    };
    for (const Case& c : cases) {
        const MButtonLook l = readButtonLook(c.style, r);
        EXPECT_EQ(l.borderWidth, c.borderWidth);
        EXPECT_EQ(l.weight, c.weight);
        EXPECT_EQ(l.iconSize, c.iconSize);
    }
    // A border width without a border colour takes the fill colour, so the edge does not show.
    const MButtonLook noBorderColour =
        readButtonLook(M({{S("backgroundColor"), S("#112233")}, {S("borderWidth"), S("2px")}}), r);
    EXPECT_EQ(noBorderColour.border, noBorderColour.fill);
    EXPECT_EQ(readButtonLook({}, r).content.rgba(), 0xFF303133u);
    EXPECT_EQ(readButtonLook({}, r).radius, 6);
    // An alignment that is not supported is centred.
    EXPECT_EQ(readButtonLook(M({{S("textAlign"), S("justify")}}), r).align, Qt::AlignHCenter);
    EXPECT_EQ(readButtonLook(M({{S("textAlign"), S("left")}}), r).align, Qt::AlignLeft);
}

TEST(ButtonState, ValueReadersAndGlyphs) {
    const ThemeResolver r(vexaTheme());
    // Percentages become a factor capped at 1, so 150% is still 1.0. Pixel sizes are no factor and
    // give none.
    EXPECT_EQ(widthFactorOf(S(" full ")), 1.0);
    EXPECT_EQ(widthFactorOf(S("100%")), 1.0);
    EXPECT_EQ(widthFactorOf(S("50%")), 0.5);
    EXPECT_EQ(widthFactorOf(S("0%")), 0.0);
    EXPECT_EQ(widthFactorOf(S("150%")), 1.0);
    EXPECT_EQ(widthFactorOf(S("80px")), std::nullopt);
    // The fixed-size reader is the counterpart: it refuses percentages and "auto" and accepts
    // pixels.
    EXPECT_EQ(readDimension(r, S("50%")), std::nullopt);
    EXPECT_EQ(readDimension(r, S("auto")), std::nullopt);
    EXPECT_EQ(readDimension(r, S("80px")), 80.0);
    EXPECT_EQ(layoutPercentWidth(S("full"), 300), 300.0);
    EXPECT_EQ(layoutPercentWidth(S("25%"), 300), 75.0);
    // A share of an unbounded width has no meaning, so the result is none and not infinity.
    EXPECT_EQ(layoutPercentWidth(S("25%"), std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(iconDataFromName(S(" add ")), S("add"));
    // "cancel" is an alias for the close icon. Names are trimmed but case counts, so "Add" is
    // unknown.
    EXPECT_EQ(iconDataFromName(S("cancel")), S("close"));
    EXPECT_EQ(iconDataFromName(S("logo")), std::nullopt);
    EXPECT_EQ(iconDataFromName(S("Add")), std::nullopt);
}

TEST(ActionItemProps, ParsesLeniently) {
    // A missing or blank text gives the default label, and other text is trimmed.
    EXPECT_EQ(parseActionItemText({}, std::nullopt), S("操作"));
    EXPECT_EQ(parseActionItemText(M({{S("text"), S("   ")}}), S("text-action")), S("操作"));
    EXPECT_EQ(parseActionItemText(M({{S("text"), S(" More ")}}), std::nullopt), S("More"));
    // A text-only action has no default icon, while the other variants fall back to arrowRight. An
    // icon set in the props shows in either case.
    EXPECT_EQ(parseActionItemIcon({}, S("text-action")), QString());
    EXPECT_EQ(parseActionItemIcon({}, S("icon-text-action")), S("arrowRight"));
    EXPECT_EQ(parseActionItemIcon({}, std::nullopt), S("arrowRight"));
    EXPECT_EQ(parseActionItemIcon(M({{S("icon"), S(" add ")}}), S("text-action")), S("add"));
    EXPECT_TRUE(parseActionItemDisabled(M({{S("disabled"), S("true")}})));
    EXPECT_TRUE(parseActionItemDisabled(M({{S("disabled"), true}})));
    // The number 1 does not disable an item; it takes boolean true or the text "true".
    EXPECT_FALSE(parseActionItemDisabled(M({{S("disabled"), 1}})));
}
