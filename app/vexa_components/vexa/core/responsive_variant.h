#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <optional>

namespace vexa {

// The config as it applies at a width: the viewport width when known, else the constraint width.
// An infinite or NaN width, no breakpoints, no overrides or no active breakpoint give the config
// itself.
VariantConfig resolveResponsiveVariantConfig(const VariantConfig& config, std::optional<double> viewportWidth,
                                             double constraintWidth);

}  // namespace vexa
