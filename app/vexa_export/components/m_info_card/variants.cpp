/*
 * Keeps two ready-made info card styles and hands them out by name. make() writes either style as
 * nested maps of layout and appearance values and turns them into a VariantConfig. table() builds
 * both on its first call and keeps them for the rest of the run, and getVexaVariant() picks from
 * that map, returning its result by value.
 */
#include "vexa_export/components/m_info_card/variants.h"

#include <QVariantList>

namespace vexa::info_card_variants {

namespace {

// Reads the text as Latin-1, one byte per character, so the keys and values given to it have to
// stay plain ASCII; a two-byte UTF-8 letter would come out as two wrong characters.
QString s(const char* t) { return QString::fromLatin1(t); }

VariantConfig make(bool multi) {
    // Both branches of a conditional need a common type, so iconSize wraps its text and its int in
    // QVariant before choosing: make(true) stores the string "16", make(false) the number 16.
    QVariantMap layout{{s("padding"), multi ? s("14 12") : s("8px")},
                       {s("iconSize"), multi ? QVariant(s("16")) : QVariant(16)},
                       {s("rowMainAxisAlignment"), s("spaceBetween")},
                       {s("rowCrossAxisAlignment"), s("center")},
                       {s("showActionIcon"), multi},
                       {s("showBadge"), multi},
                       {s("badgeActionGap"), s("spacing.semantic.alias.s")},
                       {s("titleContentGap"), multi ? s("spacing.semantic.alias.xs") : s("spacing.semantic.alias.s")},
                       {s("labelValueGap"), s("spacing.semantic.alias.xl")},
                       {s("gap"), multi ? s("spacing.semantic.alias.xs") : s("spacing.semantic.alias.s")}};
    QVariantMap appearance{
        {s("cardColor"), s("color.semantic.type_bg.secondary")},
        {s("borderRadius"), s("radius.semantic.alias.medium")},
        {s("borderWidth"), multi ? s("border_width.semantic.alias.none") : s("border_width.semantic.alias.regular")},
        {s("nameColor"), s("color.semantic.type_fg.default")},
        {s("labelColor"), s("color.semantic.type_fg.default")},
        {s("valueColor"), multi ? s("color.semantic.type_fg.auxiliary") : s("color.semantic.type_fg.secondary")},
        {s("onlineColor"), s("color.semantic.type_fg.brand")},
        {s("borderColor"), s("color.semantic.type_border_color.transparent")},
        {s("actionColor"), multi ? s("color.semantic.type_fg.auxiliary") : s("color.semantic.type_fg.secondary")},
        {s("nameFontSize"), multi ? 14 : 12},
        {s("valueFontSize"), multi ? 14 : 12}};
    // The two badge colours exist only in the multi style; make(false) sets showBadge to false and
    // leaves these keys out of the map.
    if (multi) {
        appearance.insert(s("badgeBorderColor"), s("color.semantic.type_border_color.brand"));
        appearance.insert(s("badgeTextColor"), s("color.semantic.type_fg.brand"));
    }
    return VariantConfig::fromJson(QVariantMap{{s("layout"), layout},
                                               {s("appearance"), appearance},
                                               {s("ItemDefaults"), QVariantMap{}},
                                               {s("Item"), QVariantList{}}});
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    static const QMap<QString, VariantConfig> variants{{s("default-info-card"), make(false)},
                                                       {s("multi-info-card"), make(true)}};
    return variants;
}

VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, s("default-info-card"));
}

}  // namespace vexa::info_card_variants
