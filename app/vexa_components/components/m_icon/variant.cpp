/*
 * Reads icon options from a props map, keeping the struct's default icon when none is given. Width
 * and height are not read here, so icons built from props take their size from the variant's
 * layout or the fallbacks in MIcon.
 */
#include "vexa_components/components/m_icon/variant.h"

#include "vexa_components/vexa/core/values.h"

namespace vexa {

MIconOptions parseIconOptions(const QVariantMap& props) {
    MIconOptions o;
    const QVariant icon = props.value(QStringLiteral("icon"));
    if (!isNone(icon)) o.icon = textOf(icon);
    o.title = textOf(props.value(QStringLiteral("title")));
    o.rotate = numberOf(props.value(QStringLiteral("rotate"))).value_or(0.0);
    o.spin = flagOf(props.value(QStringLiteral("spin")));
    o.disabled = flagOf(props.value(QStringLiteral("disabled")));
    o.loading = flagOf(props.value(QStringLiteral("loading")));
    o.fillUnset = flagOf(props.value(QStringLiteral("fillUnset")));
    const QVariant fill = props.value(QStringLiteral("fill"));
    if (!isNone(fill)) o.fill = textOf(fill);
    return o;
}

}  // namespace vexa
