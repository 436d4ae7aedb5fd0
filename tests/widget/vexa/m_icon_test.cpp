/*
 * Checks an icon widget from its table of SVG documents to the picture it draws. Most tests build
 * the icon from loose properties through the component registry; the tint tests hand ready options
 * straight to the constructor. Both ways take a style variant, and the tests read back which name,
 * kind, colour, size and angle result. Spinning is measured with a fake clock that must be in
 * place before the icons are made.
 */
#include "vexa_components/components/m_icon/m_icon.h"
#include "kit/clock.h"
#include "test_text.h"
#include "vexa_components/components/m_icon/icon_table.h"
#include "vexa_components/components/m_icon/variant.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSvgRenderer>

using namespace vexa;

namespace {

// Takes the full route through the registry, so the properties are parsed as in a real preview.
// Ownership passes from the general widget pointer to one of the icon's own type.
std::unique_ptr<MIcon> built(const QVariantMap& props, const VariantConfig& variant = MIcon::defaultVariant()) {
    PreviewPayload payload;
    payload.componentName = S("MIcon");
    payload.props = props;
    payload.styleVariant = variant;
    payload.theme = vexaTheme();
    std::unique_ptr<QWidget> w = createDefaultComponentRegistry().build(payload);
    return std::unique_ptr<MIcon>(dynamic_cast<MIcon*>(w.release()));
}

// Skips property parsing. A widget can't be copied or moved, so this relies on the returned object
// being constructed directly in the caller's place.
MIcon direct(MIconOptions o, const VariantConfig& variant = MIcon::defaultVariant()) {
    return MIcon(MIconVariantConfig::fromVariantConfig(variant), std::move(o), vexaTheme());
}

}  // namespace

TEST(MIconTable, HoldsEveryIconAsAValidDocument) {
    EXPECT_EQ(MIconTable::names().size(), 96);
    for (const QString& name : MIconTable::names()) {
        QSvgRenderer renderer(MIconTable::document(name));
        EXPECT_TRUE(renderer.isValid()) << name.toStdString();
    }
    // Lookup is case-sensitive: "add" is drawn below, while "Add" isn't in the table.
    EXPECT_FALSE(MIconTable::contains(S("Add")));
}

TEST(MIcon, EmptyPropsDrawTheAddIconInTheVariantColour) {
    const auto icon = built({});
    EXPECT_EQ(icon->shownName(), S("add"));
    EXPECT_EQ(icon->kind(), MIcon::Kind::Table);
    ASSERT_TRUE(icon->tint());
    EXPECT_EQ(icon->tint()->rgba(), 0xFF303133u);
    EXPECT_EQ(icon->opacity(), 1.0);
    EXPECT_FALSE(icon->isSpinning());
    // The drawn pixels carry the tint.
    icon->resize(icon->sizeHint());
    const QImage image = icon->grab().toImage();
    bool tinted = false;
    // Edge pixels are partly transparent, so only those with alpha above 200 are compared with the
    // tint. One match is enough.
    for (int y = 0; y < image.height() && !tinted; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200 && (image.pixel(x, y) & 0xFFFFFF) == 0x303133) tinted = true;
    EXPECT_TRUE(tinted);
}

