// The home page with its rail and each side panel open, over the real account services.
#include "service_fakes.h"
#include "shots.h"

#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/pages/desktop_home_page.h"
#include "doro/pages/desktop_home_side_panel.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "shared/base/external_url.h"
#include "shared/common/i18n/languages.h"
#include "shared/models/manager_config.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/my_subscribe/common_my_subscribe_controller.h"

#include "engine/binary_messenger.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using namespace repostest;
using namespace doro;
using Reply = FakeManager::Reply;

class NoLauncher : public doro::UrlLauncher {
public:
    void launch(const QUrl&) override {}
};

class HomeScreens : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        screens::setLanguage(QStringLiteral("en"));
        kit::Deps& deps = kit::Deps::instance();
        deps.put<UserModel>(std::shared_ptr<UserModel>(model.get(), [](UserModel*) {}), {}, true);
        deps.put<ManagerConfig>(std::make_shared<ManagerConfig>(), {}, true);
        deps.put<AccessControlModel>(std::make_shared<AccessControlModel>(), {}, true);
        deps.put<net::UserService>(std::shared_ptr<net::UserService>(userService.get(), [](net::UserService*) {}), {},
                                   true);
        deps.put<net::DeviceService>(
            std::shared_ptr<net::DeviceService>(deviceService.get(), [](net::DeviceService*) {}), {}, true);
        deps.put<doro::UrlLauncher>(std::shared_ptr<doro::UrlLauncher>(&launcher, [](doro::UrlLauncher*) {}), {}, true);
        manager->setReply("UserGet", Reply::ok(user("alice")));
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
        screens::settle(20);
    }

    void TearDown() override {
        layer->closeAllDialogs();
        screens::settle(20);
        page->dispose();
        delete page;
        screens::settle(20);
        kit::OverlayLayer::setInstance(nullptr);
        doro::WindowManagerUtil::resetInstanceForTest();
        WindowManager::setInstance(nullptr);
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<doro::UrlLauncher>({}, true);
        deps.remove<net::DeviceService>({}, true);
        deps.remove<net::UserService>({}, true);
        deps.remove<AccessControlModel>({}, true);
        deps.remove<ManagerConfig>({}, true);
        deps.remove<UserModel>({}, true);
        ServicesFixture::TearDown();
    }

    void select(HomeNavDestination d) {
        QCoro::waitFor(page->openPanelFromTray(static_cast<int>(d)));
        screens::settle(20);
    }
    void shot(const QString& name) {
        EXPECT_TRUE(screens::render(&window, QStringLiteral("home"), name, [] { screens::settle(20); }))
            << name.toStdString();
    }

    NoLauncher launcher;
    engine::MessengerHub hub;
    QWidget window;
    QStackedWidget* stack = new QStackedWidget(&window);
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    WindowManager wm{hub.appSide()};
    kit::OverlayLayer* layer = nullptr;
    DesktopHomePage* page = nullptr;
};

TEST_F(HomeScreens, TheRailAndEverySidePanel) {
    auto* side = page->sidePanel()->findChild<DesktopHomeSidePanel*>();
    ASSERT_NE(side, nullptr);
    shot(QStringLiteral("home_closed"));
    select(HomeNavDestination::mySubscription);
    shot(QStringLiteral("side_my_subscription"));
    ASSERT_NE(side->mySubscribeController(), nullptr);
    side->mySubscribeController()->requestUpgrade();
    screens::settle(20);
    shot(QStringLiteral("side_choose_plan"));
    select(HomeNavDestination::loginDevices);
    shot(QStringLiteral("side_devices"));
    select(HomeNavDestination::moreSettings);
    shot(QStringLiteral("side_more_settings"));
    auto* settings = side->content() ? side->content()->findChild<doro::CommonMoreSettingsWidget*>() : nullptr;
    ASSERT_NE(settings, nullptr);
    settings->controller()->emitUiAction(doro::UiActionType::accountSettingNavigateToAccountSecurity);
    screens::settle(20);
    shot(QStringLiteral("side_account_security"));
    page->setShowAccountSecurity(false);
    screens::settle(20);
    settings = side->content()->findChild<doro::CommonMoreSettingsWidget*>();
    ASSERT_NE(settings, nullptr);
    settings->controller()->emitUiAction(doro::UiActionType::moreSettingsNavigateToFeedback);
    screens::settle(20);
    shot(QStringLiteral("side_feedback"));
}

}  // namespace
