#include "service_fakes.h"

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
#include <QLocale>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using namespace repostest;
using namespace doro;
using Reply = FakeManager::Reply;
using doro::DesktopHomePage;
using doro::DesktopHomeSidePanel;
using doro::HomeNavDestination;

class RecordingLauncher : public doro::UrlLauncher {
public:
    QList<QUrl> opened;
    void launch(const QUrl& url) override { opened.append(url); }
};

// The home page with its side panel over the real account services on the fake manager; the
// embedded screens find them in the registry.
class HomeSidePanel : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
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
        settle();
        side = page->sidePanel()->findChild<DesktopHomeSidePanel*>();
        ASSERT_NE(side, nullptr);
    }

    void TearDown() override {
        layer->closeAllDialogs();
        settle();
        page->dispose();
        delete page;
        settle();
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

    static void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    void select(HomeNavDestination d) {
        QCoro::waitFor(page->openPanelFromTray(static_cast<int>(d)));
        settle();
    }
    template <class W>
    W* shown() const {
        return side->content() ? side->content()->findChild<W*>() : nullptr;
    }
    static QString outDir() {
        const QString dir =
            qEnvironmentVariable("DORO_TEST_OUTPUT_DIR", QStringLiteral(".")) + QStringLiteral("/connection");
        QDir().mkpath(dir);
        return dir;
    }
    void render(const QString& name) {
        for (const bool zh : {true, false}) {
            kit::Translations::instance().setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China)
                                                       : QLocale(QLocale::English, QLocale::UnitedStates));
            settle();
            window.grab().save(outDir() + QLatin1Char('/') + name + (zh ? "_zh" : "_en") + QStringLiteral(".png"));
        }
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
    }

    RecordingLauncher launcher;
    engine::MessengerHub hub;
    QWidget window;
    QStackedWidget* stack = new QStackedWidget(&window);
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    WindowManager wm{hub.appSide()};
    kit::OverlayLayer* layer = nullptr;
    DesktopHomePage* page = nullptr;
    DesktopHomeSidePanel* side = nullptr;
};

TEST_F(HomeSidePanel, ContentPerDestinationAndFlag) {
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
    EXPECT_EQ(side->mySubscribeController(), nullptr);
    render("side_panel_choose_plan");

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
}

TEST_F(HomeSidePanel, CheckoutIsConsumedOnlyForAPayIntent) {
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
    EXPECT_EQ(header->controller(), side->deviceManagementController());
    pumpUntil([&] { return side->deviceManagementController()->loadedOnce(); });
    settle();
    EXPECT_FALSE(header->showsLoading());
    EXPECT_FALSE(header->text().contains("-/-"));
    const int lists = manager->callCount("DeviceList");

    // Opening the devices again refreshes the live screen before the content is rebuilt.
    select(HomeNavDestination::loginDevices);
    pumpUntil([&] { return manager->callCount("DeviceList") > lists; });
    EXPECT_EQ(manager->callCount("DeviceList"), lists + 1);

    // Without a live device screen the header reads "-/-".
    doro::DeviceHeaderLine orphan(model.get());
    EXPECT_TRUE(orphan.text().contains("-/-"));
    EXPECT_FALSE(orphan.showsLoading());
}

}  // namespace
