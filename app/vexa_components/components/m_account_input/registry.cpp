/*
 * Connects the account input to the component registry, with a builder that joins the variant
 * config, parsed props and theme of a payload to the live objects, such as the controller and the
 * change callback, that it carries apart from the props.
 */
#include "vexa_components/components/m_account_input/registry.h"

#include "vexa_components/components/m_account_input/m_account_input.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/text_editing_controller.h"

namespace vexa {

MAccountInputLive accountInputLiveOf(const PreviewPayload& payload) {
    MAccountInputLive live;
    live.controller = payload.extra<TextEditingController*>(QStringLiteral("controller"));
    live.prefixWidget = payload.extra<QWidget*>(QStringLiteral("prefixWidget"));
    live.suffixWidget = payload.extra<QWidget*>(QStringLiteral("suffixWidget"));
    // Tested first so that an absent key leaves the optional unset, which stays distinct from a
    // supplied set of formatters.
    if (payload.extras.contains(QStringLiteral("inputFormatters")))
        live.inputFormatters = payload.extra<InputFormatters>(QStringLiteral("inputFormatters"));
    live.validator = payload.extra<FieldValidator>(QStringLiteral("validator"));
    live.autovalidateMode = payload.extra<AutovalidateMode>(QStringLiteral("autovalidateMode"));
    if (payload.callbacks.change) {
        // Copied into the lambda because the payload is only borrowed here, while the widget may
        // report changes long after this call.
        auto change = payload.callbacks.change;
        live.onChanged = [change](const QString& text) { change(text); };
    }
    return live;
}

void registerMAccountInput(ComponentRegistry& registry) {
    registry.registerComponent(
        QStringLiteral("MAccountInput"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
            return std::make_unique<MAccountInput>(MAccountInputVariantConfig::fromVariantConfig(p.styleVariant),
                                                   parseAccountInputProps(p.props), p.theme, accountInputLiveOf(p));
        });
}

}  // namespace vexa
