#pragma once

namespace engine {
class Engine;
}

namespace host {

// Registers the native plug-ins of this build with the engine, each under its own registrar, in the
// fixed order of the plug-in table (the tunnel comes last).
void registerHostPlugins(engine::Engine& engine);

}  // namespace host
