// Devices, settings, the manager-address page and the plan chooser with its dialogs, over the
// demo account.
#include "demo_account.h"
#include "settings_fixture.h"
#include "settings_flows.h"
#include "shots.h"

#include "shared/base/external_url.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/subscription/base_sub_service.h"
#include "shared/common/subscription/subscription_dialogs.h"
#include "shared/common/widgets/device_card/device_info_card.h"
#include "shared/models/manager_config.h"
#include "shared/modules/config_manager/common_config_manager_widget.h"
#include "shared/modules/config_manager/login_manager_switch.h"
#include "shared/modules/device_management/common_device_management_widget.h"
#include "shared/modules/more_settings/common_more_settings_widget.h"
#include "shared/modules/subscription_plan/common_subscription_plan_widget.h"

#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"
#include "vexa_components/components/m_info_card/m_info_card.h"

#include "kit/translations.h"

#include <QPushButton>
#include <QTest>

using namespace settingstest;
using Reply = FakeManager::Reply;

namespace {

// Swallows link openings, so a page under test cannot start a browser on the machine running the
// case.
class NoSettingsLauncher : public doro::UrlLauncher {
public:
    void launch(const QUrl&) override {}
};

// Stands in for the app's reaction to a changed manager: nothing is cleared, and the task
// completes at once, so a caller awaiting it carries on directly.
class NoSwitch : public doro::SignInManagerSwitch {
public:
    void clearReconnectBeforeSignIn() override {}
    QCoro::Task<> handleManagerSwitched() override { co_return; }
};

// One page at a time lives in the fixture's window, tracked by page. Cases build it through
// place(), which closes the former one, and must close it themselves when it uses objects local to
// the case.
class SettingsScreens : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        window->setAutoFillBackground(true);
        // The demo account has to exist on the fake manager before its token is used. The token
        // goes both into the app state and into the login storage.
        demo = manager->installDemoAccount();
        app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
        doro::UserLoginStorage::setAccessToken(QString::fromLatin1(FakeManager::kDemoAccessToken));
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        QCoro::waitFor(doroManager->joinManager(QString::fromStdString(manager->address())));
        managerConfig = std::make_unique<ManagerConfig>();
        // The launcher is a member of this fixture, so the shared pointer gets a deleter that does
        // nothing. TearDown() removes the entry before the member is destroyed.
        kit::Deps::instance().put<doro::UrlLauncher>(std::shared_ptr<doro::UrlLauncher>(&launcher, [](auto*) {}));
    }
    void TearDown() override {
        closePage();
        kit::Deps::instance().remove<doro::UrlLauncher>({}, true);
        SettingsFixture::TearDown();
    }
    // Closes the dialogs and the page (before what the page uses goes).
    void closePage() {
        layer->closeAllDialogs();
        settingstest::settle();
        // A QPointer turns null when its widget is destroyed, so a page that is already gone is
        // not deleted twice, and a repeated closePage() has nothing left to do.
        if (page) {
            // page is held as a plain QWidget, hence the cast to reach dispose(). A widget that is
            // not a BaseViewCore is just deleted.
            if (auto* b = dynamic_cast<doro::BaseViewCore*>(page.data())) b->dispose();
            delete page.data();
        }
        settingstest::settle();
    }
    template <class W>
    W* place(W* w, int width) {
        closePage();
        page = w;
        // No layout manages the page, so it needs its geometry set by hand. The height is fixed at
        // 732 and the caller picks the width, for example 384 for the devices and 256 for the
        // settings.
        w->setGeometry(0, 0, width, 732);
        w->mount();
        w->show();
        settingstest::settle();
        return w;
    }
    // With no build step, render only switches the language and saves the page as it stands.
    void shot(const QString& area, const QString& name, const std::function<void()>& build = {}) {
        EXPECT_TRUE(screens::render(window.get(), area, name, build)) << name.toStdString();
    }

    std::shared_ptr<fake::DemoAccount> demo;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<ManagerConfig> managerConfig;
    NoSettingsLauncher launcher;
    NoSwitch signIn;
    QPointer<QWidget> page;
};

TEST_F(SettingsScreens, DevicesListRenameAndDelete) {
    // The same serial goes into the model and onto the added device, so the list holds an entry
    // for this machine. Both are set before the page is made and loads its list.
    model->deviceModel.deviceId = QStringLiteral("demo-serial-me");
    demo->addDevice("demo-device-me", "This PC", "demo-serial-me", false);
    auto* devices = place(new doro::CommonDeviceManagementWidget(*model, *deviceService, {}, window.get()), 384);
    // Both conditions are needed: before the first load has begun, "not loading" would be true as
    // well.
    ASSERT_TRUE(waitFor([&] { return devices->controller()->loadedOnce() && !devices->controller()->loading(); }));
    shot(QStringLiteral("devices"), QStringLiteral("list"));
    // The next step indexes the second card, so a shorter list has to end the case here.
    ASSERT_GE(devices->cards().size(), 2);
    shot(QStringLiteral("devices"), QStringLiteral("renaming"), [&] { devices->cards()[1]->card()->enterRename(); });
    settingstest::settle();
    // A language switch rebuilds the cards: each step takes the card shown now.
    shot(QStringLiteral("devices"), QStringLiteral("action_menu"), [&] {
        devices->cards().back()->card()->openActionMenu();
        settingstest::settle();
    });
    // The confirmation opened afresh in each language: its texts are made with it.
    shot(QStringLiteral("devices"), QStringLiteral("delete_dialog"), [&] {
        layer->closeAllDialogs();
        settingstest::settle();
        doro::DeviceInfoCard* other = devices->cards().back();
        // The menu opened for the previous picture may still be there, so it is opened only when
        // the card has none.
        if (!other->card()->menu()) {
            other->card()->openActionMenu();
            settingstest::settle();
        }
        ASSERT_NE(other->card()->menu(), nullptr);
        // Picks the last entry of the menu. The point (5, 5) lies just inside the item's top left
        // corner.
        QTest::mouseClick(other->card()->menu()->items().back(), Qt::LeftButton, {}, QPoint(5, 5));
        settingstest::settle();
    });
}

