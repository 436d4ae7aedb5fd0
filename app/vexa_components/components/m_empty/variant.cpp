/*
 * Reads the empty-state props out of a loosely typed map. A missing description or image gets a
 * default text, while a missing center flag stays unset so that the caller can tell it from false.
 */
#include "vexa_components/components/m_empty/variant.h"

#include "vexa_components/vexa/core/values.h"

namespace vexa {

QString parseEmptyDescription(const QVariantMap& props) {
    const QVariant v = props.value(QStringLiteral("description"));
    return isNone(v) ? QStringLiteral("暂无数据") : textOf(v);
}

QString parseEmptySecondaryDescription(const QVariantMap& props) {
    return textOf(props.value(QStringLiteral("secondaryDescription")));
}

QString parseEmptyImage(const QVariantMap& props) {
    const QVariant v = props.value(QStringLiteral("image"));
    return isNone(v) ? QStringLiteral("default") : textOf(v);
}

std::optional<bool> parseEmptyCenter(const QVariantMap& props) {
    const QVariant v = props.value(QStringLiteral("center"));
    if (isNone(v)) return std::nullopt;
    // The text "true" counts as well as what flagOf accepts.
    return flagOf(v) || textOf(v) == QLatin1String("true");
}

}  // namespace vexa
