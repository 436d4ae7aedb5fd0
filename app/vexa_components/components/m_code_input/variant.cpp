/*
 * Turns loosely typed props into the code input's settings and maps font weight names to numbers.
 * Unknown weight text gives 0, for which the widget leaves its font weight alone.
 */
#include "vexa_components/components/m_code_input/variant.h"

#include "vexa_components/vexa/core/values.h"

#include <cmath>

namespace vexa {

MCodeInputProps parseCodeInputProps(const QVariantMap& p) {
    MCodeInputProps o;
    o.value = textOf(p.value(QStringLiteral("value")));
    const QVariant n = p.value(QStringLiteral("maxLength"));
    int length = 6;
    // Numbers are cut towards zero, so 4.9 gives 4, and other values go through integerOf. If
    // neither works the length stays 6. The clamp then lifts 0 to 1 and lowers 100 to 64.
    if (isNumber(n) && std::isfinite(n.toDouble())) length = static_cast<int>(std::trunc(n.toDouble()));
    else if (const auto parsed = integerOf(n)) length = *parsed;
    o.maxLength = clampSafe(length, 1, 64);
    o.borderless = flagOf(p.value(QStringLiteral("borderless")));
    o.disabled = flagOf(p.value(QStringLiteral("disabled")));
    o.autofocus = flagOf(p.value(QStringLiteral("autofocus")));
    const QVariant hints = p.value(QStringLiteral("autofillHints"));
    if (isList(hints))
        for (const QVariant& h : hints.toList()) o.autofillHints.append(textOf(h));
    return o;
}

int codeInputFontWeight(const QString& t) {
    if (t == QLatin1String("bold") || t == QLatin1String("700") || t == QLatin1String("w700")) return 700;
    if (t == QLatin1String("w600") || t == QLatin1String("600")) return 600;
    if (t == QLatin1String("w500") || t == QLatin1String("500")) return 500;
    return 0;
}

}  // namespace vexa
