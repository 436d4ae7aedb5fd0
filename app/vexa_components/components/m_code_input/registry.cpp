/*
 * Registers the "MCodeInput" factory, which builds the widget from a preview payload. Without a
 * controller in the payload's extras, the widget creates and owns one.
 */
#include "vexa_components/components/m_code_input/registry.h"

#include "vexa_components/components/m_code_input/m_code_input.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/text_editing_controller.h"

namespace vexa {

void registerMCodeInput(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MCodeInput"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        MCodeInputLive live;
        live.controller = p.extra<TextEditingController*>(QStringLiteral("controller"));
        // Wrapped only when set, so that a missing callback leaves onChanged empty and the
        // widget's own check skips it.
        if (auto change = p.callbacks.change) live.onChanged = [change](const QString& t) { change(t); };
        live.onCompleted = p.callbacks.completion;
        return std::make_unique<MCodeInput>(MCodeInputVariantConfig::fromVariantConfig(p.styleVariant),
                                            parseCodeInputProps(p.props), p.theme, std::move(live));
    });
}

}  // namespace vexa
