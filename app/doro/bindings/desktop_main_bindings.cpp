#include "doro/bindings/desktop_main_bindings.h"

#include "doro/bindings/net_wiring.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/models/virtual_network.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/deps.h"

#include <memory>

namespace doro {

// Every registration below is made with kit::Deps::instance(): put(..., permanent = true) for
// objects made at once; the order is the creation order.

void DesktopMainBindings::dependencies() {
    // The user model follows the logger's memory tail by itself and clears it on reset.
    kit::Deps::instance().put(std::make_shared<UserModel>(), {}, true);
    kit::Deps::instance().put(std::make_shared<VirtualNetwork>(), {}, true);
    putService();
    putModel();
    putRepository();
}

void DesktopMainBindings::putService() {
    // Its start hook applies the stored language and its theme.
    kit::Deps::instance().put(std::make_shared<AppVersionService>(), {}, true);
}

void DesktopMainBindings::putModel() {
    kit::Deps& deps = kit::Deps::instance();
    // On the default key-value container.
    deps.put(std::make_shared<DoroManager>(), {}, true);
    // Follows the registered DoroManager's address and loads through its own ConfigRepository,
    // made at the first load.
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

}  // namespace doro
