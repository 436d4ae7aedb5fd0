/*
 * Offers one tab bar style, stored under "default-login-tabs". variant0() gathers the sizes,
 * colours and per-item values, table() turns them into a config once and keeps it, and
 * getVexaVariant() falls back on that same entry's name.
 */
#include "vexa_export/components/m_tabs/variants.h"

#include <QVariantList>

namespace vexa::tabs_variants {

namespace {

VariantConfig variant0() {
    // Used as ItemDefaults and for both entries of Item, so a new itemCount here changes all three
    // places together.
    const QVariantMap count{{QStringLiteral("itemCount"), 2}};
    // Heights, indicator sizes and paddings are plain ints, whereas tabGap and rightGap name
    // spacing tokens; a 0 padding is written out rather than left to a default.
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("height"), 32},
                     {QStringLiteral("tabGap"), QStringLiteral("spacing.semantic.alias.l")},
                     {QStringLiteral("indicatorHeight"), 2},
                     {QStringLiteral("indicatorGap"), 4},
                     {QStringLiteral("rightGap"), QStringLiteral("spacing.semantic.alias.s")},
                     {QStringLiteral("hasRightComponentAlign"), QStringLiteral("spaceBetween")},
                     {QStringLiteral("horizontalPadding"), 0},
                     {QStringLiteral("verticalPadding"), 0}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("activeColor"), QStringLiteral("color.semantic.type_fg.brand")},
                     {QStringLiteral("inactiveColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("rightPanelColor"), QStringLiteral("color.semantic.type_fg.brand")},
                     {QStringLiteral("rightPanelPrefixColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("disabledOpacity"), 0.5}}},
        {QStringLiteral("ItemDefaults"), count},
        {QStringLiteral("Item"), QVariantList{count, count}},
    });
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-login-tabs"), variant0()}};
    return variants;
}

VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("default-login-tabs"));
}

}  // namespace vexa::tabs_variants
