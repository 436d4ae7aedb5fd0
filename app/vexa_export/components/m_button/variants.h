#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vexa::button_variants {

// The named button-set variants, built on first use.
const QMap<QString, VariantConfig>& table();
// The variant of that name; any other name gives "primary-buttonSet".
VariantConfig getVexaVariant(const std::optional<QString>& name = std::nullopt);

}  // namespace vexa::button_variants
