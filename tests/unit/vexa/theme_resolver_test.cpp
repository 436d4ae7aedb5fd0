/*
 * Exercises ThemeResolver, which turns loosely typed theme values into colours, lengths and
 * shadows. An input may be a literal, a dotted path into the theme map, or a map describing a
 * composite or derived colour. Paths can lead to "${...}" references, which are followed until a
 * concrete value or a cycle is met. Failure is reported as an empty optional or an invalid
 * QVariant, so many cases check that nothing comes back. Most tests use the exported theme; those
 * for derivation templates and cycles build small maps of their own.
 */
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QVariantList>

using namespace vexa;

namespace {

// An invalid QVariant, for the table row that stands for no value at all.
QVariant none() { return {}; }

// Packs a colour as 0xAARRGGBB so that tables can hold plain numbers. The optional is kept because
// "no colour" and fully transparent, 0x00000000, are different results.
std::optional<uint> argb(const std::optional<QColor>& c) {
    if (!c) return std::nullopt;
    return c->rgba();
}

}  // namespace

// Accepts six or eight hex digits after "#", in either case, and the word "transparent". With
// eight digits the alpha comes last, unlike QColor's own #AARRGGBB: "#1677FF80" has alpha 0x80,
// while "#801677FF" is red 0x80, green 0x16, blue 0x77 and fully opaque. Blanks around the keyword
// are dropped, but its case matters.
TEST(ThemeResolver, ParsesHexColours) {
    struct Case {
        const char* text;
        std::optional<uint> argb;
    } cases[] = {
        {"#1677FF", 0xFF1677FFu},   {"#1677ff", 0xFF1677FFu},        {"#1677FF80", 0x801677FFu},  // alpha last
        {"#801677FF", 0xFF801677u}, {"  transparent ", 0x00000000u}, {"Transparent", std::nullopt},
        {"#FFF", std::nullopt},     {"1677FF", std::nullopt},        {"#1677FFF", std::nullopt},
        {"#GG77FF", std::nullopt},
    };
    const ThemeResolver r(vexaTheme());
    // Both entry points must agree on these texts. resolveColor() also accepts paths, so a
    // malformed literal such as "1677FF" must not turn into a colour there either.
    for (const Case& c : cases) {
        EXPECT_EQ(argb(ThemeResolver::parseHexColor(QString::fromLatin1(c.text))), c.argb) << c.text;
        EXPECT_EQ(argb(r.resolveColor(QString::fromLatin1(c.text))), c.argb) << c.text;
    }
}

// Numbers pass through, and px texts may have a minus sign and a fraction. Digits are required on
// both sides of the dot, so "12.px" and ".5" fail, as do a plus sign, a blank before the unit and
// other units. Literals are trimmed but paths are not: the theme's key is "bodyText " with a
// trailing blank, so the path with the blank gives 14 and the one without gives nothing.
TEST(ThemeResolver, ResolvesDimensions) {
    struct Case {
        QVariant value;
        std::optional<double> expected;
    } cases[] = {
        {12, 12.0},
        {QStringLiteral("12px"), 12.0},
        {QStringLiteral("-4.5px"), -4.5},
        {QStringLiteral("  8px "), 8.0},
        {2.5, 2.5},
        {QStringLiteral("12.px"), std::nullopt},
        {QStringLiteral("px"), std::nullopt},
        {QStringLiteral("1em"), std::nullopt},
        {QStringLiteral("100%"), std::nullopt},
        {QStringLiteral("auto"), std::nullopt},
        {QStringLiteral("+4"), std::nullopt},
        {QStringLiteral(".5"), std::nullopt},
        {QStringLiteral("4 px"), std::nullopt},
        {QStringLiteral("spacing.semantic.alias.s"), 8.0},
        {QStringLiteral("border_width.semantic.alias.light"), 0.5},
        {QStringLiteral("color.semantic.type_bg.brand"), std::nullopt},
        {QStringLiteral("font_size.semantic.type.bodyText "), 14.0},
        {QStringLiteral("font_size.semantic.type.bodyText"), std::nullopt},
        {QVariantList{1}, std::nullopt},
        {none(), std::nullopt},
    };
    const ThemeResolver r(vexaTheme());
    for (const Case& c : cases) EXPECT_EQ(r.resolveDimension(c.value), c.expected) << c.value.toString().toStdString();
}

