/*
 * Declares the MTabs registration, with the registry only forward-declared.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMTabs(ComponentRegistry& registry);
}  // namespace vexa
