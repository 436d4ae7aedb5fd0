/*
 * Declares the lookup for policy row styles, where calling getVexaVariant() without an argument
 * asks for no particular name.
 */
#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vexa::policy_row_variants {

const QMap<QString, VariantConfig>& table();
// "default-policy-row" for any name.
VariantConfig getVexaVariant(const std::optional<QString>& name = std::nullopt);

}  // namespace vexa::policy_row_variants
