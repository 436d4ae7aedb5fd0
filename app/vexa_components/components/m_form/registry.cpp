/*
 * Registers "MForm" with a factory that parses a payload's props, style variant and theme into a
 * form model and builds the widget from it.
 */
#include "vexa_components/components/m_form/registry.h"

#include "vexa_components/components/m_form/m_form.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMForm(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MForm"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        return std::make_unique<MForm>(parseFormModel(p.props, p.styleVariant, p.theme));
    });
}

}  // namespace vexa
