/*
 * Registers "MIcon" with a factory that builds the widget from a payload: the style variant
 * becomes the icon's variant, the props its options, and the theme is passed along for resolving
 * them.
 */
#include "vexa_components/components/m_icon/registry.h"

#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/components/m_icon/variant.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMIcon(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MIcon"), [](const PreviewPayload& payload) -> std::unique_ptr<QWidget> {
        return std::make_unique<MIcon>(MIconVariantConfig::fromVariantConfig(payload.styleVariant),
                                       parseIconOptions(payload.props), payload.theme);
    });
}

}  // namespace vexa
