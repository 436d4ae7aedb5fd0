#include "host_plugins.h"

#include "engine/engine.h"
#include "plugins/tunnel/tunnel_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"

#include <functional>
#include <utility>

namespace host {

namespace {
using RegisterFn = void (*)(engine::PluginRegistrar*);

struct PluginEntry {
    const char* name;
    RegisterFn registerFn;
};
}  // namespace

void registerHostPlugins(engine::Engine& engine) {
    // Plug-ins that are not part of this build yet keep their place in the order with no function.
    const PluginEntry plugins[] = {
        {"FramelessWindowPlugin", &window_manager::registerFramelessWindowPlugin},
        {"ConnectivityPlugin", nullptr},
        {"FileSelectorPlugin", nullptr},
        {"SecureStoragePlugin", nullptr},
        {"LocalAuthPlugin", nullptr},
        {"ScreenRetrieverPlugin", nullptr},
        {"SystemTrayPlugin", nullptr},
        {"MenuDockPlugin", nullptr},
        {"UrlLauncherPlugin", nullptr},
        {"WindowManagerPlugin", &window_manager::registerWindowManagerPlugin},
        {"TunnelPlugin", &tunnel::registerTunnelPlugin},
    };
    for (const PluginEntry& p : plugins) {
        engine::PluginRegistrar* registrar = engine.registrarForPlugin(QString::fromLatin1(p.name));
        if (p.registerFn) p.registerFn(registrar);
    }
}

}  // namespace host
