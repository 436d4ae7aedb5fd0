/*
 * Builds the info card by name from a payload of variant, props, theme and live objects, and shows
 * it in a layout without margins. All wiring happens in the constructor.
 */
#include "vexa_export/components/m_info_card/m_info_card_vexa.h"

#include "vexa_components/components/m_info_card/m_info_card.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

MInfoCardVexa::MInfoCardVexa(VariantConfig variant, QVariantMap props, MInfoCardLive live, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MInfoCard");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    payload.callbacks.unbind = live.onUnbind;
    // Each of the three extras is added only when set, so an absent key means that the caller gave
    // none; onUnbind is assigned even when empty.
    if (live.renameController) payload.extras.insert(QStringLiteral("renameController"), live.renameController);
    if (live.nameValidator) payload.extras.insert(QStringLiteral("nameValidator"), live.nameValidator);
    if (live.onRenameDevice) payload.extras.insert(QStringLiteral("onRenameDevice"), live.onRenameDevice);
    const ComponentRegistry registry = createDefaultComponentRegistry();
    // The cast keeps the card's own type for later use; addWidget then makes this widget its
    // owner.
    card_ = dynamic_cast<MInfoCard*>(registry.build(payload).release());
    layout->addWidget(card_);
}

}  // namespace vexa
