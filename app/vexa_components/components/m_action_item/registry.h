/*
 * Declares the entry point that adds the action item's builder to a registry.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMActionItem(ComponentRegistry& registry);
}  // namespace vexa
