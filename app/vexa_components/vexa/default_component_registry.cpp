/*
 * Builds a component registry by passing one local object through the registration function of
 * each component in turn. Every call of the factory starts from a fresh registry and returns it by
 * value, so no instance is kept here.
 */
#include "vexa_components/vexa/default_component_registry.h"

#include "vexa_components/components/m_account_input/registry.h"
#include "vexa_components/components/m_action_item/registry.h"
#include "vexa_components/components/m_button/registry.h"
#include "vexa_components/components/m_code_input/registry.h"
#include "vexa_components/components/m_dropdown/registry.h"
#include "vexa_components/components/m_dropdown_field/registry.h"
#include "vexa_components/components/m_empty/registry.h"
#include "vexa_components/components/m_form/registry.h"
#include "vexa_components/components/m_icon/registry.h"
#include "vexa_components/components/m_info_card/registry.h"
#include "vexa_components/components/m_modal/registry.h"
#include "vexa_components/components/m_policy_row/registry.h"
#include "vexa_components/components/m_settings_item/registry.h"
#include "vexa_components/components/m_tabs/registry.h"

namespace vexa {

ComponentRegistry createDefaultComponentRegistry() {
    // Library order: MButton, MModal, MForm, MActionItem, MPolicyRow, MSettingsItem, MTabs,
    // MCodeInput, MDropdown, MDropdownField, MAccountInput, MInfoCard, MEmpty, MIcon.
    ComponentRegistry registry;
    // Each function fills the same registry by reference. A new component needs its registry
    // header included above and its own call in this sequence, or the default registry will lack
    // it; the order list above should be kept in step.
    registerMButton(registry);
    registerMModal(registry);
    registerMForm(registry);
    registerMActionItem(registry);
    registerMPolicyRow(registry);
    registerMSettingsItem(registry);
    registerMTabs(registry);
    registerMCodeInput(registry);
    registerMDropdown(registry);
    registerMDropdownField(registry);
    registerMAccountInput(registry);
    registerMInfoCard(registry);
    registerMEmpty(registry);
    registerMIcon(registry);
    return registry;
}

}  // namespace vexa
