/*
 * Declares one registration function, with the registry only forward-declared.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMModal(ComponentRegistry& registry);
}  // namespace vexa
