/*
 * Wraps a button set that is built anew from stored variant, props, theme and press callback. The
 * constructor and both setters end in rebuild, which replaces the shown widget, so a pointer taken
 * from built() is outdated after the next setter call.
 */
#include "vexa_export/components/m_button/m_button_vexa.h"

#include "vexa_components/vexa/default_component_registry.h"

#include <QVBoxLayout>

namespace vexa {

MButtonVexa::MButtonVexa(VariantConfig variant, QVariantMap props, QVariantMap themeMap,
                         std::function<void(int)> onPressed, QWidget* parent)
    : QWidget(parent),
      variant_(variant),
      props_(std::move(props)),
      themeMap_(std::move(themeMap)),
      onPressed_(std::move(onPressed)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must follow the creation of the layout, which rebuild uses to add the widget.
    rebuild();
}

void MButtonVexa::setProps(QVariantMap props) {
    props_ = std::move(props);
    rebuild();
}

void MButtonVexa::setVariant(VariantConfig variant) {
    variant_ = variant;
    rebuild();
}

void MButtonVexa::rebuild() {
    const ComponentRegistry registry = createDefaultComponentRegistry();
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MButton");
    payload.styleVariant = variant_;
    payload.props = props_;
    payload.theme = themeMap_;
    payload.callbacks.press = onPressed_;
    std::unique_ptr<QWidget> widget = registry.build(payload);
    // Null only on the first build. Later the old widget is hidden at once, so it takes no room
    // beside its successor, and deleted from the event loop, since a setter may be called from
    // within its own press callback.
    if (built_) {
        built_->hide();
        built_->deleteLater();
    }
    built_ = widget.release();
    layout()->addWidget(built_);
    ++buildCount_;
}

}  // namespace vexa
