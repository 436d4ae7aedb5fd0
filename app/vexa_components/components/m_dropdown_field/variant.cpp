/*
 * Turns loosely typed settings into the dropdown field's style and configuration.
 * MDropdownFieldStyle::from takes sizes and placement from the variant's layout, colors and the
 * disabled opacity from its appearance, and resolves them through the theme; what does not resolve
 * gets a default or stays unset. parseDropdownFieldProps works independently of the style and
 * reads content and flags from plain props.
 */
#include "vexa_components/components/m_dropdown_field/variant.h"

#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <cmath>

namespace vexa {

std::optional<int> dropdownFieldHintChildWeight(const QVariant& v) {
    std::optional<int> n;
    if (isNumber(v) && std::isfinite(v.toDouble())) n = static_cast<int>(std::trunc(v.toDouble()));
    else n = integerOf(v);
    // The range is tested before rounding, so 99 and 901 both give none.
    if (!n || *n < 100 || *n > 900) return std::nullopt;
    // Integer division drops to the hundred below: 650 / 100 is 6, which gives 600.
    return *n / 100 * 100;
}

MDropdownFieldStyle MDropdownFieldStyle::from(const VariantConfig& variant, const QVariantMap& theme) {
    const ThemeResolver r(theme);
    MDropdownFieldStyle s;
    auto lay = [&](const char* k) { return variant.layout().value(QString::fromLatin1(k)); };
    auto app = [&](const char* k) { return variant.appearance().value(QString::fromLatin1(k)); };
    auto dim = [&](const char* k, double d) { return r.resolveDimension(lay(k)).value_or(d); };
    auto col = [&](const char* k, QColor d) { return r.resolveColor(app(k)).value_or(d); };
    s.width = r.resolveDimension(lay("width"));
    s.height = dim("height", 40);
    s.iconSize = dim("iconSize", 16);
    // Once menuBorderRadius is set, borderRadius is out of the running: a menuBorderRadius that
    // does not resolve gives 6, not the value of borderRadius.
    const QVariant radius = isNone(lay("menuBorderRadius")) ? lay("borderRadius") : lay("menuBorderRadius");
    s.radius = r.resolveDimension(radius).value_or(6);
    s.hintPadding = edgeInsets(r, lay("hintPadding")).value_or(s.hintPadding);
    s.titleGap = dim("titleGap", 8);
    s.titleFontSize = dim("titleFontSize", 14);
    s.iconGap = dim("iconGap", 4);
    s.placeholderFontSize = dim("placeholderFontSize", 14);
    const QString align = textOf(lay("fieldContentAlign"));
    s.contentAlign = align == QLatin1String("end")      ? Qt::AlignRight
                     : align == QLatin1String("center") ? Qt::AlignHCenter
                                                        : Qt::AlignLeft;
    s.hintGap = dim("hintGap", 6);
    // A missing flex or one below 1 leaves hintChildFlex at 0; fractions are cut, so 2.7 gives 2.
    if (const auto flex = numberOf(lay("hintChildFlex")); flex && *flex >= 1) s.hintChildFlex = int(std::trunc(*flex));
    s.textLineHeight = dim("textLineHeight", 1.5);
    s.hintChildTextFontWeight = dropdownFieldHintChildWeight(lay("hintChildTextFontWeight"));
    const QString menuWidth = textOf(lay("menuWidth")).trimmed();
    // Empty text and "auto" leave menuWidth unset, as does a value the theme cannot resolve.
    if (!menuWidth.isEmpty() && menuWidth != QLatin1String("auto")) s.menuWidth = r.resolveDimension(lay("menuWidth"));
    s.menuGrowsLeft = textOf(lay("menuDirection")).trimmed() == QLatin1String("left");
    s.menuOffsetX = dim("menuOffsetX", 0);
    // The sign matters to bridgeHeight: an offset of -4 with an elevation of 8 gives 4 + 8 = 12,
    // while 4 gives 0.
    s.menuOffsetY = dim("menuOffsetY", 4);
    s.menuElevation = dim("menuElevation", 8);
    s.menuShadowSpreadRadius = dim("menuShadowSpreadRadius", 0);
    s.backgroundColor = col("backgroundColor", s.backgroundColor);
    s.borderColor = col("borderColor", s.borderColor);
    s.placeholderColor = col("placeholderColor", s.placeholderColor);
    // placeholderColor has to be resolved before this line, because the icon, hint and hint child
    // colors fall back to its resolved value rather than to the built-in grey.
    s.iconColor = col("iconColor", s.placeholderColor);
    s.titleTextColor = col("titleTextColor", s.titleTextColor);
    s.selectedValueColor = col("selectedValueColor", s.selectedValueColor);
    s.hintTextColor = col("hintTextColor", s.placeholderColor);
    s.hintChildTextColor = col("hintChildTextColor", s.placeholderColor);
    s.disabledOpacity = r.resolveDimension(app("disabledOpacity")).value_or(0.5);
    s.menuShadowColor = col("menuShadowColor", s.menuShadowColor);
    return s;
}

MDropdownFieldConfig parseDropdownFieldProps(const QVariantMap& props) {
    MDropdownFieldConfig c;
    c.options = std::make_shared<const QList<MDropdownOption>>(parseDropdownOptions(props));
    c.disabled = parseDropdownDisabled(props);
    c.value = textOf(props.value(QStringLiteral("value")));
    c.title = textOf(props.value(QStringLiteral("title")));
    const QVariant hint = props.value(QStringLiteral("hintText"));
    const QVariant placeholder = props.value(QStringLiteral("placeholder"));
    // hintText wins over placeholder; when neither is given, the default text of the configuration
    // stays.
    if (!isNone(hint)) c.hintText = textOf(hint);
    else if (!isNone(placeholder)) c.hintText = textOf(placeholder);
    c.hintChildText = textOf(props.value(QStringLiteral("hintChildText")));
    c.iconAsset = textOf(props.value(QStringLiteral("iconAsset")));
    const QVariant network = props.value(QStringLiteral("hasNetwork"));
    // A missing hasNetwork counts as true, so the network has to be switched off explicitly.
    c.hasNetwork = isNone(network) || flagOf(network);
    return c;
}

}  // namespace vexa
