// The route pages in their frame with the title bar, and the home rail with its tooltip.
#include "doro/common/routes/app_pages.h"
#include "doro/common/routes/registered_home_panels.h"
#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/common/widgets/custom_title_bar.h"
#include "doro/main/startup_steps.h"
#include "doro/pages/desktop_home_page.h"
#include "doro/pages/desktop_route_pages.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "pump.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"
#include "shared/net/services/login_service.h"

#include "engine/binary_messenger.h"
#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include "connection_panel_fixture.h"
#include "login_fixture.h"
#include "shell_fakes.h"
#include "shots.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLocale>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {
using namespace doro;

using namespace shelltest;

// True when the picture below the 48 px title bar holds more than its background colour.
bool hasContentBelowTitleBar(const QImage& picture) {
    // One known pixel format makes the colour comparison below a plain comparison of QRgb values.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // A picture no taller than the title bar has no rows to look at, so it counts as empty.
    if (image.height() <= 48) return false;
    // The bottom left pixel is taken as the background colour. Any other colour counts as content,
    // a gradient included.
    const QRgb background = image.pixel(0, image.height() - 1);
    // Stops at the first differing pixel. An empty page of 384 x 732 pixels is the costly case:
    // rows 48 to 731 are 684 rows, or 262656 pixels.
    for (int y = 48; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) return true;
    return false;
}

// The route pages over the real connection controller (PanelFixture), so the home route shows its
// connection panel as in the app, and over the real sign-in services on the fake manager, so the
// sign-in and MFA routes show their forms.
class ShellScreens : public paneltest::PanelFixture {
protected:
    // Services come first, then their entries in the registry, then the window and the navigator,
    // so a route opened later finds what it looks up.
    void SetUp() override {
        PanelFixture::SetUp();
        registerTranslationTables();
        KvStore::setInstance(&store.store());
        doroManager = std::make_unique<DoroManager>(store.store());
        // A fatal failure in SetUp() makes GoogleTest skip the test body, though TearDown() still
        // runs.
        ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(QString::fromStdString(manager->address()))));
        login = std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &language,
                                                    &dialog, &managerConfig);
        kit::Deps& deps = kit::Deps::instance();
        // The fixture stays the owner: this entry and those below wrap members or fixture objects
        // in shared pointers whose deleter does nothing. They must therefore leave the registry
        // before the objects are destroyed.
        deps.put<net::LoginService>(std::shared_ptr<net::LoginService>(login.get(), [](net::LoginService*) {}), {},
                                    true);
        deps.put<DoroManager>(std::shared_ptr<DoroManager>(doroManager.get(), [](DoroManager*) {}), {}, true);
        deps.put<net::GrpcClient>(std::shared_ptr<net::GrpcClient>(client.get(), [](net::GrpcClient*) {}), {}, true);
        deps.put<net::LanguageInfo>(std::shared_ptr<net::LanguageInfo>(&language, [](net::LanguageInfo*) {}), {}, true);
        deps.put<UserModel>(std::shared_ptr<UserModel>(model.get(), [](UserModel*) {}), {}, true);
        deps.put<ManagerConfig>(std::shared_ptr<ManagerConfig>(&managerConfig, [](ManagerConfig*) {}), {}, true);
        deps.put<AccessControlModel>(std::shared_ptr<AccessControlModel>(&access, [](AccessControlModel*) {}), {},
                                     true);
        deps.put<VpnConnectionController>(
            std::shared_ptr<VpnConnectionController>(controller.get(), [](VpnConnectionController*) {}), {}, true);
        deps.put<VirtualNetwork>(std::shared_ptr<VirtualNetwork>(&vn, [](VirtualNetwork*) {}), {}, true);
        deps.put<ConnectionToasts>(std::shared_ptr<ConnectionToasts>(&toasts, [](ConnectionToasts*) {}), {}, true);
        // Handed over directly, without the do-nothing deleter of the entries above.
        deps.put<VpnService>(session, {}, true);
        // One network and one node give the home route's connection panel something to show.
        restoreWith({paneltest::network("net-1", "Office", 2)}, {paneltest::node("n1", "Tokyo")});
        // A fixed size keeps the pictures the same size whatever the pages ask for.
        window.setFixedSize(384, 732);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        WindowManager::setInstance(&wm);
        WindowManagerUtil::resetInstanceForTest();
        // The routes have to be known before the first offAll(), which looks them up by name.
        nav.setRoutes(AppPages::routes());
        kit::Navigator::setRoot(&nav);
        // This sets the language in which the first route is opened. render sets language and
        // theme itself for each picture and leaves English behind, so later routes are opened in
        // English.
        kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
        window.show();
    }
    void TearDown() override {
        // The home page goes before the controller it follows.
        nav.offAll(QStringLiteral("/config_manager"));
        // This settle also carries out deferred deletes, which the fixture's own settle() does not
        // ask for. Pages queued for deletion thus go while the services they use are still
        // registered.
        screens::settle();
        kit::Navigator::setRoot(nullptr);
        WindowManagerUtil::resetInstanceForTest();
        WindowManager::setInstance(nullptr);
        kit::Deps& deps = kit::Deps::instance();
        // The entries go in the reverse order of SetUp(), ending with the login service, so
        // nothing can look up an object that is destroyed below.
        deps.remove<VpnService>({}, true);
        deps.remove<ConnectionToasts>({}, true);
        deps.remove<VirtualNetwork>({}, true);
        deps.remove<VpnConnectionController>({}, true);
        deps.remove<AccessControlModel>({}, true);
        deps.remove<ManagerConfig>({}, true);
        deps.remove<UserModel>({}, true);
        deps.remove<net::LanguageInfo>({}, true);
        deps.remove<net::GrpcClient>({}, true);
        deps.remove<DoroManager>({}, true);
        deps.remove<net::LoginService>({}, true);
        // The login service was built on the raw pointer of doroManager, so it has to go first.
        login.reset();
        doroManager.reset();
        // The store belongs to the fixture, so the global pointer to it is cleared before the
        // fixture is taken down.
        KvStore::setInstance(nullptr);
        PanelFixture::TearDown();
    }
    void settle() { dorotest::settle(10); }
    DesktopHomePage* pushHome() {
        // Fills the page's services with the fakes, so the rail can be shown without a real tray
        // or connection behind it.
        services.connection = &connection;
        services.tray = &tray;
        services.panels = std::make_shared<doro::RegisteredHomePanels>(kit::Deps::instance());
        auto* page = new DesktopHomePage(services);
        // The page goes straight onto the stack, not through the navigator, which gives the caller
        // a typed pointer. The caller also has to dispose and delete it.
        stack->addWidget(page);
        stack->setCurrentWidget(page);
        kit::mount(page);
        settle();
        return page;
    }

    // The MFA route resumes into a verification by authenticator, SMS or e-mail.
    void queueMfaResume() {
        // The reply waits in the fake manager until a resume is requested, so this must be called
        // before the MFA route is opened.
        auto result = std::make_shared<pb::Auth::FlowResult>();
        result->set_flow_token("mfa-flow-1");
        result->set_state(pb::Auth::LOGIN_FLOW_MFA_VERIFY);
        auto* email = result->add_available_mfa_methods();
        email->set_method(pb::Auth::MFA_METHOD_EMAIL);
        email->set_masked_target("m***@example.com");
        auto* sms = result->add_available_mfa_methods();
        sms->set_method(pb::Auth::MFA_METHOD_SMS);
        sms->set_masked_target("138****0002");
        // The country code travels apart from the masked number, which does not contain it.
        sms->set_country_code("86");
        // An authenticator has no address to send to, so this method carries no masked target.
        result->add_available_mfa_methods()->set_method(pb::Auth::MFA_METHOD_TOTP);
        manager->queueReply("AuthFlowResume", FakeManager::Reply::ok(result));
    }

    // The order of these members matters, as C++ builds them from top to bottom and destroys them
    // in reverse: the hub before the plugin and wm that use its two sides, and the window before
    // the stack and the navigator.
    engine::MessengerHub hub;
    logintest::ShownLanguage language;
    repostest::FakeTestCodeDialog dialog;
    std::unique_ptr<DoroManager> doroManager;
    std::unique_ptr<net::LoginService> login;
    QWidget window;
    // The window is the stack's parent and deletes it, so no code here has to.
    QStackedWidget* stack = new QStackedWidget(&window);
    kit::Navigator nav{stack};
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    WindowManager wm{hub.appSide()};
    FakeTray tray;
    FakeConnection connection;
    HomeServices services;
};

