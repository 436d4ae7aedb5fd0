/*
 * Compares the typed getters of the exported theme with fixed numbers, then checks the theme map,
 * the app themes and the font setup. The getters are static and need no resolver from the caller.
 * Where a path leads to nothing usable, the semantic_theme functions return the fallback passed by
 * the caller instead of an empty result. The font test goes through Qt's font matching, so it
 * depends on the fonts installed on the machine.
 */
#include "vexa_export/theme/app_theme.h"
#include "vexa_export/theme/vexa_fonts.h"
#include "vexa_export/theme/vexa_semantic_theme.h"
#include "vexa_export/theme/vexa_theme.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

using namespace vexa;

// Colours are compared as 0xAARRGGBB. In this table the overlay alone is translucent, with alpha
// 0x80. A changed theme colour has to be updated here too.
TEST(VexaTokens, ColourGettersMatchTheirFallbacks) {
    const auto& bg = VexaTheme::colorBg();
    const auto& fg = VexaTheme::colorFg();
    const auto& border = VexaTheme::colorBorder();
    const std::pair<QColor, uint> cases[] = {
        {bg.brand(), 0xFF1677FF},      {bg.bgDefault(), 0xFFFFFFFF},        {bg.bgFillSubtle(), 0xFFE5E6EB},
        {bg.overlay(), 0x80303133},    {bg.bgToast(), 0xFF303133},          {bg.bgErrorToast(), 0xFFEC5454},
        {bg.secondary(), 0xFFF5F7FA},  {bg.secondaryBrand(), 0xFFF1F6FB},   {bg.success(), 0xFF52C41A},
        {bg.warning(), 0xFFFAAD14},    {bg.danger(), 0xFFF5222D},           {fg.defaultValue(), 0xFF303133},
        {fg.auxiliary(), 0xFF909399},  {fg.disabled(), 0xFFC0C4CC},         {fg.inverse(), 0xFFFFFFFF},
        {fg.brand(), 0xFF1677FF},      {fg.success(), 0xFF52C41A},          {fg.warning(), 0xFFFAAD14},
        {fg.danger(), 0xFFF5222D},     {border.defaultValue(), 0xFFC0C4CC}, {border.assist(), 0xFFE5E6EB},
        {border.danger(), 0xFFF5222D},
    };
    // The expected value is added in hex, because gtest prints the two compared integers in
    // decimal.
    for (const auto& [color, expected] : cases) EXPECT_EQ(color.rgba(), expected) << std::hex << expected;
}

// Exact comparison is fine for the 0.5 border width, since that value has an exact binary form.
// The last checks call the lookup functions directly, with fallbacks that differ from what a token
// would give.
TEST(VexaTokens, DimensionGettersReadTheMap) {
    EXPECT_EQ(VexaTheme::fontSize().caption(), 12);
    EXPECT_EQ(VexaTheme::fontSize().bodyText(), 14);
    EXPECT_EQ(VexaTheme::fontSize().sectionTitle(), 16);
    EXPECT_EQ(VexaTheme::fontSize().pageTitle(), 20);
    EXPECT_EQ(VexaTheme::fontSize().specialTitle(), 24);
    EXPECT_EQ(VexaTheme::fontWeight().regular(), 400);
    EXPECT_EQ(VexaTheme::spacing().xs(), 4);
    EXPECT_EQ(VexaTheme::spacing().s(), 8);
    EXPECT_EQ(VexaTheme::spacing().m(), 16);
    EXPECT_EQ(VexaTheme::spacing().l(), 24);
    EXPECT_EQ(VexaTheme::radius().small(), 4);
    EXPECT_EQ(VexaTheme::radius().medium(), 8);
    EXPECT_EQ(VexaTheme::borderWidth().light(), 0.5);
    EXPECT_EQ(VexaTheme::borderWidth().regular(), 1);
    // A colour path pointed at a text token, and a missing path, give the fallback.
    EXPECT_EQ(semantic_theme::color(QStringLiteral("border_style.semantic.alias.default"), Qt::red), QColor(Qt::red));
    // There is no huge spacing, so the caller's 7 comes back.
    EXPECT_EQ(semantic_theme::dimension(QStringLiteral("spacing.semantic.alias.huge"), 7), 7);
    EXPECT_EQ(semantic_theme::number(QStringLiteral("border_style.semantic.alias.default"), 400), 400);
}

// The English theme names the Chinese family as its fallback, so Chinese text in it can find
// glyphs; the Chinese theme lists no fallback of its own.
TEST(VexaTokens, MapLayoutAndAppThemes) {
    const QVariantMap& theme = vexaTheme();
    EXPECT_EQ(theme.value(QStringLiteral("name")).toString(), QStringLiteral("DORO 客户端主题0623"));
    EXPECT_EQ(theme.value(QStringLiteral("version")).toString(), QStringLiteral("3.0"));
    EXPECT_TRUE(theme.contains(QStringLiteral("dict")));
    // Compares addresses: repeated calls return one shared map, so a reference to it can be held
    // without a copy.
    EXPECT_EQ(&vexaTheme(), &theme);
    EXPECT_EQ(AppTheme::english().fontFamily, QStringLiteral("OpenSans"));
    EXPECT_EQ(AppTheme::english().fallbackFamilies, QStringList{QStringLiteral("SourceHanSansCN")});
    EXPECT_EQ(AppTheme::chinese().fontFamily, QStringLiteral("SourceHanSansCN"));
    EXPECT_TRUE(AppTheme::chinese().fallbackFamilies.isEmpty());
    EXPECT_EQ(AppTheme::chinese().topBarTitleSize, 16);
    EXPECT_EQ(AppTheme::english().disabledButtonBackground.rgba(), 0xFFE5E6EBu);
}

// Needs Open Sans and Noto Sans CJK SC to be installed. The folder receives links, so removing the
// temporary directory at the end leaves the system's font files in place.
TEST(VexaFonts, AppFamiliesMapOntoTheInstalledDesignsWithoutLoadingFiles) {
    // A font folder holding the designs' files, as a build that shipped them left it: the
    // installed faces serve, and no file of the folder is loaded.
    QTemporaryDir fontDir;
    ASSERT_TRUE(fontDir.isValid());
    for (const char* file : {"/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"})
        ASSERT_TRUE(
            QFile::link(QString::fromLatin1(file), fontDir.filePath(QFileInfo(QString::fromLatin1(file)).fileName())));
    registerVexaFonts(fontDir.path());
    registerVexaFonts(fontDir.path());  // a second call changes nothing
    registerVexaFonts();
    // QFontInfo reports the family that was really matched, while QFont would just repeat the
    // requested name. So this shows that "OpenSans" ends up at the installed "Open Sans".
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("OpenSans"))).family(), QStringLiteral("Open Sans"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("SourceHanSansCN"))).family(), QStringLiteral("Noto Sans CJK SC"));
    // An application font would be listed under its id; the first id is 0.
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(0).isEmpty());
}
