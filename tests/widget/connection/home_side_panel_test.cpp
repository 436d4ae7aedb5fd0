/*
 * Drives the home page's side panel in a real window and checks which screen it shows for each
 * destination or page flag tried. A test selects a destination or emits an action on a screen's
 * controller, lets the window settle, then reads the content id, the embedded widget and the page
 * state. Changing the content replaces the embedded screen, so widgets and controllers have to be
 * fetched again after each switch. The fixture's registry supplies the services, and its fake
 * manager counts the requests that the device test relies on.
 */
#include "home_page_fixture.h"

#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/pages/desktop_home_page.h"
#include "doro/pages/desktop_home_side_panel.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "shared/base/external_url.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/subscription/subscription_type.h"
#include "shared/models/manager_config.h"
#include "shared/modules/account_setting/common_account_setting_widget.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/device_management/common_device_management_controller.h"
#include "shared/modules/device_management/common_device_management_widget.h"
#include "shared/modules/feedback/common_feedback_detail_widget.h"
#include "shared/modules/feedback/common_feedback_list_widget.h"
#include "shared/modules/feedback/common_feedback_submit_widget.h"
#include "shared/modules/feedback/feedback_panel_widget.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/my_subscribe/common_my_subscribe_widget.h"
#include "shared/modules/subscription_plan/common_subscription_plan_controller.h"
#include "shared/modules/subscription_plan/common_subscription_plan_widget.h"

#include "engine/binary_messenger.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using namespace hometest;
using doro::DesktopHomePage;
using doro::DesktopHomeSidePanel;
using doro::HomeNavDestination;

// The home page with its side panel; `side` is the panel the page made.
class HomeSidePanel : public HomePageFixture {
protected:
    void SetUp() override {
        HomePageFixture::SetUp();
        // Looked up only after the base SetUp, which opens the window that holds the page. A
        // failed assertion here is fatal, so googletest skips the test body and no test runs with
        // a null panel.
        side = page->sidePanel()->findChild<DesktopHomeSidePanel*>();
        ASSERT_NE(side, nullptr);
    }

    // Searches below the content widget, not the content widget itself. The result is null when
    // the panel is empty or shows another screen, and a found pointer is good only until the
    // content is replaced.
    template <class W>
    W* shown() const {
        return side->content() ? side->content()->findChild<W*>() : nullptr;
    }
    static QString outDir() {
        // Without the variable the pictures go to ./connection under the working directory. mkpath
        // also creates missing parents and accepts a directory that already exists.
        const QString dir =
            qEnvironmentVariable("DORO_TEST_OUTPUT_DIR", QStringLiteral(".")) + QStringLiteral("/connection");
        QDir().mkpath(dir);
        return dir;
    }
    // Saves the whole window once per language for viewing; nothing is compared. For example,
    // "side_panel_devices" gives side_panel_devices_zh.png and side_panel_devices_en.png.
    void render(const QString& name) {
        for (const bool zh : {true, false}) {
            kit::Translations::instance().setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China)
                                                       : QLocale(QLocale::English, QLocale::UnitedStates));
            // The grab must wait until the window has taken in the new locale, or the picture
            // could still show the previous language.
            settle();
            window.grab().save(outDir() + QLatin1Char('/') + name + (zh ? "_zh" : "_en") + QStringLiteral(".png"));
        }
        // Leaves US English set whatever the order of the loop, because the checks that follow a
        // render expect the fixture's locale.
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
    }

    // Not owned: it is a descendant of the page's side panel widget and must not be used once the
    // window is closed.
    DesktopHomeSidePanel* side = nullptr;
};

