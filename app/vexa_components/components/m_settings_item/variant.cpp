/*
 * Turns loosely typed property maps into the plain values a settings row shows. Each parser reads
 * its sources in a fixed order and ends in a constant, an empty text or a flag. Several also look
 * into the nested "trailingContent" map and the first item of the variant. No state is kept
 * between calls, so the parsers can run in any order.
 */
#include "vexa_components/components/m_settings_item/variant.h"

#include "vexa_components/vexa/core/values.h"

namespace vexa {
namespace {

QVariantMap trailingContent(const QVariantMap& props) {
    return asJsonMap(props.value(QStringLiteral("trailingContent")));
}

// The text directly under "value" wins over the one inside a nested "content" map. An empty text
// counts as absent, so the caller can go on to the variant.
std::optional<QString> trailingContentValue(const QVariantMap& props) {
    const QVariantMap content = trailingContent(props);
    const QString value = textOf(content.value(QStringLiteral("value")));
    if (!value.isEmpty()) return value;
    const QVariant inner = content.value(QStringLiteral("content"));
    if (isMap(inner)) {
        const QString innerValue = textOf(asJsonMap(inner).value(QStringLiteral("value")));
        if (!innerValue.isEmpty()) return innerValue;
    }
    return std::nullopt;
}

QString valueFallback(const QVariantMap& props, const VariantConfig* variant) {
    if (const auto v = trailingContentValue(props)) return *v;
    if (variant && !variant->item().isEmpty()) return textOf(variant->item().first().value(QStringLiteral("value")));
    return {};
}

// Only the exact text "false" switches off; a text such as "0" or "off" still counts as on.
bool offOnlyWhenFalse(const QVariant& v) { return textOf(v) != QLatin1String("false"); }

// The empty map lets callers look up a key without testing for a null variant or an empty item
// list.
QVariantMap firstItem(const VariantConfig* variant) {
    return variant && !variant->item().isEmpty() ? variant->item().first() : QVariantMap();
}

}  // namespace

QString parseSettingsItemLabel(const QVariantMap& props) {
    const QVariant v = props.value(QStringLiteral("label"));
    return isNone(v) ? QStringLiteral("设置项") : textOf(v);
}

QString parseSettingsItemValue(const QVariantMap& props, const VariantConfig* variant) {
    const QString value = textOf(props.value(QStringLiteral("value")));
    return value.isEmpty() ? valueFallback(props, variant) : value;
}

// "render" is read only when "renderText" is none. A "renderText" that is present but gives empty
// text goes straight to the value fallback.
QString parseSettingsItemRenderText(const QVariantMap& props, const VariantConfig* variant) {
    QVariant v = props.value(QStringLiteral("renderText"));
    if (isNone(v)) v = props.value(QStringLiteral("render"));
    const QString text = textOf(v);
    return text.isEmpty() ? valueFallback(props, variant) : text;
}

bool parseSettingsItemEnabled(const QVariantMap& props) {
    return offOnlyWhenFalse(props.value(QStringLiteral("enabled")));
}

bool parseSettingsItemShowDivider(const QVariantMap& props) {
    return offOnlyWhenFalse(props.value(QStringLiteral("showDivider")));
}

bool parseSettingsItemShowActionArrow(const QVariantMap& props) {
    return flagOf(props.value(QStringLiteral("showActionArrow")));
}

QString parseSettingsItemActionText(const QVariantMap& props) {
    return textOf(props.value(QStringLiteral("actionText")));
}

bool parseSettingsItemLoading(const QVariantMap& props) {
    return flagOf(props.value(QStringLiteral("loading"))) || flagOf(props.value(QStringLiteral("isLoading")));
}

// "checked" stands in only for a missing "switchValue". A "switchValue" that is present but off
// hides "checked", yet the flag in the trailing content can still turn the switch on.
bool parseSettingsItemSwitchValue(const QVariantMap& props) {
    QVariant v = props.value(QStringLiteral("switchValue"));
    if (isNone(v)) v = props.value(QStringLiteral("checked"));
    if (flagOf(v)) return true;
    return flagOf(trailingContent(props).value(QStringLiteral("switchValue")));
}

// Sources are listed by priority, and an unknown type is skipped instead of ending the search.
// With "icon" in the props and "switch" in the variant layout, and nothing between, the result is
// "switch".
QString parseSettingsItemTrailingType(const QVariantMap& props, const VariantConfig* variant) {
    QVariantList sources{props.value(QStringLiteral("trailingType")),
                         trailingContent(props).value(QStringLiteral("trailingType"))};
    if (variant && !variant->item().isEmpty()) sources.append(firstItem(variant).value(QStringLiteral("trailingType")));
    if (variant) sources.append(variant->layout().value(QStringLiteral("trailingType")));
    for (const QVariant& v : sources) {
        const QString t = textOf(v);
        if (t == QLatin1String("text") || t == QLatin1String("arrow") || t == QLatin1String("switch")) return t;
    }
    return QStringLiteral("arrow");
}

// Takes the first non-empty text without checking it against a list. Unlike the trailing type, the
// variant layout is not consulted.
QString parseSettingsItemArrowAsset(const QVariantMap& props, const VariantConfig* variant) {
    for (const QVariant& v :
         {props.value(QStringLiteral("arrowAsset")), trailingContent(props).value(QStringLiteral("arrowAsset")),
          firstItem(variant).value(QStringLiteral("arrowAsset"))}) {
        const QString t = textOf(v);
        if (!t.isEmpty()) return t;
    }
    return QStringLiteral("arrow");
}

}  // namespace vexa
