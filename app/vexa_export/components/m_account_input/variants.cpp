/*
 * Holds the style data of the account input as one named variant and looks it up by name. variant0
 * writes the settings as nested maps and turns them into a VariantConfig, table keeps the result
 * under its name, and getVexaVariant reads from that table with the same name as its fallback.
 */
#include "vexa_export/components/m_account_input/variants.h"

#include <QVariantList>

namespace vexa::account_input_variants {

namespace {

// Values come in two kinds: dotted token names such as "spacing.semantic.alias.m", passed on here
// as plain text, and literals such as 18 or 0.5. A misspelt token name still compiles, since
// nothing here checks it. The two item sections are present but empty, because this variant
// describes a single field and no list of items.
VariantConfig variant0() {
    const QString body = QStringLiteral("font_size.semantic.type.bodyText ");
    const QString regular = QStringLiteral("weight.semantic.type.regular");
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("height"), QStringLiteral("44")},
                     {QStringLiteral("prefixIconSize"), 18},
                     {QStringLiteral("prefixTextSize"), body},
                     {QStringLiteral("textSize"), body},
                     {QStringLiteral("placeholderSize"), body},
                     {QStringLiteral("rightTextSize"), body},
                     {QStringLiteral("prefixTextWeight"), regular},
                     {QStringLiteral("textWeight"), regular},
                     {QStringLiteral("placeholderWeight"), regular},
                     {QStringLiteral("rightTextWeight"), regular},
                     {QStringLiteral("prefixIconGap"), QStringLiteral("spacing.semantic.alias.s")},
                     {QStringLiteral("suffixGap"), QStringLiteral("spacing.semantic.alias.s")},
                     {QStringLiteral("prefixTextGap"), QStringLiteral("spacing.semantic.alias.m")},
                     {QStringLiteral("horizontalPadding"), QStringLiteral("spacing.semantic.alias.m")},
                     {QStringLiteral("suffixPaddingInline"), QStringLiteral("0")},
                     {QStringLiteral("borderRadius"), QStringLiteral("radius.semantic.alias.medium")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("fillColor"), QStringLiteral("color.semantic.type_bg.secondary-brand")},
                     {QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.default")},
                     {QStringLiteral("borderWidth"), QStringLiteral("border_width.semantic.alias.none")},
                     {QStringLiteral("errorColor"), QStringLiteral("color.semantic.type_fg.danger")},
                     {QStringLiteral("textColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("prefixTextColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("placeholderColor"), QStringLiteral("color.semantic.type_fg.disabled")},
                     {QStringLiteral("cursorColor"), QStringLiteral("color.semantic.type_fg.brand")},
                     {QStringLiteral("iconColor"), QStringLiteral("color.semantic.type_fg.secondary")},
                     {QStringLiteral("disabledOpacity"), 0.5}}},
        {QStringLiteral("ItemDefaults"), QVariantMap{}},
        {QStringLiteral("Item"), QVariantList{}},
    });
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    // Built once, on the first call, and shared by later callers through a const reference. The
    // key must stay equal to the fallback name in getVexaVariant.
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-account-input"), variant0()}};
    return variants;
}

// With a single entry in the table, a match and the fallback lead to the same variant. The result
// is returned by value, so a caller may change it without touching the table.
VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("default-account-input"));
}

}  // namespace vexa::account_input_variants
