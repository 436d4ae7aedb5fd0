/*
 * Declares the account input's variant table and the lookup by name that reads from it.
 */
#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vexa::account_input_variants {

// One shared table; the reference stays valid between calls.
const QMap<QString, VariantConfig>& table();
// "default-account-input" whatever the name.
VariantConfig getVexaVariant(const std::optional<QString>& name = std::nullopt);

}  // namespace vexa::account_input_variants
