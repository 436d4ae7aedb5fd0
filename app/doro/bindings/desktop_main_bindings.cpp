#include "doro/bindings/desktop_main_bindings.h"

#include "doro/bindings/connection_state_binding.h"
#include "doro/bindings/desktop_mfa_gate_presenter.h"
#include "doro/bindings/net_wiring.h"
#include "doro/bindings/registered_account_setting_services.h"
#include "doro/bindings/services/grpc_stream_client.h"
#include "doro/bindings/services/tunnel_service_bindings.h"
#include "doro/bindings/services/windows_vpn_stage_monitor.h"
#include "doro/channel/tunnel_plugin_channel.h"
#include "doro/common/utils/doro_logout_service.h"
#include "doro/common/utils/tray/tray_registration.h"
#include "doro/common/widgets/custom_title_controller.h"
#include "shared/base/app_environment.h"
#include "shared/common/database/database.h"
#include "shared/common/debug/dialog_gallery_page.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/network_node_memory_cache.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/subscription/base_sub_service.h"
#include "shared/common/subscription/subscription_dialogs.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/common/utils/network_watch.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/account_setting/common_account_setting_dialog.h"
#include "shared/modules/config_manager/login_manager_switch.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/connection/feedback_connection_toasts.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/modules/home_nav/navigation_rail_controller.h"
#include "shared/modules/login/dropdown_country_code_picker.h"
#include "shared/modules/more_settings/url_launcher_channel.h"
#include "shared/modules/passkey/passkey_delete_guide_dialog.h"
#include "shared/modules/passkey/passkey_services.h"
#include "shared/modules/passkey/web_authn_util.h"
#include "shared/modules/splash/common_splash_controller.h"
#include "shared/net/check_version_compatibility.h"
#include "shared/net/grpc_client.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/login_repository.h"
#include "shared/net/repositories/user_repository.h"
#include "shared/net/services/account_ports.h"
#include "shared/net/services/device_service.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"
#include "shared/net/services/virtual_network_service.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/translations.h"

#include <memory>

