/*
 * Registers a factory that turns a preview payload into a settings row. It builds the variant
 * first, parses the props into an inputs struct, adds the payload's callbacks and theme, and hands
 * both to a new widget.
 */
#include "vexa_components/components/m_settings_item/registry.h"

#include "vexa_components/components/m_settings_item/m_settings_item.h"
#include "vexa_components/components/m_settings_item/variant.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMSettingsItem(ComponentRegistry& registry) {
    // The lambda captures nothing and works only from the payload, so it does not depend on this
    // function's locals when it runs later.
    registry.registerComponent(
        QStringLiteral("MSettingsItem"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
            // Has to exist before the parsing, since the value, render text, trailing type and
            // arrow asset parsers also receive a pointer to it.
            const auto variant = MSettingsItemVariantConfig::fromVariantConfig(p.styleVariant);
            const QVariantMap& props = p.props;
            MSettingsItemInputs in;
            in.label = parseSettingsItemLabel(props);
            in.value = parseSettingsItemValue(props, &variant);
            in.renderText = parseSettingsItemRenderText(props, &variant);
            in.enabled = parseSettingsItemEnabled(props);
            in.actionText = parseSettingsItemActionText(props);
            in.showActionArrow = parseSettingsItemShowActionArrow(props);
            in.showDivider = parseSettingsItemShowDivider(props);
            in.loading = parseSettingsItemLoading(props);
            in.trailingType = parseSettingsItemTrailingType(props, &variant);
            in.arrowAsset = parseSettingsItemArrowAsset(props, &variant);
            in.switchValue = parseSettingsItemSwitchValue(props);
            // A key missing from the props reaches the parser as an invalid QVariant.
            auto id = [&](const char* key) { return parseSemanticIdentifier(props.value(QString::fromLatin1(key))); };
            in.rowSemanticIdentifier = id("rowSemanticIdentifier");
            in.valueSemanticIdentifier = id("valueSemanticIdentifier");
            in.actionSemanticIdentifier = id("actionSemanticIdentifier");
            in.trailingTapSemanticIdentifier = id("trailingTapSemanticIdentifier");
            in.switchSemanticIdentifier = id("switchSemanticIdentifier");
            in.onTap = p.callbacks.rowTap;
            in.onTrailingTap = p.callbacks.trailingTap;
            in.onSwitchChanged = p.callbacks.toggle;
            in.theme = p.theme;
            // The widget is made without a parent, so the returned pointer is its sole owner until
            // the caller passes it on.
            return std::make_unique<MSettingsItem>(variant, std::move(in));
        });
}

}  // namespace vexa
