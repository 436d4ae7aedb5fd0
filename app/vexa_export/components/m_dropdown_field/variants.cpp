/*
 * Supplies the style data of the dropdown field as one named variant. variant0 writes layout and
 * appearance as nested maps and converts them, table keeps the outcome for the life of the
 * program, and getVexaVariant picks from it by name.
 */
#include "vexa_export/components/m_dropdown_field/variants.h"

#include <QVariantList>

namespace vexa::dropdown_field_variants {

namespace {

// Sizes appear in several forms that are passed on as written: text with a unit ("296px"), plain
// numbers (40), a pair in one string ("0 12px") and token names. An edit should keep the form of
// the value it replaces, as no conversion takes place here.
VariantConfig variant0() {
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("width"), QStringLiteral("296px")},
                     {QStringLiteral("height"), 40},
                     {QStringLiteral("hintPadding"), QStringLiteral("0 12px")},
                     {QStringLiteral("menuWidth"), QStringLiteral("auto")},
                     {QStringLiteral("menuDirection"), QStringLiteral("right")},
                     {QStringLiteral("menuOffsetX"), 0},
                     {QStringLiteral("menuOffsetY"), 4},
                     {QStringLiteral("iconSize"), 16},
                     {QStringLiteral("menuBorderRadius"), QStringLiteral("radius.semantic.alias.medium")},
                     {QStringLiteral("titleFontSize"), QStringLiteral("font_size.semantic.type.bodyText")},
                     {QStringLiteral("titleGap"), QStringLiteral("spacing.semantic.alias.xs")},
                     {QStringLiteral("iconGap"), QStringLiteral("spacing.semantic.alias.xs")},
                     {QStringLiteral("placeholderFontSize"), QStringLiteral("font_size.semantic.type.bodyText")},
                     {QStringLiteral("fieldContentAlign"), QStringLiteral("start")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.default")},
                     {QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.default")},
                     {QStringLiteral("placeholderColor"), QStringLiteral("color.semantic.type_fg.secondary")},
                     {QStringLiteral("iconColor"), QStringLiteral("color.semantic.type_fg.secondary")},
                     {QStringLiteral("titleTextColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("disabledOpacity"), 0.5}}},
        {QStringLiteral("ItemDefaults"), QVariantMap{}},
        {QStringLiteral("Item"), QVariantList{}},
    });
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    // variant0 runs on the first call only; later calls return the same map.
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-dropdown-field"), variant0()}};
    return variants;
}

// A second variant would need just a new entry in the table. The fallback name must remain one of
// the keys, as it serves both a missing and an unknown name.
VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("default-dropdown-field"));
}

}  // namespace vexa::dropdown_field_variants
