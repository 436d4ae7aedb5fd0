#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vexa::info_card_variants {

const QMap<QString, VariantConfig>& table();
// The variant of that name, else "default-info-card".
VariantConfig getVexaVariant(const std::optional<QString>& name = std::nullopt);

}  // namespace vexa::info_card_variants
