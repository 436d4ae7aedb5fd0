/*
 * Makes the dropdown field available to a component registry under the name "MDropdownField". The
 * registered function builds a configuration in two passes: the plain props are parsed first, then
 * style, theme, live widgets and callbacks are laid over the result. The finished configuration is
 * moved into a new field, which the caller receives as its owner.
 */
#include "vexa_components/components/m_dropdown_field/registry.h"

#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMDropdownField(ComponentRegistry& registry) {
    registry.registerComponent(
        QStringLiteral("MDropdownField"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
            MDropdownFieldConfig c = parseDropdownFieldProps(p.props);
            c.variant = MDropdownFieldVariantConfig::fromVariantConfig(p.styleVariant);
            c.theme = p.theme;
            // The lambda holds its own copy of the callback, so it does not need the payload to
            // outlive this call; without a callback, onChanged stays empty.
            if (auto change = p.callbacks.change) c.onChanged = [change](const QString& v) { change(v); };
            c.customButton = p.extra<QWidget*>(QStringLiteral("customButton"));
            c.hintWidget = p.extra<QWidget*>(QStringLiteral("hintWidget"));
            c.customIcon = p.extra<QWidget*>(QStringLiteral("customIcon"));
            c.selectedItemBuilder =
                p.extra<std::function<QWidget*(const MDropdownOption&)>>(QStringLiteral("selectedItemBuilder"));
            c.menuItemBuilder = p.extra<DropdownItemBuilder>(QStringLiteral("menuItemBuilder"));
            c.customArrowIcon = p.extra<QWidget*>(QStringLiteral("customArrowIcon"));
            c.customOpenArrowIcon = p.extra<QWidget*>(QStringLiteral("customOpenArrowIcon"));
            c.onMenuStateChange = p.extra<std::function<void(bool)>>(QStringLiteral("onMenuStateChange"));
            c.canOpenMenu = p.extra<std::function<bool(const QWidget*)>>(QStringLiteral("canOpenMenu"));
            // Parsing leaves both flags at their default of false, so they are switched on here.
            c.menuOverlapsField = true;
            c.interactive = true;
            return std::make_unique<MDropdownField>(std::move(c));
        });
}

}  // namespace vexa
