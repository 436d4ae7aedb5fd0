#pragma once

#include <QStringList>

namespace engine {
class Engine;
}

namespace host {

// Registers the native plug-ins of this build with the engine, each under its own registrar, in the
// fixed order of the plug-in table (the tunnel comes last).
void registerHostPlugins(engine::Engine& engine);
// The registrar names in the order of registration.
QStringList hostPluginOrder();

}  // namespace host
