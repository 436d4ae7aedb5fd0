/*
 * Declares one registration function; the registry type stays incomplete here.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMPolicyRow(ComponentRegistry& registry);
}  // namespace vexa