TEST_F(HomeSidePanel, ContentPerDestinationAndFlag) {
    // Nothing has been selected yet, so the panel starts without content.
    EXPECT_TRUE(side->contentId().isEmpty());
    select(HomeNavDestination::mySubscription);
    EXPECT_EQ(side->contentId(), "home.side_panel.my_subscription");
    EXPECT_NE(shown<doro::CommonMySubscribeWidget>(), nullptr);
    render("side_panel_my_subscription");

    // The subscription screen's upgrade request opens the plan chooser.
    ASSERT_NE(side->mySubscribeController(), nullptr);
    side->mySubscribeController()->requestUpgrade();
    settle();
    EXPECT_TRUE(page->state().showChoosePlan);
    EXPECT_EQ(side->contentId(), "home.side_panel.choose_plan");
    EXPECT_NE(shown<doro::CommonSubscriptionPlanWidget>(), nullptr);
    // The accessor goes null once its screen has been replaced, so it also tells whether the
    // subscription screen is live.
    EXPECT_EQ(side->mySubscribeController(), nullptr);
    render("side_panel_choose_plan");

    // Selecting a destination takes over from the plan chooser, which was opened by a page flag
    // and not by a destination.
    select(HomeNavDestination::loginDevices);
    EXPECT_EQ(side->contentId(), "home.side_panel.login_devices");
    EXPECT_NE(shown<doro::CommonDeviceManagementWidget>(), nullptr);
    render("side_panel_devices");

    select(HomeNavDestination::moreSettings);
    EXPECT_EQ(side->contentId(), "home.side_panel.more_settings");
    auto* settings = shown<doro::CommonMoreSettingsWidget>();
    ASSERT_NE(settings, nullptr);
    render("side_panel_more_settings");

    // More settings asks for account security, then for feedback; both are consumed.
    settings->controller()->emitUiAction(doro::UiActionType::accountSettingNavigateToAccountSecurity);
    settle();
    EXPECT_TRUE(page->state().showAccountSecurity);
    EXPECT_EQ(side->contentId(), "home.side_panel.account_security");
    EXPECT_NE(shown<CommonAccountSettingWidget>(), nullptr);
    EXPECT_NE(side->accountSettingController(), nullptr);
    render("side_panel_account_security");
    // The account page's own 16 px side space is the only one: "Authenticator App" stays on one line.
    auto* nameRow = side->content()->findChild<QWidget*>(QStringLiteral("account.username.row"));
    ASSERT_NE(nameRow, nullptr);
    // The content is 256 px wide, so one 16 px space at each side leaves 224. A second such space
    // added by the panel would leave 192 and fail here.
    EXPECT_EQ(nameRow->width(), 256 - 2 * 16);
    // A language switch with the panel open retitles it.
    const auto title = [&] { return side->findChild<QLabel*>(QStringLiteral("home.side_panel.title"))->text(); };
    kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
    settle();
    EXPECT_EQ(title(), QString::fromUtf8("账号与安全"));
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    settle();
    EXPECT_EQ(title(), QStringLiteral("Account"));

    // Clearing the flag uncovers the more settings screen again. Its widget is fetched anew, as
    // the earlier pointer belonged to content that account security replaced.
    page->setShowAccountSecurity(false);
    settle();
    settings = shown<doro::CommonMoreSettingsWidget>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(side->accountSettingController(), nullptr);
    settings->controller()->emitUiAction(doro::UiActionType::moreSettingsNavigateToFeedback);
    settle();
    EXPECT_EQ(side->contentId(), "home.side_panel.feedback");
    auto* feedback = shown<doro::FeedbackPanelWidget>();
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(bool(page->state().feedbackCanExit));
    render("side_panel_feedback");
    // The feedback panel's pages keep their own 16 px at each side and no more.
    EXPECT_EQ(feedback->width(), 256);
}

TEST_F(HomeSidePanel, CheckoutIsConsumedOnlyForAPayIntent) {
    // Opens the chooser through the page's handler without selecting my subscription first; that
    // panel is still what remains once the chooser closes.
    page->handleShowChoosePlan();
    settle();
    auto* chooser = shown<doro::CommonSubscriptionPlanWidget>();
    ASSERT_NE(chooser, nullptr);
    doro::CommonSubscriptionPlanController* c = chooser->controller();

    // Another payload goes on to the chooser's own page: nothing opens, the chooser stays.
    c->emitUiAction(doro::UiActionType::subscriptionCheckout, QStringLiteral("https://checkout.stripe.com/x"));
    settle();
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_TRUE(page->state().showChoosePlan);

    doro::SubscriptionPayIntent intent;
    intent.uri = QUrl(QStringLiteral("https://checkout.stripe.com/c/pay/demo"));
    c->emitUiAction(doro::UiActionType::subscriptionCheckout, QVariant::fromValue(intent));
    settle();
    // One pay intent has three effects: the link is launched, the chooser's flag is cleared and a
    // pay dialog appears. Comparing the whole list also rules out a second launch. The dialog is
    // sought in the overlay layer, outside the side panel.
    EXPECT_EQ(launcher.opened, QList<QUrl>{intent.uri});
    EXPECT_FALSE(page->state().showChoosePlan);
    EXPECT_EQ(side->contentId(), "home.side_panel.my_subscription");
    EXPECT_NE(layer->findChild<QWidget*>(QStringLiteral("subscription.pay.dialog")), nullptr);
}