TEST_F(ShellScreens, EveryRouteInItsFrame) {
    queueMfaResume();
    // Each route with the control its form shows first.
    const std::pair<const char*, const char*> routes[] = {{"/splash", nullptr},
                                                          {"/login", "login.view"},
                                                          {"/config_manager", nullptr},
                                                          {"/mfa", "mfa.verify.module"},
                                                          {"/home", nullptr}};
    for (const auto& [route, form] : routes) {
        // Replaces the page shown so far. A null result means that no page came up, and the case
        // ends with the route's name.
        ASSERT_NE(nav.offAll(QString::fromLatin1(route)), nullptr) << route;
        settle();
        // Skipping the first character drops the slash: "/login" is saved as login_zh.png and
        // login_en.png. The init captures are there because C++17 does not let a lambda capture
        // structured bindings directly.
        EXPECT_TRUE(screens::render(&window, QStringLiteral("shell"), QString::fromLatin1(route + 1),
                                    [&, route = route, form = form] {
                                        settle();
                                        // Routes without a named control are still pictured, but
                                        // not checked for content.
                                        if (!form) return;
                                        // Searches anew on each call, since the control may appear
                                        // late or be replaced after a language switch.
                                        const auto shown = [&] {
                                            auto* control = window.findChild<QWidget*>(QString::fromLatin1(form));
                                            return control && control->isVisible();
                                        };
                                        pumpUntil(shown);
                                        // Repeats the condition after the wait, so running out of
                                        // time is reported with the route. The picture is still
                                        // saved, which helps to see what was there instead.
                                        EXPECT_TRUE(shown()) << route;
                                        settle();
                                        // A control can exist and count as visible while the
                                        // picture stays blank, so the pixels are checked too.
                                        EXPECT_TRUE(hasContentBelowTitleBar(window.grab().toImage())) << route;
                                    }));
    }
    DesktopHomePage* home = pushHome();
    auto* devices = home->findChild<HomeNavItemButton*>("home.nav.login_devices");
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(screens::render(&window, QStringLiteral("shell"), QStringLiteral("home_rail_tooltip"), [&] {
        // Hovered inside the build step, so the tooltip is brought up again after each language
        // switch.
        hover(devices);
        settle();
    }));
    // The page goes here, before TearDown() takes away the controller and the registry entries
    // behind it.
    home->dispose();
    delete home;
    settle();
}

}  // namespace
