/*
 * Declares the call that adds the icon component to a registry.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMIcon(ComponentRegistry& registry);
}  // namespace vexa
