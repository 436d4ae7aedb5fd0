/*
 * Turns loosely typed component data into dropdown options and a resolved menu style.
 * parseDropdownOptions reads the given items and falls back to numbered placeholders, while
 * MDropdownStyle::from resolves sizes and colours against the theme and caps the menu height. The
 * small readers ahead of them turn unusable input into a fallback or an empty optional. Both main
 * functions look for itemCount in the item defaults first and in the layout second.
 */
#include "vexa_components/components/m_dropdown/variant.h"

#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <cmath>

namespace vexa {

namespace {

// None marks the key as absent, which lets the key search in parseDropdownOptions go on to its
// next candidate.
std::optional<QString> textIfPresent(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    if (isNone(v)) return std::nullopt;
    return textOf(v);
}

// Case and outer spaces don't matter. Text other than the three states is dropped, so
// resolvedDisabled can compare exactly.
std::optional<QString> parseItemState(const QVariant& v) {
    const QString s = textOf(v).trimmed().toLower();
    if (s == QLatin1String("selected") || s == QLatin1String("unselected") || s == QLatin1String("disabled")) return s;
    return std::nullopt;
}

// A fraction is cut, so 2.9 gives 2. Zero, negative, non-finite and unreadable input gives 1,
// since the placeholder list must not be empty.
int parsePositiveItemCount(const QVariant& v) {
    int n = 0;
    if (isNumber(v)) n = std::isfinite(v.toDouble()) ? static_cast<int>(std::trunc(v.toDouble())) : 0;
    else n = integerOf(v).value_or(0);
    return n > 0 ? n : 1;
}

// Reads numbers like parsePositiveItemCount but gives none in place of 1, because the style limits
// the menu height by row count just when a usable count was given.
std::optional<int> positiveInt(const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    std::optional<int> n;
    if (isNumber(v)) {
        if (std::isfinite(v.toDouble())) n = static_cast<int>(std::trunc(v.toDouble()));
    } else {
        n = integerOf(v);
    }
    if (!n || *n < 1) return std::nullopt;
    return n;
}

}  // namespace

QString dropdownOptionNumberLabel(int i) {
    static const char* numerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
    if (i >= 1 && i <= 9) return QString::fromUtf8(numerals[i - 1]);
    return QString::number(i);
}

// Text such as "yes" gives none, not false, which leaves the default to the caller.
std::optional<bool> dropdownParseBool(const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    const QString s = textOf(v).trimmed().toLower();
    if (s == QLatin1String("true")) return true;
    if (s == QLatin1String("false")) return false;
    return std::nullopt;
}

// The padding to two hex digits matters: red 12, green 0 and blue 255 give "#0c00ff", where
// unpadded digits would give "#c0ff".
QString toFill(const QColor& c) {
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'));
}

// The items win as soon as one entry is usable. An empty list, or one whose entries are all
// skipped, falls through to the placeholders.
QList<MDropdownOption> parseDropdownOptions(const QVariantMap& props, const VariantConfig* variant) {
    QList<MDropdownOption> out;
    const QVariant items = props.value(QStringLiteral("items"));
    if (isList(items)) {
        for (const QVariant& e : items.toList()) {
            MDropdownOption o;
            if (isText(e)) {
                o.label = o.value = e.toString();
            } else {
                const QVariantMap m = asJsonMap(e);
                auto first = [&](std::initializer_list<const char*> keys) -> std::optional<QString> {
                    for (const char* k : keys)
                        if (auto t = textIfPresent(m, k)) return t;
                    return std::nullopt;
                };
                // Value and label stand in for each other: {"value": "x"} gets the label x, and
                // {"text": "y"} gets y as both.
                o.value = first({"value", "label", "text"}).value_or(QString());
                o.label = first({"label", "text"}).value_or(o.value);
                o.icon = textIfPresent(m, "icon");
                o.secondaryLabel = textIfPresent(m, "secondaryLabel");
                o.selectedTrailingIcon = textIfPresent(m, "selectedTrailingIcon");
                o.unselectedTrailingIcon = textIfPresent(m, "unselectedTrailingIcon");
                o.itemState = parseItemState(m.value(QStringLiteral("itemState")));
                o.showRadio = dropdownParseBool(m.value(QStringLiteral("showRadio"))).value_or(false);
            }
            // An entry with an icon but no text stays; one with neither label, value nor icon is
            // skipped.
            if (o.label.isEmpty() && o.value.isEmpty() && !o.icon) continue;
            out.append(o);
        }
        if (!out.isEmpty()) return out;
    }
    int count = 1;
    QVariantMap layout;
    if (variant) {
        layout = variant->layout();
        const QVariant fromDefaults = variant->itemDefaults().value(QStringLiteral("itemCount"));
        count = parsePositiveItemCount(isNone(fromDefaults) ? layout.value(QStringLiteral("itemCount")) : fromDefaults);
    }
    // An empty optional also compares unequal to false, so an absent or unreadable showLeadingIcon
    // still gives icons, and just an explicit false turns them off.
    const bool leading = layout.contains(QStringLiteral("iconSize")) &&
                         dropdownParseBool(layout.value(QStringLiteral("showLeadingIcon"))) != false;
    const bool trailing = layout.contains(QStringLiteral("trailingIconSize"));
    // A count of 2 gives the values option1 and option2 with the labels 选项一 and 选项二; from ten on
    // the label ends in digits.
    for (int i = 1; i <= count; ++i) {
        MDropdownOption o;
        o.label = QString::fromUtf8("选项") + dropdownOptionNumberLabel(i);
        o.value = QStringLiteral("option%1").arg(i);
        if (leading) o.icon = QStringLiteral("setting");
        if (trailing) {
            o.selectedTrailingIcon = QStringLiteral("ok");
            o.unselectedTrailingIcon = QStringLiteral("right");
        }
        out.append(o);
    }
    return out;
}

bool parseDropdownDisabled(const QVariantMap& props) { return flagOf(props.value(QStringLiteral("disabled"))); }

MDropdownStyle MDropdownStyle::from(const VariantConfig& variant, const QVariantMap& theme) {
    const ThemeResolver r(theme);
    // s starts with the struct's defaults, and a key that is missing or does not resolve keeps its
    // default. The numbers passed to dim repeat those defaults, so change both together.
    MDropdownStyle s;
    auto lay = [&](const char* k) { return variant.layout().value(QString::fromLatin1(k)); };
    auto dim = [&](const char* k, double d) { return r.resolveDimension(lay(k)).value_or(d); };
    auto col = [&](const char* k, QColor d) {
        return r.resolveColor(variant.appearance().value(QString::fromLatin1(k))).value_or(d);
    };
    s.fontSize = dim("fontSize", 14);
    const QString width = textOf(lay("menuWidth")).trimmed();
    // Empty text or "auto" leaves the width unset, and MDropdownField then gives the menu its own
    // width.
    if (!width.isEmpty() && width != QLatin1String("auto")) s.menuWidth = r.resolveDimension(lay("menuWidth"));
    s.menuPadding = edgeInsets(r, lay("menuPadding")).value_or(s.menuPadding);
    s.menuScrollPadding = edgeInsets(r, lay("menuScrollPadding")).value_or(s.menuScrollPadding);
    s.menuBorderRadius = dim("menuBorderRadius", 6);
    s.menuElevation = dim("menuElevation", 8);
    s.menuBorderWidth = dim("menuBorderWidth", 1);
    s.menuShadowSpreadRadius = dim("menuShadowSpreadRadius", 0);
    const QString align = textOf(lay("itemTextAlign"));
    s.itemTextAlign = align == QLatin1String("center") ? Qt::AlignHCenter
                      : align == QLatin1String("end")  ? Qt::AlignRight
                                                       : Qt::AlignLeft;
    s.itemHeightAuto = textOf(lay("itemHeight")) == QLatin1String("auto");
    // With "auto" a row height of 48 is assumed, which also feeds the height limit below.
    s.itemHeight = s.itemHeightAuto ? 48 : dim("itemHeight", 40);
    s.itemPadding = edgeInsets(r, lay("itemPadding")).value_or(s.itemPadding);
    s.iconSize = dim("iconSize", 20);
    s.iconGap = dim("iconGap", 8);
    s.showLeadingIcon = dropdownParseBool(lay("showLeadingIcon")).value_or(true);
    s.trailingIconSize = dim("trailingIconSize", 20);
    s.trailingIconGap = dim("trailingIconGap", 8);
    s.secondaryLabelGap = dim("secondaryLabelGap", 4);
    s.secondaryLabelFontSize = dim("secondaryLabelFontSize", 12);
    s.radioGap = dim("radioGap", 8);
    s.radioScale = dim("radioScale", 1);
    s.menuBackgroundColor = col("menuBackgroundColor", s.menuBackgroundColor);
    s.menuBorderColor = col("menuBorderColor", s.menuBorderColor);
    s.menuShadowColor = col("menuShadowColor", s.menuShadowColor);
    s.itemTextColor = col("itemTextColor", s.itemTextColor);
    s.selectedItemTextColor = col("selectedItemTextColor", s.selectedItemTextColor);
    s.selectedItemBackgroundColor = col("selectedItemBackgroundColor", s.selectedItemBackgroundColor);
    s.itemHoverBackgroundColor = col("itemHoverBackgroundColor", s.itemHoverBackgroundColor);
    s.iconColor = col("iconColor", s.iconColor);
    s.trailingIconColor = col("trailingIconColor", s.trailingIconColor);
    s.trailingIconSelectedColor = col("trailingIconSelectedColor", s.trailingIconSelectedColor);
    s.trailingIconDisabledColor = col("trailingIconDisabledColor", s.trailingIconDisabledColor);
    s.secondaryLabelColor = col("secondaryLabelColor", s.secondaryLabelColor);
    s.radioColor = col("radioColor", s.radioColor);
    s.radioDisabledColor = col("radioDisabledColor", s.radioDisabledColor);

    const double maxHeight = dim("menuMaxHeight", 240);
    const QVariant fromDefaults = variant.itemDefaults().value(QStringLiteral("itemCount"));
    const std::optional<int> count = positiveInt(isNone(fromDefaults) ? lay("itemCount") : fromDefaults);
    s.menuMaxHeight = maxHeight;
    if (count) {
        // Needs the row height and paddings set above. Three rows of 40 with the default padding
        // of 8 above and below need 136, so the menu stops there; ten rows need 416 and are held
        // to 240.
        const double content = s.itemHeight * *count + s.menuPadding.top() + s.menuPadding.bottom() +
                               s.menuScrollPadding.top() + s.menuScrollPadding.bottom();
        s.menuMaxHeight = std::min(content, maxHeight);
    }
    return s;
}

}  // namespace vexa
