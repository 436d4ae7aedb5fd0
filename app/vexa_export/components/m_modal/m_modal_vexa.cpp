/*
 * Puts a modal built by the component registry inside a plain host widget. The constructor packs
 * style, props, theme, callbacks and optional child widgets into one payload, has the registry
 * build from it and keeps the result in built_.
 */
#include "vexa_export/components/m_modal/m_modal_vexa.h"

#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

MModalVexa::MModalVexa(VariantConfig variant, QVariantMap props, std::function<void()> onOk,
                       std::function<void()> onCancel, QWidget* titleIcon, QWidget* bodyChild,
                       std::optional<QList<QWidget*>> footerChildren, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const ComponentRegistry registry = createDefaultComponentRegistry();
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MModal");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    payload.callbacks.confirm = std::move(onOk);
    payload.callbacks.cancel = std::move(onCancel);
    if (titleIcon) payload.extras.insert(QStringLiteral("titleIcon"), titleIcon);
    if (bodyChild) payload.extras.insert(QStringLiteral("bodyChild"), bodyChild);
    // An empty list still counts as given and is passed on; only nullopt leaves the key out.
    if (footerChildren) payload.extras.insert(QStringLiteral("footerChildren"), *footerChildren);
    // release() gives up ownership here, and addWidget() below makes this widget the parent, which
    // then deletes the built frame.
    built_ = registry.build(payload).release();
    layout->addWidget(built_);
}

}  // namespace vexa
