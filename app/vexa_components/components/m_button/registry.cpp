/*
 * Registers the "MButton" factory, which turns a preview payload into a button widget. Item data
 * is parsed here, while the disabled and loading props are passed on unconverted. The style
 * variant first gets its item count filled in.
 */
#include "vexa_components/components/m_button/registry.h"

#include "vexa_components/components/m_button/m_button.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/values.h"

namespace vexa {

void registerMButton(ComponentRegistry& registry) {
    registry.registerComponent(
        QStringLiteral("MButton"), [](const PreviewPayload& payload) -> std::unique_ptr<QWidget> {
            MButtonInputs in;
            in.data = parseButtonData(payload.props.value(QStringLiteral("data")));
            in.disabled = payload.props.value(QStringLiteral("disabled"));
            in.loading = payload.props.value(QStringLiteral("loading"));
            const QVariant forced = payload.props.value(QStringLiteral("forcedState"));
            // An empty or non-text forcedState leaves the field unset, so the button follows its
            // real interaction state.
            if (isText(forced) && !forced.toString().isEmpty()) in.forcedState = forced.toString();
            in.themeMap = payload.theme;
            in.onPressed = payload.callbacks.press;
            const VariantConfig variant =
                normalizeMButtonVariantForPreview(payload.styleVariant, payload.selectedVariantId);
            return std::make_unique<MButton>(MButtonVariantConfig::fromVariantConfig(variant), std::move(in));
        });
}

}  // namespace vexa
