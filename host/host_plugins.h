#pragma once

namespace engine {
class Engine;
}

namespace host {

// Registers the native plug-ins with the engine, each under its own registrar, in the fixed order:
// frameless window, connectivity, file selector, secure storage, local user verification, screen
// information, tray icon, tray menu, URL launcher, window manager, tunnel (last).
void registerHostPlugins(engine::Engine& engine);

}  // namespace host
