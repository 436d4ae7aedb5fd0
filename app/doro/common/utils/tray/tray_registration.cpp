/*
 * Builds the tray's objects and wires them into the dependency container. Small adapters connect
 * the tray's ports to the Qt application, the tunnel plug-in, the window helper and the tunnel
 * service, and one facade gives the root view and the home page their tray interfaces. Calls on
 * the facade go to the menu model, the native-tray glue or the tray controller; where the
 * interface is synchronous, the work is spawned as a named task. registerTrayController has to run
 * before registerTray, which looks the controller up. Model and glue need each other, so the model
 * is built first and receives the glue through setGlue.
 */
#include "doro/common/utils/tray/tray_registration.h"

#include "doro/channel/tunnel_plugin_channel.h"
#include "doro/common/utils/tray/color_scheme.h"
#include "doro/common/utils/tray/native_confirm.h"
#include "doro/common/utils/tray/tray_controller.h"
#include "doro/common/utils/tray/tray_manager_util.h"
#include "doro/common/utils/tray/tray_menu_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/main/root_view_services.h"
#include "doro/pages/home_services.h"
#include "shared/base/app_environment.h"
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/modules/connection/vpn_service.h"
#include "shared/net/services/virtual_network_service.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/async.h"
#include "kit/deps.h"

#include <QCoreApplication>

#include <array>
#include <memory>

namespace doro {

namespace {

// Compares the name with nameOf() of each listed state. An unknown or empty name gives none, and
// the callers choose what that means: the icon path falls back to the controller's state, the
// temporary header does nothing. A new enum value has to be added to this array too, or its name
// is not recognised.
std::optional<VpnDisplayState> displayStateFromName(const QString& name) {
    constexpr std::array states = {VpnDisplayState::idle,         VpnDisplayState::connecting,
                                   VpnDisplayState::connected,    VpnDisplayState::disconnecting,
                                   VpnDisplayState::disconnected, VpnDisplayState::reconnecting,
                                   VpnDisplayState::unhealthy};
    for (VpnDisplayState s : states)
        if (nameOf(s) == name) return s;
    return std::nullopt;
}

class QtAppExit final : public AppExit {
public:
    // exit() only tells the event loop to leave and then returns, so code after the call still
    // runs.
    void exitApp(int code) override { QCoreApplication::exit(code); }
};

class PluginTrayTunnelStop final : public TrayTunnelStop {
public:
    QCoro::Task<bool> stopVpn() override {
        auto t = TunnelPlugin::instance().stopVpn();
        co_return co_await std::move(t);
    }
};

// The registered tunnel service's retry flag, looked up at each read.
class ServiceRetryState final : public TunnelRetryState {
public:
    explicit ServiceRetryState(VpnConnectionController& controller) : controller_(controller) {}
    bool retrying() const override {
        // Without a registered service the answer is false, so the menu model sees "not retrying".
        const VpnService* service = controller_.vpnService();
        return service && service->session().retrying;
    }

private:
    VpnConnectionController& controller_;
};

class ShellTrayWindow final : public TrayWindow {
public:
    QCoro::Task<> showAndActivateWindow() override {
        auto t = WindowManagerUtil::instance().showAndActivateWindow();
        co_await std::move(t);
    }
};

// The tray as the root view and the home page see it.
class TrayFacade final : public TrayMenu, public TrayIcon, public HomeTray {
public:
    TrayFacade(TrayMenuManager& model, TrayManagerUtil& glue, TrayController& tray, VpnConnectionController& c)
        : model_(model), glue_(glue), tray_(tray), controller_(c) {}

    // TrayMenu
    void init() override { model_.init(); }
    QCoro::Task<QString> currentTrayIconPath(const QVariant& displayState) override {
        // A known name such as "connected" wins; anything else, including a QVariant with no text,
        // uses the controller's current state. The controller is read in both cases, because the
        // argument of value_or is evaluated first.
        const VpnDisplayState s =
            displayStateFromName(displayState.toString()).value_or(controller_.vpnDisplayState()());
        co_return model_.getCurrentTrayIconPath(s);
    }
    QVariantList buildMenu() override {
        QVariantList out;
        // None (signed out) becomes an empty list here, and the TrayIcon init() below turns an
        // empty list back into none. The list crosses the interface as QVariants holding
        // TrayMenuItem, the type that init() looks for.
        if (const auto items = model_.buildMenu())
            for (const TrayMenuItem& item : *items) out << QVariant::fromValue(item);
        return out;
    }
    void updateIcon() override { kit::spawn(model_.updateIcon(), QStringLiteral("tray.updateIcon")); }
    // Not forced, so the model skips this refresh while the glue is running a switch.
    void refreshMenu() override { kit::spawn(model_.refreshMenu(), QStringLiteral("tray.refreshMenu")); }

