/*
 * Registers a factory that turns a preview payload into a policy row. Props go through the
 * parsers, callbacks and theme are handed over directly, and the style variant is converted to the
 * row's own type.
 */
#include "vexa_components/components/m_policy_row/registry.h"

#include "vexa_components/components/m_policy_row/m_policy_row.h"
#include "vexa_components/components/m_policy_row/variant.h"
#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

void registerMPolicyRow(ComponentRegistry& registry) {
    registry.registerComponent(QStringLiteral("MPolicyRow"), [](const PreviewPayload& p) -> std::unique_ptr<QWidget> {
        MPolicyRowInputs in;
        in.text = parsePolicyRowText(p.props);
        in.policyTexts = parsePolicyRowPolicyTexts(p.props);
        in.checked = parsePolicyRowChecked(p.props);
        in.checkboxSemanticIdentifier =
            parseSemanticIdentifier(p.props.value(QStringLiteral("checkboxSemanticIdentifier")));
        in.onChanged = p.callbacks.toggle;
        in.onPolicyTap = p.callbacks.linkTap;
        in.theme = p.theme;
        // Built without a parent, so the returned pointer is the widget's owner until the caller
        // hands it on.
        return std::make_unique<MPolicyRow>(MPolicyRowVariantConfig::fromVariantConfig(p.styleVariant), std::move(in));
    });
}

}  // namespace vexa
