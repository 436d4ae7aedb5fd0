/*
 * Builds the account input by name through the default component registry and shows it in a layout
 * without margins. The constructor packs variant, props, theme and live objects into one payload.
 * update goes past the registry and hands newly parsed props and live objects straight to the
 * input kept in input_.
 */
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"

#include "vexa_components/components/m_account_input/m_account_input.h"
#include "vexa_components/vexa/default_component_registry.h"
#include "vexa_export/theme/vexa_theme.h"

#include <QVBoxLayout>

namespace vexa {

namespace {

PreviewPayload payloadOf(VariantConfig variant, QVariantMap props, const MAccountInputLive& live) {
    PreviewPayload payload;
    payload.componentName = QStringLiteral("MAccountInput");
    payload.styleVariant = variant;
    payload.props = std::move(props);
    payload.theme = vexaTheme();
    // The payload callback takes a QVariant and the live one takes text, so a set callback is
    // wrapped. The lambda holds its own copy because live is only borrowed here.
    if (live.onChanged) {
        auto changed = live.onChanged;
        payload.callbacks.change = [changed](const QVariant& v) { changed(v.toString()); };
    }
    // An unset entry leaves its key out of extras, while autovalidateMode is inserted in every
    // case.
    if (live.controller) payload.extras.insert(QStringLiteral("controller"), live.controller);
    if (live.prefixWidget) payload.extras.insert(QStringLiteral("prefixWidget"), live.prefixWidget);
    if (live.suffixWidget) payload.extras.insert(QStringLiteral("suffixWidget"), live.suffixWidget);
    if (live.inputFormatters) payload.extras.insert(QStringLiteral("inputFormatters"), *live.inputFormatters);
    if (live.validator) payload.extras.insert(QStringLiteral("validator"), live.validator);
    payload.extras.insert(QStringLiteral("autovalidateMode"), live.autovalidateMode);
    return payload;
}

}  // namespace

MAccountInputVexa::MAccountInputVexa(VariantConfig variant, QVariantMap props, MAccountInputLive live, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const ComponentRegistry registry = createDefaultComponentRegistry();
    // release ends the unique_ptr's ownership; addWidget then makes this widget the parent that
    // deletes the input.
    input_ = dynamic_cast<MAccountInput*>(registry.build(payloadOf(variant, std::move(props), live)).release());
    layout->addWidget(input_);
}

void MAccountInputVexa::update(QVariantMap props, MAccountInputLive live) {
    input_->updateConfiguration(parseAccountInputProps(props), std::move(live));
}

}  // namespace vexa