// Covers the routes to a colour: a token path, a composite entry with colour and opacity, and a
// map passed in directly. Text tokens, numbers, unknown paths and colour names such as "blue" give
// no colour.
TEST(ThemeResolver, ResolvesColourTokensAndComposites) {
    const ThemeResolver r(vexaTheme());
    EXPECT_EQ(argb(r.resolveColor(QStringLiteral("color.semantic.type_bg.brand"))), 0xFF1677FFu);
    EXPECT_EQ(argb(r.resolveColor(QStringLiteral("color.semantic.type_bg.bg-default"))), 0xFFFFFFFFu);
    EXPECT_EQ(argb(r.resolveColor(QStringLiteral("color.semantic.type_bg.bg-transparent"))), 0x00000000u);
    const auto overlay = r.resolveColor(QStringLiteral("color.semantic.type_bg.overlay"));
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->rgb() & 0xFFFFFFu, 0x303133u);
    // The tolerance demands more than 8 bits of alpha: 0.5 rounded to a byte would read back as
    // 128/255 = 0.502 and miss it. QColor keeps 16 bits per channel, and the upper byte of that
    // alpha is the 0x80 checked next.
    EXPECT_NEAR(overlay->alphaF(), 0.5, 1e-4);
    EXPECT_EQ(overlay->alpha(), 0x80);
    // The composite colour lacks its "#": no colour.
    EXPECT_FALSE(r.resolveColor(QStringLiteral("color.semantic.type_bg.secondary-brand")));
    EXPECT_FALSE(r.resolveColor(QStringLiteral("color.semantic.type_bg.default")));
    EXPECT_FALSE(r.resolveColor(QStringLiteral("border_style.semantic.alias.default")));
    EXPECT_FALSE(r.resolveColor(12));
    EXPECT_FALSE(r.resolveColor(QStringLiteral("blue")));
    // A reference handed in directly is taken as a path.
    EXPECT_FALSE(r.resolveColor(QStringLiteral("${color.semantic.type_bg.brand}")));
    // A map holding only a base value gives the base colour; a composite map its colour.
    EXPECT_EQ(argb(r.resolveColor(QVariantMap{{QStringLiteral("baseValue"), QStringLiteral("#112233")}})), 0xFF112233u);
    // An opacity above 1 is held at 1, so 2.0 gives an opaque colour.
    EXPECT_EQ(argb(r.resolveColor(
                  QVariantMap{{QStringLiteral("color"), QStringLiteral("#112233")}, {QStringLiteral("opacity"), 2.0}})),
              0xFF112233u);
    // A colour next to an unrelated key, with no opacity, doesn't count as a composite map.
    EXPECT_FALSE(
        r.resolveColor(QVariantMap{{QStringLiteral("color"), QStringLiteral("#112233")}, {QStringLiteral("x"), 1}}));
}

// The expected values correspond to a 10% mix with white or black per channel. Lightening takes
// 0x16 = 22 to 22 + 0.1 * 233 = 45 (0x2D) and 0x77 = 119 to 133 (0x85), while 0xFF stays.
// Darkening gives 22 * 0.9 = 20 (0x14), 107 (0x6B) and 230 (0xE6). Dimming leaves the channels
// alone and sets the alpha to 0.4.
TEST(ThemeResolver, DerivesStateColours) {
    const ThemeResolver r(vexaTheme());
    auto derived = [&](const char* rule, const QVariant& base = QStringLiteral("#1677FF")) {
        return r.resolveColor(
            QVariantMap{{QStringLiteral("rule"), QString::fromLatin1(rule)}, {QStringLiteral("baseValue"), base}});
    };
    EXPECT_EQ(argb(derived("hover_lighten")), 0xFF2D85FFu);
    EXPECT_EQ(argb(derived("active_darken")), 0xFF146BE6u);
    const auto dim = derived("disabled_dim");
    ASSERT_TRUE(dim);
    EXPECT_EQ(dim->rgb() & 0xFFFFFFu, 0x1677FFu);
    EXPECT_NEAR(dim->alphaF(), 0.4, 1e-3);
    // The base may itself be a token path, which is resolved before the rule is applied.
    EXPECT_EQ(argb(derived("hover_lighten", QStringLiteral("color.semantic.type_bg.brand"))), 0xFF2D85FFu);
    // Unknown rule: the base colour.
    EXPECT_EQ(argb(derived("glow")), 0xFF1677FFu);
}

