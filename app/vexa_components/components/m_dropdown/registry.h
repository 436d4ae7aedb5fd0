/*
 * Declares the function that adds the dropdown to a registry.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMDropdown(ComponentRegistry& registry);
}  // namespace vexa
