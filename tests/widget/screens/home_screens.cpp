// The home page with its rail and each side panel open, over the real account services.
#include "home_page_fixture.h"
#include "shots.h"

#include "doro/pages/desktop_home_side_panel.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/my_subscribe/common_my_subscribe_controller.h"

namespace {

using namespace hometest;

class HomeScreens : public HomePageFixture {
protected:
    void SetUp() override {
        screens::setLanguage(QStringLiteral("en"));
        HomePageFixture::SetUp();
    }

    void shot(const QString& name) {
        EXPECT_TRUE(screens::render(&window, QStringLiteral("home"), name, [] { screens::settle(20); }))
            << name.toStdString();
    }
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
