// The route pages in their frame with the title bar, and the home rail with its tooltip.
#include "doro/common/routes/app_pages.h"
#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/common/widgets/custom_title_bar.h"
#include "doro/main/startup_steps.h"
#include "doro/pages/desktop_home_page.h"
#include "doro/pages/desktop_route_pages.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"

#include "engine/binary_messenger.h"
#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include "connection_panel_fixture.h"
#include "shell_fakes.h"
#include "shots.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QLocale>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {
using namespace doro;

using namespace shelltest;

// The route pages over the real connection controller (PanelFixture), so the home route shows its
// connection panel as in the app.
class ShellScreens : public paneltest::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        registerTranslationTables();
        kit::Deps& deps = kit::Deps::instance();
        deps.put<UserModel>(std::shared_ptr<UserModel>(model.get(), [](UserModel*) {}), {}, true);
        deps.put<ManagerConfig>(std::shared_ptr<ManagerConfig>(&managerConfig, [](ManagerConfig*) {}), {}, true);
        deps.put<AccessControlModel>(std::shared_ptr<AccessControlModel>(&access, [](AccessControlModel*) {}), {},
                                     true);
        deps.put<VpnConnectionController>(
            std::shared_ptr<VpnConnectionController>(controller.get(), [](VpnConnectionController*) {}), {}, true);
        deps.put<VirtualNetwork>(std::shared_ptr<VirtualNetwork>(&vn, [](VirtualNetwork*) {}), {}, true);
        deps.put<ConnectionToasts>(std::shared_ptr<ConnectionToasts>(&toasts, [](ConnectionToasts*) {}), {}, true);
        deps.put<VpnService>(session, {}, true);
        restoreWith({paneltest::network("net-1", "Office", 2)}, {paneltest::node("n1", "Tokyo")});
        window.setFixedSize(384, 732);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        WindowManager::setInstance(&wm);
        WindowManagerUtil::resetInstanceForTest();
        nav.setRoutes(AppPages::routes());
        kit::Navigator::setRoot(&nav);
        kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
        window.show();
    }
    void TearDown() override {
        // The home page goes before the controller it follows.
        nav.offAll(QStringLiteral("/config_manager"));
        screens::settle();
        kit::Navigator::setRoot(nullptr);
        WindowManagerUtil::resetInstanceForTest();
        WindowManager::setInstance(nullptr);
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<VpnService>({}, true);
        deps.remove<ConnectionToasts>({}, true);
        deps.remove<VirtualNetwork>({}, true);
        deps.remove<VpnConnectionController>({}, true);
        deps.remove<AccessControlModel>({}, true);
        deps.remove<ManagerConfig>({}, true);
        deps.remove<UserModel>({}, true);
        PanelFixture::TearDown();
    }
    void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    DesktopHomePage* pushHome() {
        services.connection = &connection;
        services.tray = &tray;
        auto* page = new DesktopHomePage(services);
        stack->addWidget(page);
        stack->setCurrentWidget(page);
        kit::mount(page);
        settle();
        return page;
    }

    TempStore store;
    engine::MessengerHub hub;
    QWidget window;
    QStackedWidget* stack = new QStackedWidget(&window);
    kit::Navigator nav{stack};
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    WindowManager wm{hub.appSide()};
    FakeTray tray;
    FakeConnection connection;
    HomeServices services;
};

TEST_F(ShellScreens, EveryRouteInItsFrame) {
    for (const char* route : {"/splash", "/login", "/config_manager", "/mfa", "/home"}) {
        ASSERT_NE(nav.offAll(QString::fromLatin1(route)), nullptr) << route;
        settle();
        EXPECT_TRUE(
            screens::render(&window, QStringLiteral("shell"), QString::fromLatin1(route + 1), [this] { settle(); }));
    }
    DesktopHomePage* home = pushHome();
    auto* devices = home->findChild<HomeNavItemButton*>("home.nav.login_devices");
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(screens::render(&window, QStringLiteral("shell"), QStringLiteral("home_rail_tooltip"), [&] {
        hover(devices);
        settle();
    }));
    home->dispose();
    delete home;
    settle();
}

}  // namespace
