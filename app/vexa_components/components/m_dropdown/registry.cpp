/*
 * Registers a factory that builds an interactive MDropdown from a preview payload: it reads the
 * variant, parses the options from the props and hands over the callbacks, the value and the
 * theme.
 */
#include "vexa_components/components/m_dropdown/registry.h"

#include "vexa_components/components/m_dropdown/m_dropdown.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/values.h"

namespace vexa {

void registerMDropdown(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MDropdown"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        const auto variant = MDropdownVariantConfig::fromVariantConfig(p.styleVariant);
        MDropdownCallbacks callbacks;
        // onChanged stays empty when the payload has no change callback, because MDropdown treats
        // a missing onChanged as the case where it holds a preview selection itself.
        if (auto change = p.callbacks.change) callbacks.onChanged = [change](const QString& v) { change(v); };
        callbacks.onItemSelected = p.extra<DropdownItemSelected>(QStringLiteral("onItemSelected"));
        callbacks.menuItemBuilder = p.extra<DropdownItemBuilder>(QStringLiteral("menuItemBuilder"));
        auto options = std::make_shared<const QList<MDropdownOption>>(parseDropdownOptions(p.props, &variant));
        return std::make_unique<MDropdown>(variant, std::move(options), textOf(p.props.value(QStringLiteral("value"))),
                                           std::move(callbacks), p.theme, true, false);
    });
}

}  // namespace vexa
