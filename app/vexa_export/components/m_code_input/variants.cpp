/*
 * Supplies the style data of the code input as a single named variant. variant0 composes the
 * nested settings, table stores them on first use, and getVexaVariant fetches them by name.
 */
#include "vexa_export/components/m_code_input/variants.h"

#include <QVariantList>

namespace vexa::code_input_variants {

namespace {

// Sizes given as numbers, such as the cell size 48 and the font size 24, stand beside token names
// kept as text, such as the gap "spacing.semantic.alias.xs". Border colours are listed for three
// cases: plain, focused and error.
VariantConfig variant0() {
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("cellSize"), 48},
                     {QStringLiteral("cellGap"), QStringLiteral("spacing.semantic.alias.xs")},
                     {QStringLiteral("borderRadius"), QStringLiteral("radius.semantic.alias.medium")},
                     {QStringLiteral("borderWidth"), QStringLiteral("border_width.semantic.alias.none")},
                     {QStringLiteral("fontSize"), 24},
                     {QStringLiteral("fontWeight"), QStringLiteral("w500")},
                     {QStringLiteral("errorGap"), QStringLiteral("spacing.semantic.alias.xs")}}},
        {QStringLiteral("appearance"),
         QVariantMap{{QStringLiteral("cellBg"), QStringLiteral("color.semantic.type_bg.secondary-brand")},
                     {QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.default")},
                     {QStringLiteral("focusedBorderColor"), QStringLiteral("color.semantic.type_border_color.brand")},
                     {QStringLiteral("errorBorderColor"), QStringLiteral("color.semantic.type_border_color.danger")},
                     {QStringLiteral("textColor"), QStringLiteral("color.semantic.type_fg.default")},
                     {QStringLiteral("errorColor"), QStringLiteral("color.semantic.type_fg.danger")},
                     {QStringLiteral("disabledOpacity"), 0.5}}},
        {QStringLiteral("ItemDefaults"), QVariantMap{}},
        {QStringLiteral("Item"), QVariantList{}},
    });
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    // Initialised once on the first call, after which callers share the same map and cannot change
    // it.
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-code-input"), variant0()}};
    return variants;
}

// The fallback repeats the table's only key, so the two strings must be changed together.
VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("default-code-input"));
}

}  // namespace vexa::code_input_variants
