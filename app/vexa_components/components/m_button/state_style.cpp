/*
 * Turns a button's style map and interaction flags into the style for one state. activeStateKey
 * picks the key; resolveStateStyle then collapses the "states" maps inside properties, lays the
 * override map stored under that key on top, and pairs rule names in three colour properties with
 * their base values. Rules stay in the result as maps and are not turned into colours here.
 */
#include "vexa_components/components/m_button/state_style.h"

#include "vexa_components/vexa/core/values.h"

#include <QRegularExpression>

namespace vexa {

// A recognised forced state beats the live flags; other text falls through to them. Disabled comes
// before pressed, and pressed before hovered, so a button held down under the cursor gets
// "$active".
std::optional<QString> activeStateKey(const ButtonInteraction& s) {
    if (s.forcedState == QLatin1String("disabled")) return QStringLiteral("$disabled");
    if (s.forcedState == QLatin1String("active")) return QStringLiteral("$active");
    if (s.forcedState == QLatin1String("hover")) return QStringLiteral("$hover");
    if (s.disabled || s.loading) return QStringLiteral("$disabled");
    if (s.pressed) return QStringLiteral("$active");
    if (s.hovered) return QStringLiteral("$hover");
    return std::nullopt;
}

namespace {

QVariant baseOf(const QVariantMap& m) {
    return m.contains(QStringLiteral("baseValue")) && !isNone(m.value(QStringLiteral("baseValue")))
               ? m.value(QStringLiteral("baseValue"))
               : m.value(QStringLiteral("value"));
}

// Collapses properties that carry a "states" map. For example {"value": "#fff", "states":
// {"hover": {"value": "#eee"}}} becomes "#eee" for "$hover" and "#fff" when there is no key. Maps
// without states are left as they are.
QVariantMap resolveInlineStates(const QVariantMap& style, const std::optional<QString>& key) {
    QVariantMap out = style;
    for (auto it = style.begin(); it != style.end(); ++it) {
        if (!isMap(it.value())) continue;
        const QVariantMap value = asJsonMap(it.value());
        if (!key) {
            if (value.contains(QStringLiteral("states"))) out.insert(it.key(), baseOf(value));
            continue;
        }
        const QVariantMap states = asJsonMap(value.value(QStringLiteral("states")));
        if (states.isEmpty()) continue;
        // State keys start with "$" but the entries inside "states" do not, so "$hover" looks up
        // "hover".
        const QString name = key->mid(1);
        const QVariantMap e = asJsonMap(states.value(name));
        const QVariant b = baseOf(value);
        const QString rule = textOf(e.value(QStringLiteral("rule")));
        // A rule needs a base to work on, so it wins over a plain value only when a base exists.
        if (!rule.isEmpty() && !isNone(b))
            out.insert(it.key(), QVariantMap{{QStringLiteral("baseValue"), b}, {QStringLiteral("rule"), rule}});
        else if (!textOf(e.value(QStringLiteral("value"))).isEmpty())
            out.insert(it.key(), e.value(QStringLiteral("value")));
        else out.insert(it.key(), b);
    }
    return out;
}

QVariant ruleBaseValue(const QVariant& x) {
    if (isMap(x)) {
        const QVariantMap m = asJsonMap(x);
        if (!m.isEmpty()) {
            if (m.contains(QStringLiteral("value"))) return m.value(QStringLiteral("value"));
            if (m.contains(QStringLiteral("baseValue"))) return m.value(QStringLiteral("baseValue"));
        }
    }
    return x;
}

}  // namespace

// Decides by elimination: "50%", "12px", "#fff", dotted text and names the theme resolves to a
// colour are not rules; what remains is.
bool isRuleName(const QString& text, const ThemeResolver& resolver) {
    if (text.isEmpty() || text.contains(QLatin1Char('.')) || text.startsWith(QLatin1Char('#'))) return false;
    static const QRegularExpression numeric(QStringLiteral("^-?\\d+(\\.\\d+)?(%|px)?$"));
    if (numeric.match(text.trimmed()).hasMatch()) return false;
    return !resolver.resolveColor(text).has_value();
}

QVariantMap resolveStateStyle(const QVariantMap& style, const std::optional<QString>& key,
                              const ThemeResolver& resolver) {
    QVariantMap result = resolveInlineStates(style, key);
    if (key && isMap(style.value(*key))) {
        const QVariantMap overrides = asJsonMap(style.value(*key));
        for (auto it = overrides.begin(); it != overrides.end(); ++it) result.insert(it.key(), it.value());
    }
    for (const char* k : {"backgroundColor", "borderColor", "color"}) {
        const QString name = QString::fromLatin1(k);
        // A colour that only the override supplies has no base in the style, so it is left
        // untouched.
        if (!style.contains(name) || isNone(style.value(name)) || !result.contains(name)) continue;
        // The base comes from the unresolved style, not from the state's result. With "#1677ff" as
        // background and "darken" as its hover override, the result is {"baseValue": "#1677ff",
        // "rule": "darken"}, provided the theme has no colour named "darken".
        const QVariant base = ruleBaseValue(style.value(name));
        const QVariant value = result.value(name);
        if (isMap(value)) {
            QVariantMap m = asJsonMap(value);
            if (m.contains(QStringLiteral("rule"))) {
                m.insert(QStringLiteral("baseValue"), base);
                result.insert(name, m);
                continue;
            }
            const QVariant inner = m.value(QStringLiteral("value"));
            if (isText(inner) && isRuleName(inner.toString(), resolver)) {
                m.insert(QStringLiteral("baseValue"), base);
                m.insert(QStringLiteral("rule"), inner.toString());
                result.insert(name, m);
            }
            continue;
        }
        if (isText(value) && isRuleName(value.toString(), resolver))
            result.insert(name, QVariantMap{{QStringLiteral("baseValue"), base}, {QStringLiteral("rule"), value}});
    }
    return result;
}

}  // namespace vexa
