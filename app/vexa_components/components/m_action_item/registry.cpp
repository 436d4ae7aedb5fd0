/*
 * Registers the builder that makes an MActionItem from a preview payload, passing the selected
 * variant id along with the props because the default icon depends on it, while the disabled state
 * is read from the props alone.
 */
#include "vexa_components/components/m_action_item/registry.h"

#include "vexa_components/components/m_action_item/m_action_item.h"
#include "vexa_components/components/m_action_item/variant.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMActionItem(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MActionItem"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        return std::make_unique<MActionItem>(MActionItemVariantConfig::fromVariantConfig(p.styleVariant),
                                             parseActionItemText(p.props, p.selectedVariantId),
                                             parseActionItemIcon(p.props, p.selectedVariantId),
                                             parseActionItemDisabled(p.props), p.theme);
    });
}

}  // namespace vexa
