/*
 * Builds the empty-state block once, by name and with the token theme, and shows it in a layout
 * without margins; it offers no way to update it later.
 */
#include "vexa_export/components/m_empty/m_empty_vexa.h"

#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

MEmptyVexa::MEmptyVexa(VariantConfig variant, QVariantMap props, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const ComponentRegistry registry = createDefaultComponentRegistry();
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MEmpty");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    // The raw pointer is owned by this widget once addWidget has set the parent.
    built_ = registry.build(payload).release();
    layout->addWidget(built_);
}

}  // namespace vexa
