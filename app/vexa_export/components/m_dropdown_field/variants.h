#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vexa::dropdown_field_variants {

const QMap<QString, VariantConfig>& table();
// The variant of that name, else "default-dropdown-field".
VariantConfig getVexaVariant(const std::optional<QString>& name = std::nullopt);

}  // namespace vexa::dropdown_field_variants
