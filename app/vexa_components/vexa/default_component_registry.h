#pragma once

#include "vexa_components/vexa/core/component_registry.h"

namespace vexa {

// A new registry with every component of the library registered, in the library's order.
ComponentRegistry createDefaultComponentRegistry();

}  // namespace vexa
