/*
 * Describes the one modal style on offer and looks it up by name. variant0() assembles the style
 * as four nested sections, mixing token paths such as "spacing.semantic.alias.l" with literal
 * sizes such as "460px", and passes them to VariantConfig::fromJson(). table() holds the outcome
 * under "default-modal", the same name that getVexaVariant() gives as its fallback, so the two
 * strings have to be changed together.
 */
#include "vexa_export/components/m_modal/variants.h"

#include <QVariantList>

namespace vexa::modal_variants {

namespace {

VariantConfig variant0() {
    // This map is used three times below: as ItemDefaults and as the first two entries of Item. An
    // edit here therefore reaches all three, and through the copy below the third entry as well.
    const QVariantMap text{{QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.default")},
                           {QStringLiteral("fontSize"), QStringLiteral("font_size.semantic.type.bodyText")},
                           {QStringLiteral("fontWeight"), QStringLiteral("weight.semantic.type.regular")},
                           {QStringLiteral("lineHeight"), QStringLiteral("line_height.semantic.type.default")},
                           {QStringLiteral("textAlign"), QStringLiteral("left")}};
    // Starts from the five shared text values and adds two, giving seven. Inserting into the copy
    // leaves text itself unchanged, so gap and backgroundColor belong to the last entry alone.
    QVariantMap third = text;
    third.insert(QStringLiteral("gap"), QStringLiteral("spacing.semantic.alias.s"));
    third.insert(QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.transparent"));
    // One token path stands behind footerGap, iconGap and the layout gap; to change just one of
    // them, give it a path of its own.
    const QString s = QStringLiteral("spacing.semantic.alias.s");
    return VariantConfig::fromJson(QVariantMap{
        {QStringLiteral("layout"),
         QVariantMap{{QStringLiteral("width"), QStringLiteral("460px")},
                     {QStringLiteral("footerGap"), s},
                     {QStringLiteral("footerJustifyContent"), QStringLiteral("end")},
                     {QStringLiteral("bodyGap"), QStringLiteral("spacing.semantic.alias.m")},
                     {QStringLiteral("horizontalPadding"), QStringLiteral("spacing.semantic.alias.l")},
                     {QStringLiteral("verticalPadding"), QStringLiteral("spacing.semantic.alias.l")},
                     {QStringLiteral("iconSize"), QStringLiteral("20px")},
                     {QStringLiteral("iconGap"), s},
                     {QStringLiteral("gap"), s}}},
        {QStringLiteral("appearance"),
         QVariantMap{
             {QStringLiteral("shadow"), QStringLiteral("shadow.semantic.levels.level2")},
             {QStringLiteral("borderRadius"), QStringLiteral("radius.semantic.alias.large")},
             {QStringLiteral("contentPadding"), QStringLiteral("20px 24px")},
             {QStringLiteral("footerMarginTop"), QStringLiteral("16px")},
             {QStringLiteral("footerPaddingInline"), QStringLiteral("0")},
             {QStringLiteral("footerPaddingTop"), QStringLiteral("0")},
             {QStringLiteral("footerPaddingBottom"), QStringLiteral("0")},
             {QStringLiteral("footerBorderTopWidth"), QStringLiteral("0")},
             {QStringLiteral("footerBorderTopStyle"), QStringLiteral("border.semantic.style.default")},
             {QStringLiteral("footerBorderTopColor"), QStringLiteral("color.semantic.type_border_color.default")},
             {QStringLiteral("titleColor"), QStringLiteral("color.semantic.type_fg.default")},
             {QStringLiteral("titleFontSize"), QStringLiteral("font_size.semantic.type.sectionTitle")},
             {QStringLiteral("titleFontWeight"), QStringLiteral("weight.semantic.type.semiBold")},
             {QStringLiteral("backgroundColor"), QStringLiteral("color.semantic.type_bg.default")},
             {QStringLiteral("borderColor"), QStringLiteral("color.semantic.type_border_color.default")},
             {QStringLiteral("icon"), QString()},
             {QStringLiteral("iconColor"), QStringLiteral("color.semantic.type_fg.default")}}},
        {QStringLiteral("ItemDefaults"), text},
        {QStringLiteral("Item"), QVariantList{text, text, third}},
    });
}

}  // namespace

// Returns a reference to a function-local static, so the map is built once, on the first call, and
// the reference stays usable until the program shuts down.
const QMap<QString, VariantConfig>& table() {
    static const QMap<QString, VariantConfig> variants{{QStringLiteral("default-modal"), variant0()}};
    return variants;
}

VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("default-modal"));
}

}  // namespace vexa::modal_variants
