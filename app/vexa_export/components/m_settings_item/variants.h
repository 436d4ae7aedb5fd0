#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vexa::settings_item_variants {

const QMap<QString, VariantConfig>& table();
// The variant of that name; any other name gives "default-settings-item".
VariantConfig getVexaVariant(const std::optional<QString>& name = std::nullopt);

}  // namespace vexa::settings_item_variants
