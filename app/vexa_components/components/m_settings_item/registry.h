/*
 * Declares the registration function; a forward declaration is enough for its reference parameter.
 */
#pragma once

namespace vexa {
class ComponentRegistry;
void registerMSettingsItem(ComponentRegistry& registry);
}  // namespace vexa
