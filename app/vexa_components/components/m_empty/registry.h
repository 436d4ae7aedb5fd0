/*
 * Declares the hook that adds the empty-state block to a registry.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMEmpty(ComponentRegistry& registry);
}  // namespace vexa
