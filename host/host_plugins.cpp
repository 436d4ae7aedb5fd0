#include "host_plugins.h"

#include "engine/engine.h"
#include "plugins/file_selector/file_selector_plugin.h"
#include "plugins/local_auth/local_auth_plugin.h"
#include "plugins/menudock/menudock_plugin.h"
#include "plugins/tunnel/tunnel_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"

namespace host {

namespace {
using RegisterFn = void (*)(engine::PluginRegistrar*);

struct PluginEntry {
    const char* name;
    RegisterFn registerFn;
};
}  // namespace

void registerHostPlugins(engine::Engine& engine) {
    const PluginEntry plugins[] = {
        {"FramelessWindowPlugin", &window_manager::registerFramelessWindowPlugin},
        {"WindowManagerPlugin", &window_manager::registerWindowManagerPlugin},
        {"MenuDockPlugin", &menudock::registerMenuDockPlugin},
        {"TunnelPlugin", &tunnel::registerTunnelPlugin},
        {"LocalAuthPlugin", &local_auth::registerLocalAuthPlugin},
        {"FileSelectorPlugin", &file_selector::registerFileSelectorPlugin},
        {"UrlLauncherPlugin", &url_launcher::registerUrlLauncherPlugin},
    };
    for (const PluginEntry& p : plugins) p.registerFn(engine.registrarForPlugin(QString::fromLatin1(p.name)));
}

}  // namespace host
