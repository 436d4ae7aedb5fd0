// The home page's window and the account services it embeds, shared by the home fixtures.
#pragma once

#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/pages/desktop_home_page.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "pump.h"
#include "shared/base/external_url.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/net/services/device_service.h"
#include "shared/net/services/user_service.h"

#include "engine/binary_messenger.h"
#include "kit/deps.h"
#include "kit/mountable.h"
#include "kit/overlay.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace hometest {

using namespace doro;

// The deleter does nothing, so the returned pointer never frees the object. The caller keeps
// ownership and has to keep the object alive until each copy handed out has been dropped, for
// example until removeHomeServices() has run.
template <class T>
std::shared_ptr<T> borrowed(T* p) {
    return std::shared_ptr<T>(p, [](T*) {});
}

// The account services the side panels embed, in the registry, and taken out again.
inline void putHomeServices(std::shared_ptr<UserModel> user, std::shared_ptr<ManagerConfig> config,
                            std::shared_ptr<AccessControlModel> access, std::shared_ptr<net::UserService> users,
                            std::shared_ptr<net::DeviceService> devices, std::shared_ptr<doro::UrlLauncher> launcher) {
    // Each put below is matched by a remove with the same trailing arguments in
    // removeHomeServices(); a service added here needs its counterpart there, or it stays
    // registered for the next test.
    kit::Deps& deps = kit::Deps::instance();
    deps.put<UserModel>(std::move(user), {}, true);
    deps.put<ManagerConfig>(std::move(config), {}, true);
    deps.put<AccessControlModel>(std::move(access), {}, true);
    deps.put<net::UserService>(std::move(users), {}, true);
    deps.put<net::DeviceService>(std::move(devices), {}, true);
    deps.put<doro::UrlLauncher>(std::move(launcher), {}, true);
}

// Goes in the reverse order of putHomeServices(): the user model went in first and comes out last.
inline void removeHomeServices() {
    kit::Deps& deps = kit::Deps::instance();
    deps.remove<doro::UrlLauncher>({}, true);
    deps.remove<net::DeviceService>({}, true);
    deps.remove<net::UserService>({}, true);
    deps.remove<AccessControlModel>({}, true);
    deps.remove<ManagerConfig>({}, true);
    deps.remove<UserModel>({}, true);
}

// The home page in a 640 x 732 window with the window manager and its own overlay layer.
struct HomeWindow {
    static void settle() { dorotest::settle(20); }

    // Puts the window manager and the overlay layer in force before the page is built and mounted,
    // so the page can already reach both. Call it once per HomeWindow, since it installs the
    // window's layout.
    void open() {
        window.setFixedSize(640, 732);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        WindowManager::setInstance(&wm);
        doro::WindowManagerUtil::resetInstanceForTest();
        layer = new kit::OverlayLayer(&window);
        kit::OverlayLayer::setInstance(layer);
        page = new DesktopHomePage({});
        stack->addWidget(page);
        kit::mount(page);
        window.show();
        settle();
    }

    // Closes the page; `previous` becomes the overlay layer in force again.
    void close(kit::OverlayLayer* previous = nullptr) {
        // Dialogs go first, while the page they may have been opened from still exists.
        layer->closeAllDialogs();
        settle();
        // The page is disposed before it is deleted, and the global pointers are withdrawn only
        // after that, so its teardown still finds the layer and the window manager.
        page->dispose();
        delete page;
        page = nullptr;
        settle();
        kit::OverlayLayer::setInstance(previous);
        doro::WindowManagerUtil::resetInstanceForTest();
        WindowManager::setInstance(nullptr);
    }

    // The order of these members matters. The plugin and wm are built from hub, and the plugin
    // also takes the window's address, so hub and window come first and are destroyed after them.
    engine::MessengerHub hub;
    QWidget window;
    QStackedWidget* stack = new QStackedWidget(&window);
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    WindowManager wm{hub.appSide()};
    kit::OverlayLayer* layer = nullptr;
    DesktopHomePage* page = nullptr;
};

}  // namespace hometest
