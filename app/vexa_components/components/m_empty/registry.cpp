/*
 * Registers the factory that builds the empty-state widget from a preview payload. Props pass
 * through the parse helpers first, so the description and image defaults are settled before the
 * constructor runs; the theme goes in as it came.
 */
#include "vexa_components/components/m_empty/registry.h"

#include "vexa_components/components/m_empty/m_empty.h"
#include "vexa_components/components/m_empty/variant.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMEmpty(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MEmpty"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        return std::make_unique<MEmpty>(MEmptyVariantConfig::fromVariantConfig(p.styleVariant),
                                        parseEmptyDescription(p.props), parseEmptySecondaryDescription(p.props),
                                        parseEmptyImage(p.props), parseEmptyCenter(p.props), p.theme);
    });
}

}  // namespace vexa
