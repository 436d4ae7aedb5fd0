#pragma once

#include "vexa_components/vexa/core/theme_resolver.h"

#include <QMarginsF>
#include <QVariant>

#include <optional>

namespace vexa {

// Readers shared by the button set, its buttons and the action item.

// None for absent, blank, "auto", "none" and percent texts; else resolveDimension of the value.
std::optional<double> readDimension(const ThemeResolver& resolver, const QVariant& value);
// "full"/"100%" give 1; "N%" gives N/100 clamped to 0..1; anything else none.
std::optional<double> widthFactorOf(const QVariant& value);
// "full" gives the available width, "N%" that share of it; only for a finite available width.
std::optional<double> layoutPercentWidth(const QVariant& value, double available);
// Numbers bucketed to 300..800; no number gives 400.
int fontWeightBucket(std::optional<double> value);
// "a", "v h" or "t r b l" dimensions; any other form gives none.
std::optional<QMarginsF> edgeInsets(const ThemeResolver& resolver, const QVariant& value);

}  // namespace vexa