    // TrayIcon
    QCoro::Task<> init(const QString& iconPath, const QVariantList& menu) override {
        QList<TrayMenuItem> items;
        // Entries that do not hold a TrayMenuItem are dropped. If nothing is left, the glue gets
        // none rather than an empty menu.
        for (const QVariant& v : menu)
            if (v.canConvert<TrayMenuItem>()) items << v.value<TrayMenuItem>();
        auto t = glue_.init(iconPath, items.isEmpty() ? std::nullopt : std::optional(items));
        co_await std::move(t);
    }

    // HomeTray
    void setOnMenuItemClick(TrayMenuClickHandler* handler) override { glue_.setOnMenuItemClick(handler); }
    TrayMenuClickHandler* menuItemClickHandler() const override { return glue_.onMenuItemClick(); }
    void clearOnMenuItemClick() override { glue_.setOnMenuItemClick(nullptr); }
    void showTemporaryStatusHeaderState(const QString& state) override {
        if (const auto s = displayStateFromName(state))
            kit::spawn(glue_.showTemporaryStatusHeaderState(*s), QStringLiteral("tray.headerState"));
    }
    void clearTemporaryStatusHeaderState() override { glue_.clearTemporaryStatusHeaderState(); }
    void refreshMenuAfterAction() override {
        kit::spawn(glue_.refreshMenuAfterAction(), QStringLiteral("tray.refreshAfterAction"));
    }
    QCoro::Task<> handleExitApp() override {
        auto t = model_.handleExitApp();
        co_await std::move(t);
    }
    void login() override { kit::spawn(tray_.login(), QStringLiteral("tray.login")); }

private:
    // Held by reference and not owned: all four must outlive the facade.
    TrayMenuManager& model_;
    TrayManagerUtil& glue_;
    TrayController& tray_;
    VpnConnectionController& controller_;
};

}  // namespace

void registerTrayController(kit::Deps& deps) {
    auto tray = std::make_shared<TrayController>();
    deps.put(tray, {}, true);
    // The aliasing constructor shares ownership with `tray` while pointing at its base class, so
    // the three registrations are one object with one reference count, not three.
    deps.put<LogoutTray>(std::shared_ptr<LogoutTray>(tray, tray.get()), {}, true);
    deps.put<UserStatusSource>(std::shared_ptr<UserStatusSource>(tray, tray.get()), {}, true);
}

void registerTray(kit::Deps& deps, const kit::Clock& clock) {
    auto* tray = deps.find<TrayController>();
    auto* controller = deps.find<VpnConnectionController>();
    auto* scheme = deps.put<ColorScheme>(std::make_shared<DesktopColorScheme>(), {}, true);
    auto* tunnel = deps.put<TrayTunnelStop>(std::make_shared<PluginTrayTunnelStop>(), {}, true);
    auto* exit = deps.put<AppExit>(std::make_shared<QtAppExit>(), {}, true);
    auto* confirm = deps.put<TrayConfirm>(std::make_shared<NativeDialogConfirm>(AppEnvironment::messenger()), {}, true);
    auto* window = deps.put<TrayWindow>(std::make_shared<ShellTrayWindow>(), {}, true);

    menudock::TrayManager& channel = menudock::TrayManager::instance();
    TrayMenuPorts model;
    model.controller = controller;
    model.model = deps.find<VirtualNetwork>();
    model.networks = deps.tryFind<VirtualNetworkService>();
    model.cache = deps.tryFind<NetworkNodeMemoryCache>();
    model.tray = tray;
    model.language = deps.tryFind<AppVersionService>();
    model.traffic = &TrafficStatsManager::instance();
    model.scheme = scheme;
    // The controller is dereferenced here and kept by reference, so it must exist before this call
    // and outlive the retry state.
    model.retry = deps.put<TunnelRetryState>(std::make_shared<ServiceRetryState>(*controller), {}, true);
    model.tunnel = tunnel;
    model.exit = exit;
    model.assetsDir = channel.assetsDir();
    // The ports are passed by value, so every field has to be filled before this line; later
    // changes to `model` would not reach the manager.
    auto* manager = deps.put(std::make_shared<TrayMenuManager>(model), {}, true);

    TrayGluePorts glue;
    glue.channel = &channel;
    glue.controller = controller;
    glue.model = manager;
    glue.tray = tray;
    glue.confirm = confirm;
    glue.window = window;
    glue.toasts = deps.tryFind<ConnectionToasts>();
    glue.traffic = &TrafficStatsManager::instance();
    glue.clock = &clock;
    auto* util = deps.put(std::make_shared<TrayManagerUtil>(glue), {}, true);
    // Closes the loop between the two objects. It has to happen before the model's init(), which
    // the facade exposes, so the facade is registered only afterwards.
    manager->setGlue(util);

    auto facade = std::make_shared<TrayFacade>(*manager, *util, *tray, *controller);
    deps.put<TrayMenu>(std::shared_ptr<TrayMenu>(facade, facade.get()), {}, true);
    deps.put<TrayIcon>(std::shared_ptr<TrayIcon>(facade, facade.get()), {}, true);
    deps.put<HomeTray>(std::shared_ptr<HomeTray>(facade, facade.get()), {}, true);
}

}  // namespace doro
