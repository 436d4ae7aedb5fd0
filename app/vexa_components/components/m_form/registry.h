/*
 * Declares the call that adds the form component to a registry.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMForm(ComponentRegistry& registry);
}  // namespace vexa
