#include "vexa_components/vexa/default_component_registry.h"

#include "vexa_components/components/m_action_item/registry.h"
#include "vexa_components/components/m_button/registry.h"
#include "vexa_components/components/m_empty/registry.h"
#include "vexa_components/components/m_icon/registry.h"
#include "vexa_components/components/m_modal/registry.h"
#include "vexa_components/components/m_policy_row/registry.h"
#include "vexa_components/components/m_settings_item/registry.h"
#include "vexa_components/components/m_tabs/registry.h"

namespace vexa {

ComponentRegistry createDefaultComponentRegistry() {
    // Library order: MButton, MModal, MForm, MActionItem, MPolicyRow, MSettingsItem, MTabs,
    // MCodeInput, MDropdown, MDropdownField, MAccountInput, MInfoCard, MEmpty, MIcon. Components
    // not in this library yet are added at their place as they arrive.
    ComponentRegistry registry;
    registerMButton(registry);
    registerMModal(registry);
    registerMActionItem(registry);
    registerMPolicyRow(registry);
    registerMSettingsItem(registry);
    registerMTabs(registry);
    registerMEmpty(registry);
    registerMIcon(registry);
    return registry;
}

}  // namespace vexa
