/*
 * Keeps the plug-ins in one static table of registrar names and registration functions.
 * Registration and the reported order both walk this table, so they cannot drift apart, and a
 * further plug-in needs just its entry there.
 */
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

// The name must be Latin-1, since both readers convert it so; it is also the key under which the
// engine gives out the registrar.
struct PluginEntry {
    const char* name;
    RegisterFn registerFn;
};
}  // namespace

namespace {

// The connectivity, secure-storage and screen plug-ins have no host form here: the app module
// reaches those services itself.
constexpr PluginEntry kHostPlugins[] = {
    {"FramelessWindowPlugin", &window_manager::registerFramelessWindowPlugin},
    {"FileSelectorPlugin", &file_selector::registerFileSelectorPlugin},
    {"LocalAuthPlugin", &local_auth::registerLocalAuthPlugin},
    {"MenuDockPlugin", &menudock::registerMenuDockPlugin},
    {"UrlLauncherPlugin", &url_launcher::registerUrlLauncherPlugin},
    {"WindowManagerPlugin", &window_manager::registerWindowManagerPlugin},
    {"TunnelPlugin", &tunnel::registerTunnelPlugin},
};

}  // namespace

QStringList hostPluginOrder() {
    QStringList names;
    for (const PluginEntry& p : kHostPlugins) names << QString::fromLatin1(p.name);
    return names;
}

// HostWindow calls this after the engine has started and before it registers its own channels.
void registerHostPlugins(engine::Engine& engine) {
    for (const PluginEntry& p : kHostPlugins) p.registerFn(engine.registrarForPlugin(QString::fromLatin1(p.name)));
}

}  // namespace host