TEST_F(SettingsScreens, SettingsRowsAndTheLanguageMenu) {
    model->deviceModel.appVersion = QStringLiteral("1.4.2");
    // Both switches are on before the widget is constructed, so its first build already has the
    // optional rows.
    managerConfig->showManagerAddressInHome.set(true);
    managerConfig->feedbackEnabled.set(true);
    auto* settings = place(new doro::CommonMoreSettingsWidget(*managerConfig, *model, doroManager.get(), nullptr,
                                                              nullptr, kit::Translations::instance(), {}, window.get()),
                           256);
    shot(QStringLiteral("settings"), QStringLiteral("all_rows"));
    // A language switch rebuilds the rows: each step takes the field shown now.
    const auto field = [&] {
        return settings->findChild<vexa::MDropdownField*>(QStringLiteral("settings.language.entry"));
    };
    ASSERT_NE(field(), nullptr);
    shot(QStringLiteral("settings"), QStringLiteral("language_menu"), [&] {
        // A menu left open from the other language is closed first. The field is then looked up
        // again for opening, because settling in between may have replaced it.
        field()->closeMenu();
        settingstest::settle();
        field()->openMenu();
    });
    // render has just gone back to English, so this takes the field shown now, if there is one,
    // and closes its menu before the tip is pictured.
    if (auto* shown = field()) shown->closeMenu();
    settingstest::settle();
    shot(QStringLiteral("settings"), QStringLiteral("manager_tip"), [&] { settings->showManagerAddressTip(); });
}

TEST_F(SettingsScreens, TheManagerAddressPage) {
    // Local to this case and used by the page by reference, which makes the closePage() at the end
    // necessary.
    net::LoginService loginService(doroManager.get(), *model, *logins, client.get(), &fake, nullptr, nullptr);
    auto* cm = place(new doro::CommonConfigManagerWidget(*doroManager, loginService, client.get(), *model, &signIn, {},
                                                         window.get()),
                     384);
    // Asks the page to refresh itself after the language switch, so its texts are those of the
    // language being saved.
    shot(QStringLiteral("manager"), QStringLiteral("address"), [&] { cm->setState(); });
    // Submitting an empty address leads to the state of the next picture. It is awaited so that
    // the outcome is in place before the page is grabbed.
    QCoro::waitFor(cm->controller()->setAddress(QString()));
    settingstest::settle();
    shot(QStringLiteral("manager"), QStringLiteral("address_error"), [&] { cm->setState(); });
    // Clicked once, outside the build step, because a second click for the other language might
    // close the popup again.
    cm->moreButton()->click();
    settingstest::settle();
    shot(QStringLiteral("manager"), QStringLiteral("official_popup"), [&] { cm->setState(); });
    // Closes the page while loginService still exists; leaving it to TearDown() would be too late.
    closePage();
}

TEST_F(SettingsScreens, PlanChooserAndPayDialog) {
    managerConfig->subscriptionEnabled.set(true);
    doro::BaseSubService subs(*managerConfig, *model, *userService);
    // The reply must be set before the chooser is made, as the chooser loads its products from it.
    // Stripe counts in the smallest unit of a currency, so 9999 in usd is 99.99 and 999 is 9.99.
    manager->setReply(
        "GetStripeProductInfo",
        Reply::ok(fake::stripeProducts({{"Pro", "yearly", "usd", 9999}, {"Basic", "monthly", "usd", 999}})));
    auto* chooser = place(new doro::CommonSubscriptionPlanWidget(*managerConfig, &subs, window.get()), 256);
    waitFor([&] { return !chooser->controller()->loading(); });
    shot(QStringLiteral("plans"), QStringLiteral("chooser"), [&] { chooser->setState(); });
    shot(QStringLiteral("plans"), QStringLiteral("pay_dialog"), [&] {
        // Removes the dialog of the previous language, so that one pay dialog is open in each
        // picture.
        layer->closeAllDialogs();
        settingstest::settle();
        doro::SubscriptionManager::showPayDialog(window.get(), [] {});
    });
    // The chooser holds a pointer to subs, which ends with this case, so the page goes first.
    closePage();
}

}  // namespace
