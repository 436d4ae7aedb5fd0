/*
 * Wraps a registry-built settings row in a host widget. The row tap and the trailing tap travel in
 * separate payload slots, and both must be filled before build() receives the payload.
 */
#include "vexa_export/components/m_settings_item/m_settings_item_vexa.h"

#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

MSettingsItemVexa::MSettingsItemVexa(VariantConfig variant, QVariantMap props, std::function<void()> onTap,
                                     std::function<void()> onTrailingTap, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The registry and the payload are locals that end with the constructor, while the row they
    // produce lives on as a child of this widget.
    const ComponentRegistry registry = createDefaultComponentRegistry();
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MSettingsItem");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    payload.callbacks.rowTap = std::move(onTap);
    payload.callbacks.trailingTap = std::move(onTrailingTap);
    built_ = registry.build(payload).release();
    layout->addWidget(built_);
}

}  // namespace vexa