TEST_F(HomeSidePanel, DeviceHeaderAndRefreshOnPanelChange) {
    select(HomeNavDestination::loginDevices);
    doro::DeviceHeaderLine* header = side->deviceHeader();
    ASSERT_NE(header, nullptr);
    ASSERT_NE(side->deviceManagementController(), nullptr);
    // Header and device screen share one controller, so the summary follows the same data and
    // loading state as the list.
    EXPECT_EQ(header->controller(), side->deviceManagementController());
    // The list arrives asynchronously; the header is checked only after the first load, when its
    // counts have replaced "-/-".
    pumpUntil([&] { return side->deviceManagementController()->loadedOnce(); });
    settle();
    EXPECT_FALSE(header->showsLoading());
    EXPECT_FALSE(header->text().contains("-/-"));
    // The summary is drawn in the brand colour, inside the panel's style sheet too.
    {
        const QImage drawn = header->grab().toImage();
        bool brand = false;
        for (int y = 0; y < drawn.height() && !brand; ++y)
            for (int x = 0; x < drawn.width() && !brand; ++x) {
                const QColor c = drawn.pixelColor(x, y);
                // Bounds rather than one exact colour leave room for antialiased text. A pixel of
                // (20, 120, 240) passes, while white fails on red and mid grey (120, 120, 120)
                // fails on blue. Both loops stop at the first match.
                brand = c.blue() > 200 && c.red() < 80 && c.green() > 80 && c.green() < 160;
            }
        EXPECT_TRUE(brand);
    }
    // Taken after the first load has ended, so that the difference below counts only requests
    // caused by opening the panel again.
    const int lists = manager->callCount("DeviceList");

    // Opening the devices again refreshes the live screen before the content is rebuilt.
    select(HomeNavDestination::loginDevices);
    // Waits for at least one more request; the exact count is checked only after loading has
    // ended, so a duplicate sent meanwhile would show. The controller is asked for on each poll
    // because the rebuild replaces the screen.
    pumpUntil([&] { return manager->callCount("DeviceList") > lists; });
    // The answer handled too: a request left in flight would outlive the fixture's services.
    pumpUntil([&] { return !side->deviceManagementController()->loading.value(); });
    settle();
    EXPECT_EQ(manager->callCount("DeviceList"), lists + 1);

    // Without a live device screen the header reads "-/-".
    doro::DeviceHeaderLine orphan(model.get());
    EXPECT_TRUE(orphan.text().contains("-/-"));
    EXPECT_FALSE(orphan.showsLoading());
}

TEST_F(HomeSidePanel, ScreensFindTheirServicesWhenTheirPanelOpens) {
    kit::Deps& deps = kit::Deps::instance();
    // Only the registry entry goes; the fixture's deviceService object stays alive and is
    // registered again below. The page already exists, so this shows that the lookup happens when
    // the panel opens.
    deps.remove<net::DeviceService>({}, true);
    select(HomeNavDestination::loginDevices);
    // The id still names the chosen destination although its screen could not be built; a
    // placeholder widget whose name ends in ".empty" takes the screen's place.
    EXPECT_EQ(side->contentId(), "home.side_panel.login_devices");
    EXPECT_EQ(shown<doro::CommonDeviceManagementWidget>(), nullptr);
    EXPECT_NE(side->content()->findChild<QWidget*>(QStringLiteral("home.side_panel.login_devices.empty")), nullptr);
    // The header made before the screen failed went with it.
    EXPECT_EQ(side->deviceHeader(), nullptr);

    // Registered after the page was made, the service is found when the panel opens again.
    deps.put<net::DeviceService>(borrowed(deviceService.get()), {}, true);
    // Leaving for another destination and coming back opens the devices panel anew, which repeats
    // the service lookup.
    select(HomeNavDestination::moreSettings);
    select(HomeNavDestination::loginDevices);
    ASSERT_NE(shown<doro::CommonDeviceManagementWidget>(), nullptr);
    ASSERT_NE(side->deviceManagementController(), nullptr);
    // Lets the first load finish before the test ends, so its request is not left running into
    // TearDown.
    pumpUntil([&] { return side->deviceManagementController()->loadedOnce(); });
    settle();
}

}  // namespace
