/*
 * Turns the untyped props of an account input into MAccountInputProps and derives the country
 * label and font weight. Each field starts from the default in the struct, and the small readers
 * at the top replace it only when the prop holds something. The functions share no state, so they
 * can be called in any order.
 */
#include "vexa_components/components/m_account_input/variant.h"

#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/values.h"

#include <cmath>

namespace vexa {

namespace {

QString textOr(const QVariantMap& props, const char* key, const QString& fallback) {
    const QVariant v = props.value(QString::fromLatin1(key));
    return isNone(v) ? fallback : textOf(v);
}

// Truncates numbers toward zero, so 3.9 gives 3 and -3.9 gives -3. Infinity and NaN count as no
// value, and whatever is neither none nor a number is left to integerOf.
std::optional<int> intOf(const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    if (isNumber(v)) {
        const double d = v.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<int>(std::trunc(d));
    }
    return integerOf(v);
}

QStringList textList(const QVariant& v) {
    QStringList out;
    if (!isList(v)) return out;
    for (const QVariant& e : v.toList()) out.append(textOf(e));
    return out;
}

}  // namespace

MAccountInputProps parseAccountInputProps(const QVariantMap& p) {
    MAccountInputProps o;
    o.value = textOr(p, "value", o.value);
    o.hintText = textOr(p, "hintText", o.hintText);
    o.accountType = textOr(p, "accountType", o.accountType);
    o.prefixIcon = textOr(p, "prefixIcon", o.prefixIcon);
    o.prefixText = textOr(p, "prefixText", o.prefixText);
    o.rightText = textOr(p, "rightText", o.rightText);
    o.rightIcon = textOr(p, "rightIcon", o.rightIcon);
    o.errorText = textOr(p, "errorText", o.errorText);
    o.keyboardType = textOr(p, "keyboardType", o.keyboardType);
    auto flag = [&](const char* k) { return flagOf(p.value(QString::fromLatin1(k))); };
    o.isPhone = flag("isPhone");
    o.isCodeLogin = flag("isCodeLogin");
    o.hasError = flag("hasError");
    o.borderless = flag("borderless");
    o.disabled = flag("disabled");
    o.obscureText = flag("obscureText");
    o.digitsOnly = flag("digitsOnly");
    // Unlike the other flags this one defaults to true, so a missing key has to be told apart from
    // a false one.
    o.showPrefixIcon = !p.contains(QStringLiteral("showPrefixIcon")) || flag("showPrefixIcon");
    const QString suffix = textOr(p, "suffixType", o.suffixType);
    o.suffixType =
        (suffix == QLatin1String("icon") || suffix == QLatin1String("none")) ? suffix : QStringLiteral("text");
    const std::optional<int> lines = intOf(p.value(QStringLiteral("errorMaxLines")));
    // Zero, negative and unreadable counts become 1. maxLength below has no such floor and keeps
    // whatever intOf returns.
    o.errorMaxLines = lines && *lines > 0 ? *lines : 1;
    o.maxLength = intOf(p.value(QStringLiteral("maxLength")));
    const QVariantMap selected = asJsonMap(p.value(QStringLiteral("selectedCountryCode")));
    if (!selected.isEmpty()) o.selectedCountryCode = selected;
    const QVariant codes = p.value(QStringLiteral("countryCodes"));
    if (isList(codes)) {
        for (const QVariant& e : codes.toList()) {
            const QVariantMap m = asJsonMap(e);
            // Entries that yield an empty map are dropped, so positions in countryCodes may differ
            // from those in the props.
            if (!m.isEmpty()) o.countryCodes.append(m);
        }
    }
    o.autofillHints = textList(p.value(QStringLiteral("autofillHints")));
    o.errorSemanticIdentifier = parseSemanticIdentifier(p.value(QStringLiteral("errorSemanticIdentifier")));
    return o;
}

QString accountInputCountryLabel(const QVariantMap& selected, const QList<QVariantMap>& countries) {
    auto codeOf = [](const QVariantMap& m) {
        const QVariant code = m.value(QStringLiteral("code"));
        return textOf(isNone(code) ? m.value(QStringLiteral("phoneCode")) : code);
    };
    const QString chosen = codeOf(selected);
    if (!chosen.isEmpty()) return chosen;
    if (countries.isEmpty()) return QStringLiteral("+86");
    // Only the first country is tried. When it has no code, later ones aren't searched and "+86"
    // is used.
    const QString first = codeOf(countries.first());
    return first.isEmpty() ? QStringLiteral("+86") : first;
}

// Halves round away from zero: 450 gives 4.5, rounds to 5, becomes index 4 and returns 500. The
// clamp holds the ends, so 0 returns 100 and 1000 returns 900.
int accountInputFontWeight(double w) {
    const double q = w / 100.0;
    const int rounded = static_cast<int>(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5));
    return (clampSafe(rounded - 1, 0, 8) + 1) * 100;
}

}  // namespace vexa
