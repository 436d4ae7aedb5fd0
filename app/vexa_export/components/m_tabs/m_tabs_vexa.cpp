/*
 * Builds the tab bar through the component registry and shows it in a host widget without margins.
 * Tab changes reach the caller as an int, right panel taps without a value, and an optional
 * controller object goes along in the payload extras.
 */
#include "vexa_export/components/m_tabs/m_tabs_vexa.h"

#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

MTabsVexa::MTabsVexa(VariantConfig variant, QVariantMap props, std::function<void(int)> onTabChanged,
                     std::function<void()> onRightPanelTap, QObject* tabController, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const ComponentRegistry registry = createDefaultComponentRegistry();
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MTabs");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    payload.callbacks.tab = std::move(onTabChanged);
    payload.callbacks.rightPanel = std::move(onRightPanelTap);
    // With a null controller the key is left out altogether, so the extras never carry a null
    // pointer under this name.
    if (tabController) payload.extras.insert(QStringLiteral("tabController"), tabController);
    built_ = registry.build(payload).release();
    layout->addWidget(built_);
}

}  // namespace vexa
