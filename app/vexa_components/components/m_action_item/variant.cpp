/*
 * Reads an action item's text, icon and disabled state from untyped props, replacing blank text
 * and icon names with defaults.
 */
#include "vexa_components/components/m_action_item/variant.h"

#include "vexa_components/vexa/core/values.h"

namespace vexa {

QString parseActionItemText(const QVariantMap& props, const std::optional<QString>&) {
    const QString text = textOf(props.value(QStringLiteral("text"))).trimmed();
    return text.isEmpty() ? QStringLiteral("操作") : text;
}

QString parseActionItemIcon(const QVariantMap& props, const std::optional<QString>& variantId) {
    const QString icon = textOf(props.value(QStringLiteral("icon"))).trimmed();
    if (!icon.isEmpty()) return icon;
    // Only "text-action" goes without an icon by default. An unset variant id compares unequal and
    // so gets the arrow.
    return variantId == QLatin1String("text-action") ? QString() : QStringLiteral("arrowRight");
}

bool parseActionItemDisabled(const QVariantMap& props) {
    const QVariant v = props.value(QStringLiteral("disabled"));
    return (v.typeId() == QMetaType::Bool && v.toBool()) || textOf(v) == QLatin1String("true");
}

}  // namespace vexa
