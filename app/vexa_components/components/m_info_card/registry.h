/*
 * Forward-declares ComponentRegistry, enough for a reference parameter, and declares one
 * registration function.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMInfoCard(ComponentRegistry& registry);
}  // namespace vexa
