/*
 * Turns a settings row's variant and theme into plain values, without touching any widget.
 * readSettingsItemLook takes settings from the layout, the appearance or the first item, resolves
 * them through the theme and uses fixed fallbacks where nothing resolves; weights and the divider
 * have their own rules in separate functions. The two width functions belong together, as the
 * reserve from one is an input of the other. No state is kept, so a changed variant or theme needs
 * a new read.
 */
#include "vexa_components/components/m_settings_item/m_settings_item.h"

#include "vexa_components/vexa/core/values.h"

#include <cmath>

// The row's look as its variant and theme give it, and the measures its layout uses.

namespace vexa {

namespace {

// A first value that is present but does not resolve falls through to the second as well, not just
// a missing one.
QColor colorOr(const ThemeResolver& r, const QVariant& first, const QVariant& second, QColor fallback) {
    if (const auto c = r.resolveColor(first)) return *c;
    if (const auto c = r.resolveColor(second)) return *c;
    return fallback;
}

// Same order as colorOr, but an empty result is kept, so code using the look can tell "not
// configured" from a real colour.
std::optional<QColor> colorOf(const ThemeResolver& r, const QVariant& first, const QVariant& second) {
    if (const auto c = r.resolveColor(first)) return c;
    return r.resolveColor(second);
}

double dimOr(const ThemeResolver& r, const QVariant& first, const QVariant& second, double fallback) {
    if (const auto d = r.resolveDimension(first)) return *d;
    if (const auto d = r.resolveDimension(second)) return *d;
    return fallback;
}

}  // namespace

MSettingsItemLook readSettingsItemLook(const VariantConfig& v, const ThemeResolver& r, bool propDivider) {
    MSettingsItemLook k;
    const QVariantMap& l = v.layout();
    const QVariantMap& a = v.appearance();
    // first() must not be called on an empty list, so a variant without items gets an empty map
    // and its item lookups fall through to the layout, appearance or fixed values.
    const QVariantMap item0 = v.item().isEmpty() ? QVariantMap() : v.item().first();
    auto L = [&](const char* key) { return l.value(QString::fromLatin1(key)); };
    auto A = [&](const char* key) { return a.value(QString::fromLatin1(key)); };
    auto I = [&](const char* key) { return item0.value(QString::fromLatin1(key)); };
    // Only the text "auto" leaves the height empty, meaning natural height; a height that does not
    // resolve gives 48 instead.
    if (textOf(L("height")) != QLatin1String("auto")) k.height = r.resolveDimension(L("height")).value_or(48.0);
    k.horizontalPadding = r.resolveDimension(L("horizontalPadding")).value_or(16.0);
    k.verticalPadding = r.resolveDimension(L("verticalPadding")).value_or(0.0);
    k.dividerLeft = r.resolveDimension(L("dividerLeftPadding")).value_or(0.0);
    k.dividerRight = r.resolveDimension(L("dividerRightPadding")).value_or(0.0);
    k.dividerBottom = r.resolveDimension(L("dividerBottomPadding")).value_or(0.0);
    k.gap = r.resolveDimension(L("gap")).value_or(8.0);
    k.verticalAlign = textOf(L("verticalAlign"));
    k.labelColor = r.resolveColor(A("labelColor")).value_or(QColor(0xFF303133u));
    k.labelFontSize = r.resolveDimension(A("labelFontSize")).value_or(14.0);
    k.labelWeight = settingsFontWeight(r, A("labelFontWeight"));
    k.dividerColor = r.resolveColor(A("dividerColor")).value_or(QColor(0xFFE4E7EDu));
    k.borderWidth = r.resolveDimension(A("borderWidth")).value_or(0.0);
    k.borderColor = r.resolveColor(A("borderColor")).value_or(QColor(0xFFC0C4CCu));
    k.dividerShown = settingsDividerShown(a, propDivider);
    k.disabledOpacity = numberOf(A("disabledOpacity")).value_or(0.5);
    k.textFontSize = dimOr(r, I("textFontSize"), L("trailingTextFontSize"), 14);
    // The source is picked before the conversion because settingsFontWeight always returns a
    // number: an item weight that is set but not understood gives 400 and does not fall back to
    // the layout's weight.
    k.textWeight =
        settingsFontWeight(r, isNone(I("textFontWeight")) ? L("trailingTextFontWeight") : I("textFontWeight"));
    k.textColor = colorOr(r, I("textColor"), A("trailingTextColor"), QColor(0xFF8C8C8Cu));
    k.arrowSize = dimOr(r, I("arrowSize"), L("arrowSize"), 14);
    k.arrowColor = colorOr(r, I("arrowColor"), A("arrowColor"), QColor(0xFF1677FFu));
    k.trailingGap = r.resolveDimension(I("gap")).value_or(8.0);
    k.switchTrack = colorOf(r, I("switchTrackColor"), A("switchTrackColor"));
    k.switchActive = colorOr(r, I("switchActiveColor"), A("switchActiveColor"), QColor(0xFF1677FFu));
    k.switchBorder = colorOf(r, I("switchBorderColor"), A("switchBorderColor"));
    k.switchInactiveThumb = colorOf(r, I("switchInactiveThumbColor"), A("switchInactiveThumbColor"));
    k.switchActiveTrack = colorOf(r, I("switchActiveTrackColor"), A("switchActiveTrackColor"));
    return k;
}

// The order decides: a spinner hides the other content, so loading wins over a switch, and text
// wins over an arrow. The 96 for text is also the threshold at which MSettingsItem::labelLines()
// allows two lines.
double settingsTrailingReserve(bool loading, const QString& trailingType, bool hasText, bool showsArrow,
                               double arrowSize) {
    if (loading) return 14;
    if (trailingType == QLatin1String("switch")) return 48;
    if (hasText) return 96;
    if (showsArrow) return arrowSize;
    return 0;
}

double settingsLabelWidth(double available, double gap, double reserve, bool hasTrailing, double measured) {
    if (!std::isfinite(available)) return 48;
    available = std::max(0.0, available);
    // The outer min lets the row's width beat the floor of 48. With 300 available, gap 8 and
    // reserve 96, the limit is 196, so a label measuring 100 gets 132 and one measuring 200 is
    // held to 196. With only 40 available the limit is 40.
    const double upper = std::min(std::max(available - (hasTrailing ? gap + reserve : 0.0), 48.0), available);
    return std::min(std::max(measured + 32, 48.0), upper);
}

int settingsFontWeight(const ThemeResolver& resolver, const QVariant& value) {
    // A theme value comes first, then a plain number, then a number written as text; names are
    // compared only when none of these gives a weight.
    const auto resolved = resolver.resolveDimension(value);
    std::optional<int> w;
    if (resolved) w = int(std::trunc(*resolved));
    else if (isNumber(value)) w = int(std::trunc(value.toDouble()));
    else if (const auto n = integerOf(value); n && isText(value)) w = *n;
    // Each bucket rounds up to its upper bound after the fraction is dropped: 450 gives 500, 400.9
    // gives 400, and anything above 700 gives 800.
    if (w) {
        if (*w <= 300) return 300;
        if (*w <= 400) return 400;
        if (*w <= 500) return 500;
        if (*w <= 600) return 600;
        if (*w <= 700) return 700;
        return 800;
    }
    const QString t = textOf(value);
    if (t == QLatin1String("weight.semantic.type.medium") || t == QLatin1String("medium")) return 500;
    if (t == QLatin1String("weight.semantic.type.semibold") || t == QLatin1String("semibold")) return 600;
    if (t == QLatin1String("weight.semantic.type.bold") || t == QLatin1String("bold")) return 700;
    return 400;
}

bool settingsDividerShown(const QVariantMap& appearance, bool prop) {
    const QVariant v = appearance.value(QStringLiteral("showDivider"));
    // The type is checked because toBool() on a missing value gives false, which would hide the
    // divider instead of leaving the choice to prop.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (textOf(v) == QLatin1String("false")) return false;
    return prop;
}

}  // namespace vexa