namespace doro {

namespace {

// The splash stops the tunnel through the one shared plug-in channel, made on first use.
class PluginTunnelStopper final : public TunnelStopper {
public:
    QCoro::Task<bool> stopVpn() override { co_return co_await TunnelPlugin::instance().stopVpn(); }
};

// The home page starts the tunnel stage monitor (made on first use) once it is ready.
class HomeStageMonitor final : public StageMonitor {
public:
    QCoro::Task<> startMonitoring() override {
        kit::Deps& deps = kit::Deps::instance();
        deps.find<BaseVpnStageMonitor>();
        auto start = deps.find<WindowsVpnStageMonitor>()->startMonitoring();
        co_await std::move(start);
    }
};

// The home page's checks once it is ready: the signed-in user's data, and the version gate of
// the manager joined (its dialog decides; the page only logs the verdict).
class HomeChecks final : public HomeAccountChecks {
public:
    QCoro::Task<bool> getUserInfo() override {
        auto fetch = kit::Deps::instance().find<net::UserService>()->getUserInfo();
        co_return co_await std::move(fetch);
    }
    QCoro::Task<QString> checkVersionCompatibility() override {
        net::GrpcClient* client = kit::Deps::instance().find<net::GrpcClient>();
        net::CheckVersionCompatibility check(client, client->services());
        auto verdict = check.checkVersionCompatibility();
        co_return net::toString(co_await std::move(verdict));
    }
};

// A code that a test set-up of the manager sent back, shown over the window.
class OverlayTestCodeDialog final : public net::TestCodeDialog {
public:
    void show(const QString& code) override { doro::TestCodeDialog::show(code); }
};

// The plans screens' pay dialog and the passkey deletion guide, for the dialog gallery.
class PlansPayDialogFactory final : public SubscriptionPayDialogFactory {
public:
    QWidget* createSubscriptionPayDialog(QWidget* content, std::function<void()> onConfirm,
                                         const QString& buttonLabel) override {
        return new SubscriptionPayDialog(content, buttonLabel, std::move(onConfirm));
    }
};

// A new pair of tokens from a sign-in forgets the refresh interceptor's state.
class InterceptorTokenRefreshReset final : public TokenRefreshReset {
public:
    void reset() override { net::TokenRefreshInterceptor::instance().reset(); }
};

class PasskeyGuidePresenter final : public PasskeyDeleteGuidePresenter {
public:
    void showPasskeyDeleteGuide(QWidget* context) override {
        kit::spawn(PasskeyDeleteGuideDialog::show(context), QStringLiteral("passkeyDeleteGuide"));
    }
};

}  // namespace

// Every registration below is made with kit::Deps::instance(): put(..., permanent = true) for
// objects made at once; the order is the creation order.

void DesktopMainBindings::dependencies() {
    // The user model follows the logger's memory tail by itself and clears it on reset.
    kit::Deps::instance().put(std::make_shared<UserModel>(std::make_shared<InterceptorTokenRefreshReset>()), {}, true);
    kit::Deps::instance().put(std::make_shared<VirtualNetwork>(), {}, true);
    // The tray's connection controller, signed in at its start when an access token is stored.
    registerTrayController(kit::Deps::instance());
    // The user service hands each fetched user's traffic policy to it; a reset of the user state
    // resets it too.
    auto accessControl = std::make_shared<AccessControlModel>();
    QObject::connect(kit::Deps::instance().find<UserModel>(), &UserModel::stateReset,
                     [access = accessControl.get()] { access->reset(); });
    kit::Deps::instance().put(accessControl, {}, true);
    kit::Deps::instance().put<net::AccessControlSink>(accessControl, {}, true);
    putService();
    putModel();
    putRepository();
    putUtils();
    putShellControllers();
    putConnectionController();
}

void DesktopMainBindings::putUtils() {
    kit::Deps& deps = kit::Deps::instance();
    // The one logout handler, over the manager client, the user model and the virtual network
    // registered before it; the manager client's logout seam forwards to it.
    DoroLogoutTargets targets;
    targets.client = deps.find<net::GrpcClient>();
    targets.tunnel = &TunnelPlugin::instance();
    targets.userModel = deps.find<UserModel>();
    targets.virtualNetwork = deps.find<VirtualNetwork>();
    targets.traffic = &TrafficStatsManager::instance();
    targets.registry = &deps;
    auto logout = std::make_shared<DoroLogoutService>(targets);
    LogUtils::instance().log(QStringLiteral("DoroLogoutService 已注册为全局登出处理器"));
    deps.put(logout, {}, true);
    deps.put<LogoutService>(logout, {}, true);
    if (LogoutSeam* seam = deps.tryFind<LogoutSeam>()) seam->follow(logout.get());
    // The sign-in screen's side of a manager switch, and the account page's bind dialogs.
    deps.put<SignInManagerSwitch>(std::make_shared<LoginManagerSwitch>(), {}, true);
    // The account page's services, each found when it is used.
    auto* accountServices =
        deps.put<AccountSettingServices>(std::make_shared<RegisteredAccountSettingServices>(deps), {}, true);
    deps.put<AccountSecurityDialogs>(std::make_shared<CommonAccountSettingDialogs>(*accountServices), {}, true);
    // The forced-MFA gate's prompt and its way to "/mfa".
    MfaGatekeeper::instance().setRegistry(&deps);
    MfaGatekeeper::instance().setPresenter(deps.put(std::make_shared<DesktopMfaGatePresenter>(logout.get()), {}, true));
}

void DesktopMainBindings::putShellControllers() {
    kit::Deps& deps = kit::Deps::instance();
    // The rail reads the user model.
    deps.put(std::make_shared<NavigationRailController>(*deps.find<UserModel>()), {}, true);
    // The title bar's buttons act on the window manager.
    deps.put(std::make_shared<CustomTitleController>(), {}, true);
    deps.put<TunnelStopper>(std::make_shared<PluginTunnelStopper>(), {}, true);
}

void DesktopMainBindings::putConnectionController() {
    kit::Deps& deps = kit::Deps::instance();
    // Over the models, the network lists, the manager client and the tokens registered before it;
    // the platform tunnel service is found under VpnService at each connect and disconnect.
    VpnConnectionControllerPorts ports;
    ports.model = deps.find<VirtualNetwork>();
    ports.networks = deps.find<VirtualNetworkService>();
    ports.cache = deps.find<NetworkNodeMemoryCache>();
    ports.user = deps.find<UserModel>();
    ports.grpc = deps.find<net::GrpcClient>();
    ports.tokens = deps.find<net::TokenStore>();
    ports.watch = &NetworkWatch::instance();
    ports.toasts = deps.put<ConnectionToasts>(std::make_shared<FeedbackConnectionToasts>(), {}, true);
    ports.registry = &deps;
    ports.clock = &kit::Clock::instance();
    auto* controller = deps.put(std::make_shared<VpnConnectionController>(ports), {}, true);
    deps.put<ConnectionState>(std::make_shared<ControllerConnectionState>(*controller), {}, true);
    deps.put<HomeConnection>(std::make_shared<ControllerHomeConnection>(*controller), {}, true);
    deps.put<LogoutConnectionControl>(std::make_shared<ControllerLogoutConnection>(*controller), {}, true);
    deps.put<StreamConnectionControl>(std::make_shared<ControllerStreamConnection>(*controller), {}, true);
    // The power service, the stage monitor and the platform tunnel service, which follow the
    // controller above.
    registerTunnelServices(deps);
    deps.put<StageMonitor>(std::make_shared<HomeStageMonitor>(), {}, true);
    deps.put<HomeAccountChecks>(std::make_shared<HomeChecks>(), {}, true);
    // The tray's model and glue on the host's "menudock" channel.
    registerTray(deps, kit::Clock::instance());
}

void DesktopMainBindings::putService() {
    kit::Deps& deps = kit::Deps::instance();
    // The process's translation tables and language, for the views that read the locale.
    if (!deps.isRegistered<kit::Translations>())
        deps.put(std::shared_ptr<kit::Translations>(&kit::Translations::instance(), [](kit::Translations*) {}), {},
                 true);
    // Its start hook applies the stored language and its theme; it reads the device locale
    // registered by the start-up.
    deps.put(std::make_shared<AppVersionService>(*deps.find<kit::Translations>(), deps.tryFind<ThemeApplier>(),
                                                 deps.tryFind<SystemLocale>()),
             {}, true);
    // Finds the manager configuration and the user service, made later, at each call.
    deps.put(std::make_shared<BaseSubService>(deps), {}, true);
    // The host's URL launcher: agreement, checkout and billing-portal pages open through it.
    auto launcher = std::make_shared<UrlLauncherChannel>(AppEnvironment::messenger());
    deps.put<ExternalUrlOpener>(launcher, {}, true);
    deps.put<UrlLauncher>(launcher, {}, true);
    // Sign-in, MFA, recovery and bind codes returned by a test set-up of the manager.
    deps.put<net::TestCodeDialog>(std::make_shared<OverlayTestCodeDialog>(), {}, true);
    // What the dialog gallery opens of the plans and passkey screens.
    deps.put<SubscriptionPayDialogFactory>(std::make_shared<PlansPayDialogFactory>(), {}, true);
    deps.put<PasskeyDeleteGuidePresenter>(std::make_shared<PasskeyGuidePresenter>(), {}, true);
    // The dial-code picker in front of every phone field.
    deps.put<CountryCodePickerFactory>(std::make_shared<DropdownCountryCodePickerFactory>(), {}, true);
}

void DesktopMainBindings::putModel() {
    kit::Deps& deps = kit::Deps::instance();
    // On the default key-value container.
    deps.put(std::make_shared<DoroManager>(KvStore::instance()), {}, true);
    // Follows the registered DoroManager's address and loads through its own ConfigRepository,
    // made at the first load.
    deps.put(std::make_shared<ManagerConfig>(managerConfigDependencies(deps.find<DoroManager>())), {}, true);
}

void DesktopMainBindings::putRepository() {
    kit::Deps& deps = kit::Deps::instance();
    // The store is open (start-up step 5): the client reads tokens, TLS choices and the last
    // manager from it from its first call on. A missing collaborator stops the start-up here.
    registerNetServices(deps);
    net::NetServices::requireRegistrations(deps);
    // The manager client over the services just registered; both repositories call through it.
    deps.put(std::make_shared<net::GrpcClient>(net::NetServices::fromRegistry(deps)), {}, true);
    deps.put(std::make_shared<net::LoginRepository>(deps.find<net::GrpcClient>()), {}, true);
    deps.put(std::make_shared<net::UserRepository>(deps.find<net::GrpcClient>()), {}, true);
    // The passkeys of this computer, before the user service that looks them up.
    {
        auto passkeys = std::make_shared<PasskeyServices>(*deps.find<DatabaseFactory>(), *deps.find<UserModel>(),
                                                          deps.find<DoroManager>(), deps.tryFind<net::ErrorToast>(),
                                                          AppEnvironment::messenger(), makeKeychainSecureStore());
        deps.put(passkeys, {}, true);
        deps.put(std::shared_ptr<WebAuthnUtil>(passkeys, &passkeys->webAuthn()), {}, true);
        deps.put<net::LocalPasskeyStore>(std::shared_ptr<net::LocalPasskeyStore>(passkeys, &passkeys->webAuthn()), {},
                                         true);
    }
    // Made at their first lookup, over the manager client, the user model and the repositories.
    // The passkey store, access-control model, Google and Apple sign-ins and the test-code dialog
    // are found when registered; a job whose interface is missing refuses (see each service).
    deps.lazyPut<net::LoginService>(
        [] {
            kit::Deps& d = kit::Deps::instance();
            auto* client = d.find<net::GrpcClient>();
            return std::make_shared<net::LoginService>(
                d.find<DoroManager>(), *d.find<UserModel>(), *d.find<net::LoginRepository>(), client,
                client->services().language, d.tryFind<net::TestCodeDialog>(), d.find<ManagerConfig>());
        },
        {}, true);
    deps.lazyPut<net::UserService>(
        [] {
            kit::Deps& d = kit::Deps::instance();
            auto* client = d.find<net::GrpcClient>();
            net::UserServicePorts ports;
            ports.passkeys = d.tryFind<net::LocalPasskeyStore>();
            ports.accessControl = d.tryFind<net::AccessControlSink>();
            ports.google = d.tryFind<net::GoogleAuthService>();
            ports.apple = d.tryFind<net::AppleSignIn>();
            ports.manager = d.find<DoroManager>();
            return std::make_shared<net::UserService>(*d.find<UserModel>(), *d.find<net::UserRepository>(), client,
                                                      client->services().language, KvStore::instance(), ports);
        },
        {}, true);
    deps.lazyPut<net::DeviceService>(
        [] {
            kit::Deps& d = kit::Deps::instance();
            return std::make_shared<net::DeviceService>(*d.find<UserModel>(), *d.find<net::UserRepository>());
        },
        {}, true);
    // The nodes of each network for a while, on the process clock.
    deps.lazyPut<NetworkNodeMemoryCache>(
        [] { return std::make_shared<NetworkNodeMemoryCache>(kit::Clock::instance()); }, {}, true);
    // Over the virtual network, the stored connections, the user repository, the node cache, the
    // tokens and the user's devices.
    deps.lazyPut<VirtualNetworkService>(
        [] {
            kit::Deps& d = kit::Deps::instance();
            return std::make_shared<VirtualNetworkService>(
                *d.find<VirtualNetwork>(), *d.find<net::ConnectionMemory>(), kit::Clock::instance(),
                VirtualNetworkLists{d.find<net::UserRepository>(), d.find<NetworkNodeMemoryCache>(),
                                    d.find<net::TokenStore>(), &d.find<UserModel>()->deviceModel});
        },
        {}, true);
    // The one owner of the control stream, over the manager client and the virtual network.
    deps.put(std::make_shared<GrpcStreamClient>(deps.find<net::GrpcClient>(), deps.find<VirtualNetwork>()), {}, true);
}

}  // namespace doro
