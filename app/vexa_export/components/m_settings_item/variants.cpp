/*
 * Defines the default settings row style and serves it by name. variant0() splits the values into
 * row-wide layout and appearance sections and one Item entry for the trailing part, then has
 * VariantConfig::fromJson() read them. table() keeps the finished config, and getVexaVariant()
 * selects from it.
 */
#include "vexa_export/components/m_settings_item/variants.h"

#include <QVariantList>

namespace vexa::settings_item_variants {

namespace {

VariantConfig variant0() {
    // Shared by the five padding keys below, horizontal, vertical and the three for the divider,
    // so changing this path moves them all at once.
    const QString none = QStringLiteral("spacing.semantic.alias.none");
    // Values differ in type as well as in content: height is the int 48, disabledOpacity the
    // double 0.5, and the spacing and colour entries are strings holding token paths.
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"), QVariantMap{{QStringLiteral("height"), 48},
                                               {QStringLiteral("horizontalPadding"), none},
                                               {QStringLiteral("verticalPadding"), none},
                                               {QStringLiteral("dividerLeftPadding"), none},
                                               {QStringLiteral("dividerRightPadding"), none},
                                               {QStringLiteral("dividerBottomPadding"), none},
                                               {QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.s")},
                                               {QStringLiteral("verticalAlign"), QStringLiteral("center")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("labelColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("labelFontSize"), QStringLiteral("font_size.semantic.type.bodyText ")},
                     {QStringLiteral("labelFontWeight"), QStringLiteral("weight.semantic.type.regular")},
                     {QStringLiteral("dividerColor"), QStringLiteral("color.semantic.type_border_color.default")},
                     {QStringLiteral("disabledOpacity"), 0.5}}},
        {QStringLiteral("ItemDefaults"), QVariantMap()},
        {QStringLiteral("Item"),
         QVariantList{QVariantMap{
             {QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.s")},
             {QStringLiteral("arrowSize"), 14},
             {QStringLiteral("trailingType"), QStringLiteral("arrow")},
             {QStringLiteral("textFontSize"), QStringLiteral("font_size.semantic.type.bodyText ")},
             {QStringLiteral("textFontWeight"), QStringLiteral("weight.semantic.type.regular")},
             {QStringLiteral("textColor"), QStringLiteral("color.semantic.type_fg.auxiliary")},
             {QStringLiteral("arrowColor"), QStringLiteral("color.semantic.type_fg.auxiliary")},
             {QStringLiteral("arrowAsset"), QStringLiteral("arrow")},
             {QStringLiteral("switchActiveColor"), QStringLiteral("color.semantic.type_fg.brand")},
             {QStringLiteral("switchTrackColor"), QStringLiteral("color.semantic.type_border_color.default")}}}},
    });
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    // The map is filled during the first call and is const afterwards; a further style needs its
    // own entry here to be found by name.
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-settings-item"), variant0()}};
    return variants;
}

VariantConfig getVexaVariant(const std::optional<QString>& name) {
    // The fallback name repeats the key used in table(); renaming one without the other would
    // leave the fallback pointing at no entry.
    return variantOr(table(), name, QStringLiteral("default-settings-item"));
}

}  // namespace vexa::settings_item_variants
