/*
 * Builds the code input by name from one payload holding variant, props, theme and live objects,
 * and shows it in a layout without margins. update reaches the built input directly through
 * input_, with no second trip through the registry.
 */
#include "vexa_export/components/m_code_input/m_code_input_vexa.h"

#include "vexa_components/components/m_code_input/m_code_input.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

MCodeInputVexa::MCodeInputVexa(VariantConfig variant, QVariantMap props, MCodeInputLive live, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MCodeInput");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    // A set callback is wrapped to turn the payload's QVariant into text; an unset one leaves
    // change untouched.
    if (auto changed = live.onChanged)
        payload.callbacks.change = [changed](const QVariant& v) { changed(v.toString()); };
    payload.callbacks.completion = live.onCompleted;
    if (live.controller) payload.extras.insert(QStringLiteral("controller"), live.controller);
    const ComponentRegistry registry = createDefaultComponentRegistry();
    // Ownership leaves the unique_ptr here and passes to this widget through addWidget.
    input_ = dynamic_cast<MCodeInput*>(registry.build(payload).release());
    layout->addWidget(input_);
}

void MCodeInputVexa::update(QVariantMap props, MCodeInputLive live) {
    input_->updateConfiguration(parseCodeInputProps(props), std::move(live));
}

}  // namespace vexa