TEST(MIcon, LoadingSpinsDimmedAndStops) {
    kit::FakeClock clock;
    // The clock is shared by the whole process. The icons live in the inner block so that they are
    // gone before the instance is reset and the fake clock ends.
    kit::Clock::setInstance(&clock);
    {
        auto icon = built({{S("icon"), S("user")}, {S("loading"), true}});
        EXPECT_EQ(icon->shownName(), S("loading"));
        EXPECT_TRUE(icon->isSpinning());
        EXPECT_EQ(icon->opacity(), 0.4);
        // A quarter of a second gives 90 degrees, so a full turn takes one second.
        clock.advance(250);
        EXPECT_NEAR(icon->currentAngle(), 90, 1e-9);
        // Loading only covers the chosen icon. The name "user" stays in the options and returns
        // when loading ends.
        MIconOptions o = icon->options();
        o.loading = false;
        icon->setOptions(o);
        EXPECT_EQ(icon->shownName(), S("user"));
        EXPECT_FALSE(icon->isSpinning());
        EXPECT_EQ(icon->opacity(), 1.0);

        auto spinning = built({{S("spin"), S("true")}, {S("rotate"), 90}});
        // Half a second is 180 degrees, plus the fixed 90 makes 270.
        clock.advance(500);
        EXPECT_NEAR(spinning->currentAngle(), 270, 1e-9);  // the fixed angle adds to the spin
        // A rotation that isn't a number counts as 0.
        EXPECT_EQ(built({{S("rotate"), S("quarter")}})->currentAngle(), 0);
    }
    kit::Clock::setInstance(nullptr);
}

TEST(MIcon, UnknownNamesAndAssets) {
    // A name found neither in the table nor as an asset gives an untinted fallback that still
    // takes up the usual 24 by 24.
    const auto unknown = built({{S("icon"), S("warning")}});
    EXPECT_EQ(unknown->kind(), MIcon::Kind::Fallback);
    EXPECT_FALSE(unknown->tint());
    EXPECT_EQ(unknown->boxSize(), QSizeF(24, 24));

    // The file ending decides between raster and SVG, ignoring case. Paths become Qt resource
    // paths, and the "package:" prefix turns into a "packages" folder.
    const auto png = built({{S("icon"), S("assets/icons/a.png")}});
    EXPECT_EQ(png->kind(), MIcon::Kind::RasterAsset);
    EXPECT_EQ(png->assetLocationShown(), S(":/assets/icons/a.png"));
    const auto pkg = built({{S("icon"), S("package:shared/assets/b.svg")}});
    EXPECT_EQ(pkg->kind(), MIcon::Kind::SvgAsset);
    EXPECT_EQ(pkg->assetLocationShown(), S(":/packages/shared/assets/b.svg"));
    EXPECT_EQ(built({{S("icon"), S("LOGO.GIF")}})->kind(), MIcon::Kind::RasterAsset);
}

TEST(MIcon, TintSizeAndDisabledColour) {
    MIconOptions multi;
    multi.icon = S("google");
    multi.fillUnset = true;
    // With fillUnset this icon keeps the colours of its own document.
    EXPECT_FALSE(direct(multi).tint());

    MIconOptions filled;
    filled.fill = S("color.semantic.type_fg.brand");
    filled.width = 20;
    filled.height = 20;
    MIcon brand = direct(filled);
    EXPECT_EQ(brand.tint()->rgba(), 0xFF1677FFu);
    EXPECT_EQ(brand.boxSize(), QSizeF(20, 20));

    MIconOptions disabled;
    disabled.disabled = true;
    EXPECT_EQ(direct(disabled).tint()->rgba(), 0xFF909399u);  // the default variant's disabled colour
    const VariantConfig noDisabledColour =
        VariantConfig::fromJson({{S("appearance"), QVariantMap{{S("color"), S("#112233")}, {S("fontSize"), S("18px")}}},
                                 {S("ItemDefaults"), QVariantMap{{S("cursor"), S("pointer")}}}});
    // The variant names no disabled colour, so the icon keeps its normal #112233 and is dimmed to
    // 0.4 instead.
    MIcon plain = direct(disabled, noDisabledColour);
    EXPECT_EQ(plain.tint()->rgba(), 0xFF112233u);
    EXPECT_EQ(plain.opacity(), 0.4);
    EXPECT_EQ(plain.boxSize(), QSizeF(18, 18));  // the font size makes the box
    EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);

    MIconOptions titled;
    titled.title = S("<b>Tip</b>");
    // The title is escaped, so markup in it shows as plain characters in the tooltip.
    EXPECT_TRUE(direct(titled).toolTip().contains(S("&lt;b&gt;Tip&lt;/b&gt;")));
}
