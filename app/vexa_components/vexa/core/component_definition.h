/*
 * Generates a separate config class for each component from one macro, so that the compiler
 * rejects a config of one component where another's is demanded. A plain VariantConfig becomes a
 * typed one only through fromVariantConfig, because the constructor that takes it is private and
 * explicit. The typed classes add no data members, so copying one back into a plain VariantConfig
 * loses nothing.
 */
#pragma once

#include "vexa_components/vexa/core/variant_config.h"

namespace vexa {

// Each component demands its own config type; the typed configs share the six parts of the
// plain config they are made from and add nothing.
#define VEXA_TYPED_VARIANT_CONFIG(Name)                                                     \
    class Name : public VariantConfig {                                                     \
    public:                                                                                 \
        Name() = default;                                                                   \
        static Name fromVariantConfig(const VariantConfig& config) { return Name(config); } \
                                                                                            \
    private:                                                                                \
        explicit Name(const VariantConfig& config) : VariantConfig(config) {}               \
    };

// A further component config needs its own line before the #undef. The lines take no semicolon,
// since the macro already ends the class with one.
VEXA_TYPED_VARIANT_CONFIG(MAccountInputVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MActionItemVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MButtonVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MCodeInputVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MDropdownFieldVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MDropdownVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MEmptyVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MFormVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MIconVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MInfoCardVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MModalVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MPolicyRowVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MSettingsItemVariantConfig)
VEXA_TYPED_VARIANT_CONFIG(MTabsVariantConfig)

#undef VEXA_TYPED_VARIANT_CONFIG

}  // namespace vexa
