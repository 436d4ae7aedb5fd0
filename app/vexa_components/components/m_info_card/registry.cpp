/*
 * Registers a factory that turns a preview payload into a card: the style variant and props are
 * parsed, the theme is passed on, and the callbacks are gathered into the live part.
 */
#include "vexa_components/components/m_info_card/registry.h"

#include "vexa_components/components/m_info_card/m_info_card.h"
#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/text_editing_controller.h"

namespace vexa {

void registerMInfoCard(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MInfoCard"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        MInfoCardLive live;
        live.onUnbind = p.callbacks.unbind;
        // The card uses this controller through a plain pointer and does not delete it, so it has
        // to outlive the card.
        live.renameController = p.extra<TextEditingController*>(QStringLiteral("renameController"));
        live.nameValidator = p.extra<FieldValidator>(QStringLiteral("nameValidator"));
        live.onRenameDevice =
            p.extra<std::function<void(const QString&, const QString&)>>(QStringLiteral("onRenameDevice"));
        return std::make_unique<MInfoCard>(MInfoCardVariantConfig::fromVariantConfig(p.styleVariant),
                                           parseInfoCardProps(p.props), p.theme, std::move(live));
    });
}

}  // namespace vexa
