/*
 * Supplies the style data of the empty-state block as one named variant, composed by variant0,
 * stored by table and fetched by getVexaVariant.
 */
#include "vexa_export/components/m_empty/variants.h"

#include <QVariantList>

namespace vexa::empty_variants {

namespace {

VariantConfig variant0() {
    // The text style is written once and used both as the item defaults and as the single item, so
    // a change here reaches both. To style the item differently, give it a map of its own.
    const QVariantMap text{{QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.default")},
                           {QStringLiteral("fontSize"), QStringLiteral("font_size.semantic.type.bodyText")},
                           {QStringLiteral("fontWeight"), QStringLiteral("weight.semantic.type.regular")},
                           {QStringLiteral("lineHeight"), QStringLiteral("line_height.semantic.type.default")},
                           {QStringLiteral("textAlign"), QStringLiteral("center")}};
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"), QVariantMap{{QStringLiteral("center"), QStringLiteral("false")},
                                               {QStringLiteral("width"), QStringLiteral("100%")},
                                               {QStringLiteral("minHeight"), QStringLiteral("auto")},
                                               {QStringLiteral("imageHeight"), QStringLiteral("70px")},
                                               {QStringLiteral("imageFontSize"), QStringLiteral("90px")},
                                               {QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.s")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.default")}}},
        {QStringLiteral("ItemDefaults"), text},
        {QStringLiteral("Item"), QVariantList{text}},
    });
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    // Filled on the first call and read-only afterwards.
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-empty"), variant0()}};
    return variants;
}

// An absent name and an unknown one are both answered with "default-empty", which therefore has to
// stay in the table.
VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("default-empty"));
}

}  // namespace vexa::empty_variants
