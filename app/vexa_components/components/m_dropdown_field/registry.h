/*
 * Declares the function that adds the dropdown field to a registry.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMDropdownField(ComponentRegistry& registry);
}  // namespace vexa
