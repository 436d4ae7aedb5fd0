/*
 * Generates the six button-set variants from tables in which each row is a setting and each column
 * a variant. For a column index, variantAt gathers layout, appearance and item defaults, then
 * itemsOf derives the finished items from those defaults through itemOf. table runs this for
 * columns 0 to 5 and stores the results by name, and getVexaVariant looks them up. The column
 * index is the only link between a name and its values, so the order inside the rows matters.
 */
#include "vexa_export/components/m_button/variants.h"

#include <QVariantList>

#include <array>

namespace vexa::button_variants {

namespace {

using M = QVariantMap;
// Number of variants and so of values in each row. A further variant needs a new value in every
// row too: a row with too few still compiles and ends in an invalid QVariant, while a row with too
// many does not compile.
constexpr int kCount = 6;
using Row = std::array<QVariant, kCount>;

QString s(const char* t) { return QString::fromUtf8(t); }
// Completes a spacing token name: sp("l") gives "spacing.semantic.alias.l".
QVariant sp(const char* alias) { return QStringLiteral("spacing.semantic.alias.") + s(alias); }

// Cuts one variant out of the rows by taking value c of each. With c = 1, the "gap" row of
// layoutOf yields "spacing.semantic.alias.m", its second value. c must lie in 0 to 5, as the array
// access is unchecked. The order of the rows has no effect because the map sorts by key, but of
// two rows with the same key the later one wins.
M column(const std::initializer_list<std::pair<const char*, Row>>& rows, int c) {
    M out;
    for (const auto& [key, row] : rows) out.insert(s(key), row[c]);
    return out;
}

// Column 0 stands apart here: it alone uses "weightedFill" and a minimum width of "200px", while
// the other five use "fixedSizeWrap".
M layoutOf(int c) {
    const QVariant none = sp("none");
    return column({{"direction", {s("row"), s("row"), s("row"), s("row"), s("row"), s("row")}},
                   {"distributionMode",
                    {s("weightedFill"), s("fixedSizeWrap"), s("fixedSizeWrap"), s("fixedSizeWrap"), s("fixedSizeWrap"),
                     s("fixedSizeWrap")}},
                   {"gap", {sp("l"), sp("m"), sp("none"), sp("m"), sp("none"), sp("m")}},
                   {"horizontalAlign", {s("center"), s("end"), s("end"), s("start"), s("start"), s("start")}},
                   {"verticalAlign", {s("center"), s("center"), s("center"), s("center"), s("center"), s("center")}},
                   {"horizontalPadding", {none, none, none, none, none, none}},
                   {"paddingTop", {none, none, none, none, none, none}},
                   {"paddingBottom", {none, none, none, none, none, none}},
                   {"maxWidth", {s("100%"), s("100%"), s("100%"), s("100%"), s("100%"), s("100%")}},
                   {"minWidth", {s("200px"), s("100%"), s("100%"), s("100%"), s("auto"), s("auto")}},
                   {"wrap", {s("nowrap"), s("nowrap"), s("nowrap"), s("nowrap"), s("nowrap"), s("nowrap")}}},
                  c);
}

// Both settings are the same for columns 1 to 5; only column 0 has the mode "preview".
M appearanceOf(int c) {
    const QVariant t = s("color.semantic.type_bg.bg-transparent");
    return M{{QStringLiteral("backgroundColor"), t}, {QStringLiteral("mode"), c == 0 ? s("preview") : s("runtime")}};
}

// Gives the settings that the items of variant c start from, with the plain values at the top
// level and one nested map for each of the states $hover, $active and $disabled. itemsOf changes
// some of them per item, so a value here is not always the one an item ends up with.
M itemDefaultsOf(int c) {
    // A null string inside a valid QVariant: the key still appears in the map, though the column
    // sets no text for it.
    const QVariant e = QString();
    const QVariant brandBg = s("color.semantic.type_bg.brand");
    const QVariant border = s("color.semantic.type_border_color.default");
    const QVariant inverse = s("color.semantic.type_fg.inverse");
    const QVariant fgDefault = s("color.semantic.type_fg.default");
    const QVariant body = s("font_size.semantic.type.bodyText ");
    const QVariant medium = s("radius.semantic.alias.medium");
    const QVariant hl = s("hover_lighten");
    const QVariant ad = s("active_darken");
    const QVariant dd = s("disabled_dim");
    M d = column(
        {{"backgroundColor",
          {s("color.semantic.type_bg.bg-default"), s("color.semantic.type_bg.default"), brandBg, brandBg,
           s("color.semantic.type_bg.warning"), brandBg}},
         {"borderColor", {border, border, brandBg, brandBg, brandBg, brandBg}},
         {"borderWidth",
          {s("border_width.semantic.alias.none"), s("border_width.semantic.alias.none"),
           s("border_width.semantic.alias.regular"), s("border_width.semantic.alias.none"),
           s("border_width.semantic.alias.none"), s("border_width.semantic.alias.none")}},
         {"borderRadius", {medium, 6, medium, medium, s("radius.semantic.alias.none"), medium}},
         {"horizontalPadding", {sp("none"), sp("s"), sp("l"), sp("xs"), sp("none"), sp("l")}},
         {"verticalPadding", {sp("s"), sp("xs"), sp("s"), sp("xs"), sp("none"), sp("s")}},
         {"textAlign", {s("center"), s("center"), s("center"), s("center"), s("center"), s("center")}},
         {"color", {fgDefault, fgDefault, inverse, inverse, inverse, inverse}},
         {"fontSize",
          {body, s("font_size.semantic.type.bodyText"), body, s("font_size.semantic.type.sectionTitle"), body,
           s("font_size.semantic.type.sectionTitle")}},
         {"iconSize", {e, e, e, e, e, e}},
         {"fontWeight",
          {s("weight.semantic.type.regular"), s("weight.semantic.type.regular"), s("weight.semantic.type.regular"),
           s("weight.semantic.type.regular"), s("weight.semantic.type.regular"), s("weight.semantic.type.regular")}},
         {"width", {e, e, s("auto"), s("100%"), e, s("auto")}},
         {"height", {e, s("32px"), e, s("42px"), e, e}},
         {"flexWeight", {s("1"), s("1"), s("1"), s("1"), s("1"), s("1")}},
         {"itemBoxWidth", {s("40px"), e, s("auto"), s("auto"), e, s("auto")}},
         {"itemBoxHeight", {e, e, s("auto"), s("auto"), e, s("auto")}},
         {"btnMinWidth", {e, s("58px"), s("80px"), s("80px"), e, s("80px")}},
         {"btnMaxWidth", {e, e, s("none"), s("none"), e, s("none")}},
         {"btnMinHeight", {e, s("32px"), s("32px"), s("32px"), e, s("32px")}},
         {"btnMaxHeight", {e, s("32px"), s("none"), s("none"), e, s("none")}},
         {"itemCount", {s("2"), s("2"), s("1"), s("1"), s("1"), s("1")}}},
        c);
    // State maps list just the three colours. Most entries are words such as "hover_lighten" in
    // place of a colour token; they are stored as they are, with no colour computed here.
    d.insert(QStringLiteral("$hover"), column({{"backgroundColor", {hl, hl, hl, hl, hl, hl}},
                                               {"borderColor", {ad, border, hl, hl, hl, hl}},
                                               {"color", {ad, ad, hl, hl, hl, hl}}},
                                              c));
    // Column 0 and column 5 name the brand background here, but itemsOf replaces it with
    // "active_darken" in each of their items.
    d.insert(QStringLiteral("$active"), column({{"backgroundColor", {brandBg, hl, ad, ad, ad, brandBg}},
                                                {"borderColor", {ad, border, ad, ad, ad, ad}},
                                                {"color", {ad, ad, hl, hl, hl, hl}}},
                                               c));
    // itemsOf leaves this state alone, so each item carries these values unchanged.
    d.insert(QStringLiteral("$disabled"), column({{"backgroundColor", {dd, dd, dd, dd, dd, dd}},
                                                  {"borderColor", {dd, border, dd, dd, dd, dd}},
                                                  {"color", {dd, dd, dd, dd, dd, dd}}},
                                                 c));
    return d;
}

// An item map: the variant's item defaults with the listed values changed.
M itemOf(const M& defaults, const M& changes, const QMap<QString, M>& stateChanges) {
    // Shares its data with defaults until the first insert, which detaches it, so the caller's map
    // stays as it was for the next item.
    M out = defaults;
    for (auto it = changes.begin(); it != changes.end(); ++it) out.insert(it.key(), it.value());
    for (auto it = stateChanges.begin(); it != stateChanges.end(); ++it) {
        // States are merged key by key and not replaced whole. For column 2, the change {"color",
        // inverse} under $hover overwrites "hover_lighten" for the colour, while the background
        // and border keep theirs. A state missing from the defaults starts as an empty map.
        M state = out.value(it.key()).toMap();
        for (auto jt = it.value().begin(); jt != it.value().end(); ++jt) state.insert(jt.key(), jt.value());
        // state is a copy taken out of the QVariant, so the merged map has to be written back.
        out.insert(it.key(), state);
    }
    return out;
}

// Builds the items of variant c, each a full copy of the defaults d with its own changes. Columns
// 0 and 1 give two items and the others one, which must agree with the "itemCount" row in
// itemDefaultsOf: 2, 2, 1, 1, 1, 1.
QList<QVariant> itemsOf(int c, const M& d) {
    const QVariant fgDefault = s("color.semantic.type_fg.default");
    const QVariant inverse = s("color.semantic.type_fg.inverse");
    const QVariant border = s("color.semantic.type_border_color.default");
    const QVariant regular = s("border_width.semantic.alias.regular");
    const QVariant ad = s("active_darken");
    const QString H = QStringLiteral("$hover"), A = QStringLiteral("$active");
    switch (c) {
        // The two buttons differ in colours: the first keeps the default background and gains a
        // visible border width, the second takes the brand background with inverse text. Both
        // replace the default width and height with "100%" and "40px".
        case 0:
            return {itemOf(d, {{"borderWidth", regular}, {"width", s("100%")}, {"height", s("40px")}},
                           {{H, {{"borderColor", border}, {"color", fgDefault}}},
                            {A, {{"backgroundColor", ad}, {"borderColor", border}, {"color", fgDefault}}}}),
                    itemOf(d,
                           {{"backgroundColor", s("color.semantic.type_bg.brand")},
                            {"borderColor", s("color.semantic.type_border_color.danger")},
                            {"color", inverse},
                            {"width", s("100%")},
                            {"height", s("40px")}},
                           {{H, {{"borderColor", s("hover_lighten")}, {"color", inverse}}},
                            {A, {{"backgroundColor", ad}, {"color", inverse}}}})};
        // Width and height come from the defaults here, so both buttons keep the height of "32px".
        // Only the first gets a border width.
        case 1:
            return {itemOf(d, {{"backgroundColor", s("color.semantic.type_bg.bg-default")}, {"borderWidth", regular}},
                           {{H, {{"color", fgDefault}}}, {A, {{"backgroundColor", ad}, {"color", fgDefault}}}}),
                    itemOf(d,
                           {{"backgroundColor", s("color.semantic.type_bg.brand")},
                            {"color", inverse},
                            {"fontSize", s("font_size.semantic.type.bodyText ")}},
                           {{H, {{"color", inverse}}}, {A, {{"backgroundColor", ad}, {"color", inverse}}}})};
        // Takes away the border width that column 2 has in the defaults; the text stays inverse in
        // $hover and $active.
        case 2:
            return {itemOf(d, {{"borderWidth", s("border_width.semantic.alias.none")}},
                           {{H, {{"color", inverse}}}, {A, {{"color", inverse}}}})};
        case 3:
            return {itemOf(d, {}, {{H, {{"color", inverse}}}, {A, {{"color", inverse}}}})};
        // Transparent background and brand text are repeated for $hover and $active, since the
        // state maps in the defaults would otherwise bring in their own background and text
        // colour. $disabled still uses "disabled_dim".
        case 4: {
            const QVariant t = s("color.semantic.type_bg.bg-transparent");
            const QVariant brand = s("color.semantic.type_fg.brand");
            return {itemOf(
                d, {{"backgroundColor", t}, {"color", brand}},
                {{H, {{"backgroundColor", t}, {"color", brand}}}, {A, {{"backgroundColor", t}, {"color", brand}}}})};
        }
        // Reached by column 5. Any index without a case of its own would also land here.
        default:
            return {itemOf(d, {}, {{H, {{"color", inverse}}}, {A, {{"backgroundColor", ad}, {"color", inverse}}}})};
    }
}

VariantConfig variantAt(int c) {
    // Computed once and used twice, as the "ItemDefaults" section and as the base of the items, so
    // the two cannot drift apart.
    const M defaults = itemDefaultsOf(c);
    return VariantConfig::fromJson(M{{QStringLiteral("layout"), layoutOf(c)},
                                     {QStringLiteral("appearance"), appearanceOf(c)},
                                     {QStringLiteral("ItemDefaults"), defaults},
                                     {QStringLiteral("Item"), QVariantList(itemsOf(c, defaults))}});
}

}  // namespace

const QMap<QString, VariantConfig>& table() {
    // The argument is the column in the rows above: "toolbar-buttonSet" is column 2 and takes the
    // third value of each row. Swapping two numbers swaps the complete look of two names.
    static const QMap<QString, VariantConfig> variants{
        {QStringLiteral("primary-buttonSet"), variantAt(0)},
        {QStringLiteral("danger-buttonSet"), variantAt(1)},
        {QStringLiteral("toolbar-buttonSet"), variantAt(2)},
        {QStringLiteral("toolbar-buttonSet-copy"), variantAt(3)},
        {QStringLiteral("toolbar-buttonSet-copy-copy"), variantAt(4)},
        {QStringLiteral("toolbar-buttonSet-copy-copy-2"), variantAt(5)},
    };
    return variants;
}

// The fallback has to be a key of the table, so renaming "primary-buttonSet" means changing both
// places.
VariantConfig getVexaVariant(const std::optional<QString>& name) {
    return variantOr(table(), name, QStringLiteral("primary-buttonSet"));
}

}  // namespace vexa::button_variants
