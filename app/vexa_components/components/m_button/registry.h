/*
 * Declares the registration hook; ComponentRegistry needs only a forward declaration here.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMButton(ComponentRegistry& registry);
}  // namespace vexa
