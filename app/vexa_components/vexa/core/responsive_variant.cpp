/*
 * Applies the overrides of the breakpoints that a width reaches to a variant config. The active
 * breakpoint ids are collected first, then layout, appearance, item defaults and items are each
 * merged over their base values. The merged parts go into a copy and the given config stays
 * unchanged; it is returned as it is when there is nothing to apply.
 */
#include "vexa_components/vexa/core/responsive_variant.h"

#include "vexa_components/vexa/core/values.h"

#include <QStringList>

#include <cmath>

namespace vexa {

namespace {

QVariantMap nonEmptyValues(const QVariantMap& map) {
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A blank override is dropped, so it cannot erase a base value.
        if (isNone(it.value()) || textOf(it.value()).isEmpty()) continue;
        out.insert(it.key(), it.value());
    }
    return out;
}

void writeOver(QVariantMap& target, const QVariantMap& values) {
    for (auto it = values.begin(); it != values.end(); ++it) target.insert(it.key(), it.value());
}

QVariantMap mergeLayer(const QVariantMap& base, const QVariant& overrideLayer, const QStringList& activeIds) {
    QVariantMap out = base;
    const QVariantMap layer = asJsonMap(overrideLayer);
    // Ids are applied in breakpoint order, so where two active ones set the same key the later one
    // wins.
    for (const QString& id : activeIds) writeOver(out, nonEmptyValues(asJsonMap(layer.value(id))));
    return out;
}

QList<QVariantMap> mergeItems(const QList<QVariantMap>& base, const QVariant& overrideList,
                              const QStringList& activeIds) {
    if (!isList(overrideList)) return base;
    QList<QVariantMap> out = base;
    const QVariantList overrides = overrideList.toList();
    for (int i = 0; i < overrides.size(); ++i) {
        const QVariantMap entry = asJsonMap(overrides.at(i));
        // Overrides match items by position. An empty entry leaves its item alone, while an entry
        // past the end grows the list: one base item and an entry at index 2 give three items.
        if (entry.isEmpty()) continue;
        while (out.size() <= i) out.append(QVariantMap());
        for (const QString& id : activeIds) writeOver(out[i], nonEmptyValues(asJsonMap(entry.value(id))));
    }
    return out;
}

}  // namespace

VariantConfig resolveResponsiveVariantConfig(const VariantConfig& config, std::optional<double> viewportWidth,
                                             double constraintWidth) {
    const double width = viewportWidth ? *viewportWidth : constraintWidth;
    // An unbounded constraint without a viewport width cannot be compared with breakpoints.
    if (!std::isfinite(width)) return config;
    if (config.breakpoints().isEmpty() || config.responsiveOverrides().isEmpty()) return config;

    QStringList active;
    for (const QVariantMap& bp : config.breakpoints()) {
        const QString id = textOf(bp.value(QStringLiteral("id")));
        if (id.isEmpty()) continue;
        const std::optional<double> minWidth = numberOf(bp.value(QStringLiteral("minWidth")));
        if (!minWidth) continue;
        // Breakpoints add up instead of excluding each other: at width 800, minimum widths of 0,
        // 600 and 1024 make the first two active. They keep the order of the config and are not
        // sorted, so that order decides which override wins.
        if (width >= *minWidth) active.append(id);
    }
    if (active.isEmpty()) return config;

    const QVariantMap& ov = config.responsiveOverrides();
    // Keys are case-sensitive: the two item parts are looked up with a capital first letter,
    // unlike the other two.
    return config.copyWith(mergeLayer(config.layout(), ov.value(QStringLiteral("layout")), active),
                           mergeLayer(config.appearance(), ov.value(QStringLiteral("appearance")), active),
                           mergeLayer(config.itemDefaults(), ov.value(QStringLiteral("ItemDefaults")), active),
                           mergeItems(config.item(), ov.value(QStringLiteral("Item")), active));
}

}  // namespace vexa
