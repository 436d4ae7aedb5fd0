/*
 * Supplies the single policy row style. variant0() writes it as nested maps, table() stores it on
 * first use, and getVexaVariant() asks variantOr() for the requested name with
 * "default-policy-row" as the fallback.
 */
#include "vexa_export/components/m_policy_row/variants.h"

namespace vexa::policy_row_variants {

namespace {

VariantConfig variant0() {
    // Sizes come in two forms: iconSize is the plain number 16, while gap and fontSize are token
    // paths. The item sections are passed as an empty map and an empty list.
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.xs")},
                     {QStringLiteral("iconSize"), 16},
                     {QStringLiteral("fontSize"), QStringLiteral("font_size.semantic.type.caption")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("textColor"), QStringLiteral("color.semantic.type_fg.auxiliary")},
                     {QStringLiteral("linkColor"), QStringLiteral("color.semantic.type_fg.brand")},
                     {QStringLiteral("iconColor"), QStringLiteral("color.semantic.type_fg.brand")}}},
        {QStringLiteral("ItemDefaults"), QVariantMap()},
        {QStringLiteral("Item"), QVariantList()},
    });
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-policy-row"), variant0()}};
    return variants;
}

VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("default-policy-row"));
}

}  // namespace vexa::policy_row_variants
