/*
 * Turns paths into a nested theme map, and literal values, into colours, lengths and shadows.
 * lookup walks the map, resolve unwraps the entry found there, and resolveValue follows a
 * reference back into resolve or recognises a colour text. resolveColor, resolveDimension and
 * resolveShadow build on these and give none when the result does not fit their type. A colour can
 * also be derived from a base colour by a named rule. The recursive methods share one depth
 * counter, so a theme whose entries refer to each other in a circle still ends.
 */
#include "vexa_components/vexa/core/theme_resolver.h"

#include "vexa_components/vexa/core/values.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace vexa {

// Counts one nested call for as long as it lives; the destructor takes the count back on every way
// out, early returns included. It cannot be copied, since a copy would count down without having
// counted up.
class ThemeResolver::DepthGuard {
public:
    explicit DepthGuard(const ThemeResolver& r) : r_(r) { ++r_.depth_; }
    ~DepthGuard() { --r_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // The constructor has already counted the current call, so kMaxDepth nested calls pass and the
    // next one is refused.
    bool exceeded() const { return r_.depth_ > kMaxDepth; }

private:
    const ThemeResolver& r_;
};

namespace {

// Built-in settings for rules the theme does not define; an empty map means the rule is unknown
// here too.
QVariantMap defaultRuleTemplate(const QString& rule) {
    auto make = [](const char* op, double amount) {
        return QVariantMap{{QStringLiteral("operation"), QString::fromLatin1(op)},
                           {QStringLiteral("amount"), amount},
                           {QStringLiteral("enabled"), true}};
    };
    if (rule == QLatin1String("hover_lighten")) return make("lighten", 0.1);
    if (rule == QLatin1String("active_darken")) return make("darken", 0.1);
    if (rule == QLatin1String("disabled_dim")) return make("alpha", 0.4);
    return {};
}

// Accepts a number or a numeric text and clamps it to 0..1, so "1.5" gives 1. Unreadable input
// gives 0, which leaves a colour unchanged when mixing but makes it fully transparent for "alpha".
double amountOf(const QVariant& value) {
    if (isNumber(value)) return clampSafe(value.toDouble(), 0.0, 1.0);
    if (isNone(value)) return 0;
    bool ok = false;
    const double d = textOf(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return 0;
    return clampSafe(d, 0.0, 1.0);
}

int channel8(double v) { return static_cast<int>(clampSafe(std::round(v), 0.0, 255.0)); }

QColor desaturate(const QColor& c, double t) {
    // The weights add up to 1, so a grey keeps its level, while pure red becomes 76 (0.299 * 255,
    // rounded). The alpha is carried over so that mixing changes only the colour.
    const int grey = channel8((c.redF() * 0.299 + c.greenF() * 0.587 + c.blueF() * 0.114) * 255);
    const int alpha = channel8(c.alphaF() * 255);
    return ThemeResolver::mix(c, QColor(grey, grey, grey, alpha), t);
}

QColor withAlpha(QColor c, double alpha) {
    // Replaces the alpha rather than scaling it: a colour at 0.5 given 0.4 ends at 0.4.
    c.setAlphaF(static_cast<float>(clampSafe(alpha, 0.0, 1.0)));
    return c;
}

}  // namespace

ThemeResolver::ThemeResolver(QVariantMap theme) : theme_(std::move(theme)) {}

// Takes one map level per dot-separated segment, so a key that itself contains a dot cannot be
// reached. A missing key or a step into something other than a map gives an invalid value.
QVariant ThemeResolver::lookup(const QString& path) const {
    QVariant current = theme_;
    for (const QString& segment : path.split(QLatin1Char('.'))) {
        if (!isMap(current)) return {};
        current = asJsonMap(current).value(segment);
    }
    return current;
}

QVariant ThemeResolver::resolve(const QString& path) const {
    DepthGuard guard(*this);
    if (guard.exceeded()) return {};
    QVariant value = lookup(path);
    if (isMap(value)) {
        const QVariantMap entry = asJsonMap(value);
        // An entry may wrap its content: "value" wins over "compositeValue", and a map with
        // neither is returned as it stands.
        const QVariant literal = entry.value(QStringLiteral("value"));
        if (!isNone(literal)) {
            value = literal;
        } else if (entry.contains(QStringLiteral("compositeValue"))) {
            return resolveComposite(asJsonMap(entry.value(QStringLiteral("compositeValue"))));
        }
    }
    return resolveValue(value);
}

QVariant ThemeResolver::resolveValue(const QVariant& value) const {
    if (!isText(value)) return value;
    // The whole text must be a single reference; one embedded in a longer text stays plain text.
    static const QRegularExpression reference(QStringLiteral("^\\$\\{([^}]+)\\}$"));
    const QString text = value.toString();
    const QRegularExpressionMatch m = reference.match(text);
    if (m.hasMatch()) return resolve(m.captured(1));
    // Colour texts leave here as QColor, which is why resolveColor checks for that type first.
    if (const auto color = parseHexColor(text)) return QVariant::fromValue(*color);
    return text;
}

QVariantMap ThemeResolver::resolveComposite(const QVariantMap& composite) const {
    QVariantMap out;
    // Goes one level deep: texts are resolved, while a map nested in a member passes through
    // unchanged.
    for (auto it = composite.begin(); it != composite.end(); ++it) out.insert(it.key(), resolveValue(it.value()));
    return out;
}

std::optional<QColor> ThemeResolver::parseHexColor(const QString& input) {
    const QString text = input.trimmed();
    if (text == QLatin1String("transparent")) return QColor(0, 0, 0, 0);
    if (!text.startsWith(QLatin1Char('#'))) return std::nullopt;
    QString digits = text.mid(1);
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    // Checked by hand because toUInt in base 16 would also take a sign or a "0x" prefix.
    for (const QChar ch : digits) {
        if (!ch.isDigit() && !(ch.toLower() >= QLatin1Char('a') && ch.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    }
    // QColor::fromRgba expects the alpha first, but the text has it last: "11223380" is reordered
    // to "80112233", and six digits get an opaque "FF" in front.
    if (digits.size() == 6) digits.prepend(QStringLiteral("FF"));
    else digits = digits.right(2) + digits.left(6);
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgba(argb);
}

std::optional<double> ThemeResolver::parseDimensionString(const QString& input) {
    // Takes a plain decimal with an optional "px", such as "12" or "-4.5px"; ".5", "1e3", "12 px"
    // and other units give none.
    static const QRegularExpression pattern(QStringLiteral("^-?\\d+(\\.\\d+)?(px)?$"));
    QString text = input.trimmed();
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    if (text.endsWith(QLatin1String("px"))) text.chop(2);
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

std::optional<QColor> ThemeResolver::resolveColor(const QVariant& value) const {
    DepthGuard guard(*this);
    if (guard.exceeded()) return std::nullopt;
    if (isMap(value)) {
        const QVariantMap map = asJsonMap(value);
        const QVariant ruleValue = map.value(QStringLiteral("rule"));
        // Resolved before the rule is checked because the base also serves as the last resort. The
        // order is rule with base, then "value", then a composite colour, then the bare base.
        const std::optional<QColor> base = resolveColor(map.value(QStringLiteral("baseValue")));
        if (!isNone(ruleValue) && base) return deriveColor(*base, textOf(ruleValue));
        const QVariant literal = map.value(QStringLiteral("value"));
        if (!isNone(literal)) return resolveColor(literal);
        if (const auto c = compositeColor(map)) return c;
        return base;
    }
    QVariant resolved;
    // A dot marks a text as a theme path: "color.primary" is looked up, while "#112233" goes to
    // resolveValue.
    if (isText(value) && value.toString().contains(QLatin1Char('.'))) resolved = resolve(value.toString());
    else resolved = resolveValue(value);
    if (resolved.typeId() == QMetaType::QColor) return resolved.value<QColor>();
    if (isText(resolved)) return parseHexColor(resolved.toString());
    if (isMap(resolved)) return compositeColor(asJsonMap(resolved));
    return std::nullopt;
}

std::optional<QColor> ThemeResolver::compositeColor(const QVariantMap& map) const {
    DepthGuard guard(*this);
    if (guard.exceeded()) return std::nullopt;
    const QVariant composite = map.value(QStringLiteral("compositeValue"));
    if (isMap(composite)) return compositeColor(asJsonMap(composite));
    // Offsets or a blur mark the map as a shadow, whose colour must not pass for a plain colour.
    if (map.contains(QStringLiteral("color")) && !map.contains(QStringLiteral("x")) &&
        !map.contains(QStringLiteral("y")) && !map.contains(QStringLiteral("blur"))) {
        const std::optional<QColor> color = resolveColor(map.value(QStringLiteral("color")));
        if (!color) return std::nullopt;
        const QVariant opacity = map.value(QStringLiteral("opacity"));
        // A numeric opacity replaces the colour's own alpha; an opacity given as text is ignored.
        if (isNumber(opacity)) return withAlpha(*color, opacity.toDouble());
        return color;
    }
    return std::nullopt;
}

std::optional<QVariantMap> ThemeResolver::ruleTemplate(const QString& rule) const {
    const QVariantMap templates =
        asJsonMap(asJsonMap(theme_.value(QStringLiteral("derivation"))).value(QStringLiteral("rule_templates")));
    const QVariant entry = templates.value(rule);
    // The theme's entry replaces the built-in one whole, with no merging: an entry that gives only
    // "operation" ends up with an amount of 0.
    if (isMap(entry)) return asJsonMap(entry);
    const QVariantMap fallback = defaultRuleTemplate(rule);
    if (fallback.isEmpty()) return std::nullopt;
    return fallback;
}

QColor ThemeResolver::deriveColor(const QColor& color, const QString& rule) const {
    const std::optional<QVariantMap> tmpl = ruleTemplate(rule);
    // An unknown rule is logged and gives the base colour back, so the caller still has something
    // to paint.
    if (!tmpl) {
        qDebug().noquote() << QStringLiteral("[ThemeResolver.deriveColor] 未知派生规则: ") + rule +
                                  QStringLiteral("，返回原色");
        return color;
    }
    const QVariant enabled = tmpl->value(QStringLiteral("enabled"));
    // Only a boolean false switches a rule off; a missing "enabled" or the text "false" leaves it
    // on.
    if (enabled.typeId() == QMetaType::Bool && !enabled.toBool()) return color;
    return applyDerivation(color, *tmpl);
}

QColor ThemeResolver::applyDerivation(const QColor& color, const QVariantMap& tmpl) const {
    const double amount = amountOf(tmpl.value(QStringLiteral("amount")));
    const QString op = textOf(tmpl.value(QStringLiteral("operation")));
    // White and black are opaque here and the alpha is mixed as well, so a translucent colour also
    // gains opacity: lightening by 0.1 takes an alpha of 0.5 to about 0.55.
    if (op == QLatin1String("lighten")) return mix(color, QColor(255, 255, 255, 255), amount);
    if (op == QLatin1String("darken")) return mix(color, QColor(0, 0, 0, 255), amount);
    if (op == QLatin1String("alpha")) return withAlpha(color, amount);
    if (op == QLatin1String("desaturate")) return desaturate(color, amount);
    // An unknown operation changes nothing.
    return color;
}

// Blends each channel in a straight line, alpha included: t = 0 gives `a`, t = 1 gives `b`, and
// black with white at 0.1 gives 26 per colour channel (25.5, rounded).
QColor ThemeResolver::mix(const QColor& a, const QColor& b, double t) {
    t = clampSafe(t, 0.0, 1.0);
    auto ch = [t](double x, double y) { return channel8(x * 255 * (1 - t) + y * 255 * t); };
    return QColor(ch(a.redF(), b.redF()), ch(a.greenF(), b.greenF()), ch(a.blueF(), b.blueF()),
                  ch(a.alphaF(), b.alphaF()));
}

std::optional<double> ThemeResolver::resolveDimension(const QVariant& value) const {
    DepthGuard guard(*this);
    if (guard.exceeded()) return std::nullopt;
    if (isText(value)) {
        // Literals come first because "1.5px" contains a dot and would otherwise be looked up as a
        // path.
        if (const auto d = parseDimensionString(value.toString())) return d;
    }
    QVariant resolved;
    if (isText(value) && value.toString().contains(QLatin1Char('.'))) resolved = resolve(value.toString());
    else resolved = resolveValue(value);
    if (isNumber(resolved)) return resolved.toDouble();
    if (isText(resolved)) return parseDimensionString(resolved.toString());
    return std::nullopt;
}

std::optional<Shadow> ThemeResolver::resolveShadow(const QString& path) const {
    // An entry with a "compositeValue" arrives here as a map whose text members are already
    // resolved.
    const QVariant value = resolve(path);
    if (!isMap(value)) return std::nullopt;
    const QVariantMap map = asJsonMap(value);
    std::optional<QColor> color = resolveColor(map.value(QStringLiteral("color")));
    // A shadow needs a colour; offsets, blur and spread that are missing or unreadable count as 0.
    if (!color) return std::nullopt;
    const QVariant opacity = map.value(QStringLiteral("opacity"));
    if (isNumber(opacity)) *color = withAlpha(*color, opacity.toDouble());
    auto dim = [&](const char* key) { return resolveDimension(map.value(QString::fromLatin1(key))).value_or(0.0); };
    return Shadow{*color, QPointF(dim("x"), dim("y")), dim("blur"), dim("spread")};
}

// Reads one fixed level of the theme; the colour comes back with the shadow's opacity already
// applied.
std::optional<QColor> ThemeResolver::resolveShadowColor() const {
    const auto shadow = resolveShadow(QStringLiteral("shadow.semantic.levels.level2"));
    if (!shadow) return std::nullopt;
    return shadow->color;
}

}  // namespace vexa
