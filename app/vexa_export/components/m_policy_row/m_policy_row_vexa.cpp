/*
 * Hosts an agreement row that the registry builds from a payload of style, props, theme and two
 * callbacks. The toggle callback receives a bool and the link callback an int, both moved in
 * before build() runs.
 */
#include "vexa_export/components/m_policy_row/m_policy_row_vexa.h"

#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

MPolicyRowVexa::MPolicyRowVexa(VariantConfig variant, QVariantMap props, std::function<void(bool)> onChanged,
                               std::function<void(int)> onPolicyTap, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // Without margins the built row gets the full area of the host, which adds no spacing of its
    // own.
    layout->setContentsMargins(0, 0, 0, 0);
    const ComponentRegistry registry = createDefaultComponentRegistry();
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MPolicyRow");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    payload.callbacks.toggle = std::move(onChanged);
    payload.callbacks.linkTap = std::move(onPolicyTap);
    built_ = registry.build(payload).release();
    layout->addWidget(built_);
}

}  // namespace vexa
