#include "doro/bindings/desktop_main_bindings.h"

#include "doro/bindings/net_wiring.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/deps.h"

#include <memory>

namespace doro {

// Every registration below is made with kit::Deps::instance(): put(..., permanent = true) for
// objects made at once, lazyPut(...) for those made on first lookup. Each numbered line is where
// that object's registration joins as its area lands; the order is the creation order.

void DesktopMainBindings::dependencies() {
    kit::Deps& deps = kit::Deps::instance();
    // 1. The user model follows the logger's memory tail by itself and clears it on reset.
    deps.put(std::make_shared<UserModel>(), {}, true);
    // 2. VirtualNetwork: made at once, permanent (connection control).
    // 3. TrayController, user status loggedOut; its start hook sets loggedIn when an access token
    //    is stored: made at once, permanent (desktop shell).
    putService();
    putModel();
    putRepository();
    putApiService();
    // 16. GrpcStreamClient (looks up VirtualNetwork): made at once, permanent (control stream).
    putUtils();
    putController();
    registerVpnService();
}

void DesktopMainBindings::putService() {
    // 4. Its start hook applies the stored language and its theme.
    kit::Deps::instance().put(std::make_shared<AppVersionService>(), {}, true);
    // 5. BaseSubService, the subscription service: made at once, permanent (plans).
}

void DesktopMainBindings::putModel() {
    kit::Deps& deps = kit::Deps::instance();
    // 6. On the default key-value container.
    deps.put(std::make_shared<DoroManager>(), {}, true);
    // 7. Follows the registered DoroManager's address and loads through its own
    //    ConfigRepository, made at the first load. The login-methods cache joins with the sign-in.
    deps.put(std::make_shared<ManagerConfig>(managerConfigDependencies()), {}, true);
}

void DesktopMainBindings::putRepository() {
    kit::Deps& deps = kit::Deps::instance();
    // The store is open (start-up step 5): the client reads tokens, TLS choices and the last
    // manager from it from its first call on. A missing collaborator stops the start-up here.
    registerNetServices(deps);
    net::NetServices::requireRegistrations(deps);
    // 8.
    deps.put(std::make_shared<net::GrpcClient>(net::NetServices::fromRegistry(deps)), {}, true);
    // 9. LoginRepository (looks up GrpcClient): made at once, permanent (repositories).
    // 10. UserRepository (looks up GrpcClient): made at once, permanent (repositories).
}

void DesktopMainBindings::putApiService() {
    // Factories only:
    // 11. LoginService (GrpcClient, LoginRepository, DoroManager, UserModel): lazy.
    // 12. UserService (UserModel, UserRepository): lazy.
    // 13. DeviceService holding UserModel and UserRepository: lazy.
    // 14. NetworkNodeMemoryCache with an empty cache: lazy.
    // 15. VirtualNetworkService (NetworkNodeMemoryCache, UserRepository, VirtualNetwork): lazy.
}

void DesktopMainBindings::putUtils() {
    // 17. DoroLogoutService: made, installed with BaseLogoutHandler::setGlobalInstance, logged as
    //     "DoroLogoutService 已注册为全局登出处理器", then registered permanently (logout), and
    //     under net::LogoutHandler for the manager client.
    // The forced-MFA presenter on MfaGatekeeper::instance (MFA gate): await
    //     MfaGatePromptDialog::show(mode, continue); continue closes the topmost dialog when one
    //     is open (kit::OverlayLayer::instance()->closeTopDialog()), awaits updateMaxSize,
    //     updateMinSize and setWindowSize with 384 x 732, then pushes "/mfa" with the mode as
    //     argument (kit::Navigator::root()->push). It is registered under net::MfaGatePresenter.
}

void DesktopMainBindings::putController() {
    // 18. NavigationRailController (looks up UserModel): made at once, permanent (desktop shell).
    // 19. CustomTitleController: made at once, permanent; start hook follows a manager flag.
}

void DesktopMainBindings::registerVpnService() {
    // 20. VpnConnectionController (UserModel, VirtualNetworkService, VirtualNetwork): made at
    //     once, permanent; its start hook binds node latency and connectivity refresh.
    // Then WindowsPowerService::initialize() is started (power events).
    // 21. BaseVpnStageMonitor -> WindowsVpnStageMonitor: lazy.
    // The WindowsVpnService is made at once (not yet registered).
    // The API layer's connection-busy predicate (GrpcErrorMessage::setCheckNetworkToastSuppressor):
    //     true while the controller's display state is reconnecting, connecting or disconnecting.
    //     Until the controller is here nothing suppresses the toast.
    // 22. VpnService: lazy; the factory hands out the WindowsVpnService made above.
}

}  // namespace doro