// Rules can be defined by the theme under derivation.rule_templates. A disabled template, an
// amount that isn't a number and an unknown operation return the base colour unchanged. An amount
// of 1.7 acts as 1 and gives white, and the text "1" counts as a number. Full desaturation gives
// grey 106 (0x6A), in line with the weighted sum 0.299 * 22 + 0.587 * 119 + 0.114 * 255 = 105.5,
// not the plain average of 132.
TEST(ThemeResolver, DerivationTemplatesFromTheTheme) {
    // Wraps one template in the nesting the resolver expects, under the rule name "custom".
    auto themed = [](const QVariantMap& tmpl) {
        return QVariantMap{
            {QStringLiteral("derivation"),
             QVariantMap{{QStringLiteral("rule_templates"), QVariantMap{{QStringLiteral("custom"), tmpl}}}}}};
    };
    const QColor base(0x16, 0x77, 0xFF);
    struct Case {
        QVariantMap tmpl;
        uint expected;
    } cases[] = {
        {{{QStringLiteral("operation"), QStringLiteral("lighten")},
          {QStringLiteral("amount"), 0.1},
          {QStringLiteral("enabled"), false}},
         0xFF1677FFu},
        {{{QStringLiteral("operation"), QStringLiteral("lighten")}, {QStringLiteral("amount"), QStringLiteral("lots")}},
         0xFF1677FFu},
        {{{QStringLiteral("operation"), QStringLiteral("lighten")}, {QStringLiteral("amount"), 1.7}}, 0xFFFFFFFFu},
        {{{QStringLiteral("operation"), QStringLiteral("darken")}, {QStringLiteral("amount"), QStringLiteral("1")}},
         0xFF000000u},
        {{{QStringLiteral("operation"), QStringLiteral("desaturate")}, {QStringLiteral("amount"), 1}}, 0xFF6A6A6Au},
        {{{QStringLiteral("operation"), QStringLiteral("spin")}, {QStringLiteral("amount"), 1}}, 0xFF1677FFu},
    };
    for (const Case& c : cases) {
        const ThemeResolver r(themed(c.tmpl));
        EXPECT_EQ(r.deriveColor(base, QStringLiteral("custom")).rgba(), c.expected);
    }
}

// A shadow token resolves to colour, offset, blur and spread together. The level1 and none tokens
// give no shadow, so callers must test the result before use. resolveShadowColor() takes no path
// here and yields the same alpha as level2.
TEST(ThemeResolver, ResolvesShadows) {
    const ThemeResolver r(vexaTheme());
    const auto s = r.resolveShadow(QStringLiteral("shadow.semantic.levels.level2"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->color.rgb() & 0xFFFFFFu, 0x303133u);
    EXPECT_NEAR(s->color.alphaF(), 0.12, 1e-3);
    EXPECT_EQ(s->offset, QPointF(0, 4));
    EXPECT_EQ(s->blurRadius, 12);
    EXPECT_EQ(s->spreadRadius, 0);
    EXPECT_FALSE(r.resolveShadow(QStringLiteral("shadow.semantic.levels.level1")));
    EXPECT_FALSE(r.resolveShadow(QStringLiteral("shadow.semantic.levels.none")));
    ASSERT_TRUE(r.resolveShadowColor());
    EXPECT_NEAR(r.resolveShadowColor()->alphaF(), 0.12, 1e-3);
}

// Path segments must match the map's keys character for character, including the leading blank in
// " sectionTitle". A path may step into "value" explicitly, and going below a plain text entry
// such as name gives an invalid QVariant.
TEST(ThemeResolver, LooksUpPathsExactly) {
    const ThemeResolver r(vexaTheme());
    EXPECT_EQ(r.resolve(QStringLiteral("color.semantic.type_bg.brand.value")).value<QColor>().rgba(), 0xFF1677FFu);
    EXPECT_EQ(r.resolve(QStringLiteral("font_size.semantic.type. sectionTitle")).toInt(), 16);
    EXPECT_FALSE(r.resolve(QStringLiteral("font_size.semantic.type.sectionTitle")).isValid());
    EXPECT_FALSE(r.resolve(QStringLiteral("name.deeper")).isValid());
}

// A reference is followed to its target, so a.b takes its colour from a.c. The other entries never
// reach a value: self points at itself, p and q point at each other, and loop names its own path
// as its composite colour. The lookup has to notice the repeat, or it would not end.
TEST(ThemeResolver, FollowsReferencesAndStopsOnCycles) {
    // Builds a theme leaf, a map with its content under "value".
    const auto entry = [](const QVariant& v) { return QVariantMap{{QStringLiteral("value"), v}}; };
    const QVariantMap theme{
        {QStringLiteral("a"),
         QVariantMap{{QStringLiteral("b"), entry(QStringLiteral("${a.c}"))},
                     {QStringLiteral("c"), entry(QStringLiteral("#112233"))},
                     {QStringLiteral("self"), entry(QStringLiteral("${a.self}"))},
                     {QStringLiteral("p"), entry(QStringLiteral("${a.q}"))},
                     {QStringLiteral("q"), entry(QStringLiteral("${a.p}"))},
                     {QStringLiteral("loop"),
                      QVariantMap{{QStringLiteral("value"), QVariant()},
                                  {QStringLiteral("compositeValue"),
                                   QVariantMap{{QStringLiteral("color"), QStringLiteral("a.loop")}}}}}}},
    };
    const ThemeResolver r(theme);
    EXPECT_EQ(argb(r.resolveColor(QStringLiteral("a.b"))), 0xFF112233u);
    EXPECT_FALSE(r.resolve(QStringLiteral("a.self")).isValid());
    EXPECT_FALSE(r.resolveColor(QStringLiteral("a.p")));
    EXPECT_FALSE(r.resolveDimension(QStringLiteral("a.q")));
    EXPECT_FALSE(r.resolveColor(QStringLiteral("a.loop")));
}
