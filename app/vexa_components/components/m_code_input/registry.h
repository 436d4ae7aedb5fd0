/*
 * Declares the registration hook; ComponentRegistry needs only a forward declaration here.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMCodeInput(ComponentRegistry& registry);
}  // namespace vexa
