/*
 * Drives the desktop pages in a real 384 x 732 window, with the tray and the connection replaced
 * by recording fakes. Route tests go through a navigator over the window's stack, while home page
 * tests put the page into that stack themselves and mount it. The window manager and its plug-in
 * are the two ends of one messenger hub, so a page's request to resize or hide acts on the test's
 * own window. Navigator root, window manager, language and the registered models are shared by the
 * process; setup installs them, and teardown unhooks those that live in the fixture.
 */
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
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/home_nav/common_home_nav_bar.h"

#include "engine/binary_messenger.h"
#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include "shell_fakes.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QAccessible>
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

// Without the environment variable the path is relative, so the pictures go to a "shell" folder
// under the working directory. An existing folder is kept.
QString outDir() {
    const QString dir = QDir(qEnvironmentVariable("DORO_TEST_OUTPUT_DIR")).filePath("shell");
    QDir().mkpath(dir);
    return dir;
}

class ShellPages : public ::testing::Test {
protected:
    // The two models are registered once and shared by the tests of the suite, so a value such as
    // subscriptionEnabled carries over from one test to the next. A test that depends on it sets
    // it first.
    static void SetUpTestSuite() {
        registerTranslationTables();
        kit::Deps::instance().put(std::make_shared<UserModel>(), {}, true);
        kit::Deps::instance().put(std::make_shared<ManagerConfig>(), {}, true);
    }
    // The window manager instance is in place before its helper is reset, and the routes before
    // the navigator becomes the root. Tests start in Chinese.
    void SetUp() override {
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
    // The process-wide hooks hold addresses of fixture members, so they are cleared here, before
    // those members are destroyed.
    void TearDown() override {
        kit::Navigator::setRoot(nullptr);
        WindowManagerUtil::resetInstanceForTest();
        WindowManager::setInstance(nullptr);
    }
    void settle() { dorotest::settle(10); }
    // Writes two pictures for a name, for example login_zh.png and login_en.png for "login". It
    // leaves the language at Chinese whatever it was before, which matters to any check on texts
    // that comes after it.
    void render(const QString& name) {
        for (const char* lang : {"zh", "en"}) {
            kit::Translations::instance().setLocale(QString::fromLatin1(lang) == "zh"
                                                        ? QLocale(QLocale::Chinese, QLocale::China)
                                                        : QLocale(QLocale::English, QLocale::UnitedStates));
            settle();
            window.grab().save(outDir() + "/" + name + "_" + lang + ".png");
        }
        kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
    }
    // Each call adds a new page on top and leaves the former one alive in the stack, so a test can
    // have two home pages at once. The page is not a route of `nav`, hence the mounting by hand.
    DesktopHomePage* pushHome() {
        services.connection = &connection;
        services.tray = &tray;
        services.panels = std::make_shared<doro::RegisteredHomePanels>(kit::Deps::instance());
        auto* page = new DesktopHomePage(services);
        stack->addWidget(page);
        stack->setCurrentWidget(page);
        kit::mount(page);
        settle();
        return page;
    }

    // The order of the members matters, since they are initialised as declared: the stack needs
    // the window, the navigator needs the stack, and both ends of the messenger need the hub. The
    // window owns the stack as its parent.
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

TEST_F(ShellPages, EveryRouteShowsTheTitleBarAndKeepsItsId) {
    const QList<QPair<QString, QString>> routes = {{"/splash", "page.splash"},
                                                   {"/login", "page.login"},
                                                   {"/config_manager", "page.config_manager"},
                                                   {"/mfa", "page.mfa"},
                                                   {"/home", "page.home"}};
    for (const auto& [route, id] : routes) {
        // The navigator's whole history is replaced for each route, so no page here depends on the
        // one before it.
        QWidget* page = nav.offAll(route);
        ASSERT_NE(page, nullptr) << route.toStdString();
        settle();
        EXPECT_EQ(page->objectName(), id);
        auto* bar = page->findChild<CustomTitleBar*>("shell.title_bar");
        ASSERT_NE(bar, nullptr) << route.toStdString();
        EXPECT_EQ(bar->height(), 48);
        // The slash is removed so that the route can serve as a file name.
        render(QString(route).remove('/'));
    }
}

TEST_F(ShellPages, EmbeddedViewsKeepTheirWidthLimitCentred) {
    const struct {
        const char* route;
        const char* view;
        int maxWidth;
    } cases[] = {{"/login", "page.login.view", 310},
                 {"/mfa", "page.mfa.view.verify", 340},
                 {"/config_manager", "page.config_manager.view", 350}};
    for (const auto& c : cases) {
        QWidget* page = nav.offAll(c.route);
        settle();
        auto* view = page->findChild<QWidget*>(c.view);
        ASSERT_NE(view, nullptr) << c.route;
        // The view may be nested deeply, so its position is mapped to the page before the two
        // centres are compared.
        const QRect r(view->mapTo(page, QPoint(0, 0)), view->size());
        EXPECT_LE(r.width(), c.maxWidth) << c.route;
        // The lower bound shows that the view really fills its limit: with 310, widths from 271 to
        // 310 pass.
        EXPECT_GT(r.width(), c.maxWidth - 40) << c.route;
        // One pixel is allowed for rounding. In a 384 wide page a 310 wide view starts at 37 and
        // ends at 346, so its integer centre is 191 while half the page is 192.
        EXPECT_LE(std::abs(r.center().x() - page->width() / 2), 1) << c.route;
    }
}

TEST_F(ShellPages, MfaDefaultsToVerifyAndRefusesBack) {
    struct Case {
        QVariant argument;
        ForcedMfaMode mode;
    };
    // Only a variant holding the enum itself can choose setup. The text "setup" is another type
    // and falls back to verify, as an empty variant does.
    const Case cases[] = {{QVariant(), ForcedMfaMode::verify},
                          {QVariant(QStringLiteral("setup")), ForcedMfaMode::verify},
                          {QVariant::fromValue(ForcedMfaMode::setup), ForcedMfaMode::setup},
                          {QVariant::fromValue(ForcedMfaMode::verify), ForcedMfaMode::verify}};
    for (const Case& c : cases) EXPECT_EQ(forcedMfaModeFromArgument(c.argument), c.mode);

    nav.offAll("/login");
    // Pushed over the login page so that there is somewhere to go back to; a false from back()
    // then means that the page refused.
    nav.push("/mfa", QVariant::fromValue(ForcedMfaMode::setup));
    settle();
    EXPECT_NE(nav.currentPage()->findChild<QWidget*>("page.mfa.view.setup"), nullptr);
    EXPECT_FALSE(nav.back());
    EXPECT_EQ(nav.currentRoute(), "/mfa");
    // Finishing replaces the history rather than adding to it: both "/login" and "/mfa" are gone
    // from the route names.
    dynamic_cast<DesktopForcedMfaPage*>(nav.currentPage())->onDone();
    EXPECT_EQ(nav.routeNames(), QStringList{"/home"});
}

TEST_F(ShellPages, ConfigManagerBackPopsTheRoute) {
    nav.offAll("/login");
    nav.push("/config_manager");
    settle();
    auto* back = nav.currentPage()->findChild<QAbstractButton*>("page.config_manager.back");
    ASSERT_NE(back, nullptr);
    // The route is compared right after the click with no settling, so the pop has to happen
    // within the click itself.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(nav.currentRoute(), "/login");
}

TEST_F(ShellPages, TitleBarHoverLooksAndCloseWhileSignedInHides) {
    nav.offAll("/login");
    settle();
    auto* bar = nav.currentPage()->findChild<CustomTitleBar*>();
    TitleBarButton* close = bar->closeButton();
    EXPECT_EQ(close->backgroundColor(), QColor(Qt::transparent));
    hover(close);
    EXPECT_NE(close->backgroundColor(), QColor(Qt::transparent));
    EXPECT_EQ(close->glyphColor(), QColor(Qt::white));
    render("title_bar_close_hovered");
    // Ends the hover on the close button, so that the next picture shows just the minimise button
    // lit.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(close, &leave);
    hover(bar->minimizeButton());
    EXPECT_NE(bar->minimizeButton()->backgroundColor(), QColor(Qt::transparent));
    render("title_bar_minimize_hovered");

    // A stored user is what counts as signed in here. Closing then hides the window, and the check
    // waits because the request may take some turns of the event loop to arrive.
    UserLoginStorage::setUser("alice");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(eventually([&]() { return !window.isVisible(); }));
}

TEST_F(ShellPages, RailFollowsSelectionSwitchAndPressDragOff) {
    int refreshed = 0;
    CommonHomeNavBar::Callbacks cb;
    cb.onRefresh = [&]() { ++refreshed; };
    // The rail stands alone here, without a home page, so the test mounts it and disposes of it
    // before it goes out of scope.
    CommonHomeNavBar rail(cb);
    kit::mount(&rail);
    auto* toggle = rail.findChild<HomeNavImageButton*>("home.nav.toggle");
    auto* first = rail.findChild<HomeNavItemButton*>("home.nav.my_subscription");
    EXPECT_EQ(toggle->image(), "sidebar_open.png");
    EXPECT_FALSE(first->isSelected());
    rail.setSelectedIndex(0);
    EXPECT_EQ(toggle->image(), "sidebar_close.png");
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(first->iconColor(), QColor::fromRgba(0xFF1677FF));

    EXPECT_EQ(homeNavTooltipKey(HomeNavDestination::mySubscription, true), "mySubscription");
    EXPECT_EQ(homeNavTooltipKey(HomeNavDestination::mySubscription, false), "accountDataPlan");
    rail.resize(43, 600);
    rail.show();
    // The switch is set before the hover to fix the first text. Turning it on afterwards must
    // change the tooltip that is already open, with no second hover.
    ManagerConfig::instance()->subscriptionEnabled.set(false);
    hover(first);
    ASSERT_NE(rail.tooltip(), nullptr);
    EXPECT_EQ(rail.tooltip()->text(), kit::tr("accountDataPlan"));
    ManagerConfig::instance()->subscriptionEnabled.set(true);
    EXPECT_EQ(rail.tooltip()->text(), kit::tr("mySubscription"));

    auto* refresh = rail.findChild<HomeNavImageButton*>("home.nav.refresh");
    QTest::mousePress(refresh, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(rail.refreshPressed());
    // The move carries the held left button and lies at 200, far outside a rail 43 wide. It must
    // cancel the press, so the release that follows does not count as a click and `refreshed`
    // stays 0.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 200), refresh->mapToGlobal(QPointF(200, 200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(refresh, &move);
    EXPECT_FALSE(rail.refreshPressed());
    QTest::mouseRelease(refresh, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(refreshed, 0);
    rail.dispose();
}

TEST_F(ShellPages, HomePanelTransitionsResizeTheWindow) {
    DesktopHomePage* home = pushHome();
    auto width = [&]() { return window.width(); };
    struct Step {
        const char* what;
        std::function<QCoro::Task<>()> run;
        std::optional<int> selected;
        int width;
    };
    // Each step starts from the state the one before it left, so the order is part of the test. No
    // selection means a closed panel and a width of 384; an open panel makes it 640. Choosing 2
    // while 2 is open closes the panel, whereas choosing 2 over 1 just switches.
    const Step steps[] = {
        {"rail 1 from closed", [&]() { return home->onNavItemSelected(1); }, 1, 640},
        {"rail 2 while open", [&]() { return home->onNavItemSelected(2); }, 2, 640},
        {"rail 2 again", [&]() { return home->onNavItemSelected(2); }, std::nullopt, 384},
        {"toggle from closed", [&]() { return home->togglePanel(); }, 0, 640},
        {"toggle while open", [&]() { return home->togglePanel(); }, std::nullopt, 384},
        {"tray more settings", [&]() { return home->onTrayMenuItemClick("more_settings"); }, 2, 640},
        {"tray my subscription", [&]() { return home->onTrayMenuItemClick("my_subscription"); }, 0, 640},
        {"tray account settings", [&]() { return home->onTrayMenuItemClick("account_settings"); }, 2, 640},
    };
    for (const Step& s : steps) {
        QCoro::waitFor(s.run());
        settle();
        EXPECT_EQ(home->state().selectedIndex, s.selected) << s.what;
        EXPECT_TRUE(eventually([&]() { return width() == s.width; })) << s.what;
        // Both limits equal the new width, so the user cannot drag the window wider or narrower in
        // either state.
        EXPECT_EQ(window.minimumWidth(), s.width) << s.what;
        EXPECT_EQ(window.maximumWidth(), s.width) << s.what;
    }
    // "more_settings" and "account_settings" both select 2; this flag is what the last step adds.
    EXPECT_TRUE(home->state().showAccountSecurity);
    render("home_panel_open");
}

TEST_F(ShellPages, DeclinedGuardChangesNothing) {
    DesktopHomePage* home = pushHome();
    QCoro::waitFor(home->onNavItemSelected(2));
    home->setShowFeedback(true);
    // The guard answers no to every request to leave the feedback view.
    home->setFeedbackCanExit([]() -> QCoro::Task<bool> { co_return false; });
    // The rail, the toggle and the tray are three separate ways out of the panel, and each has to
    // ask the guard before it changes anything.
    QCoro::waitFor(home->onNavItemSelected(0));
    QCoro::waitFor(home->togglePanel());
    QCoro::waitFor(home->openPanelFromTray(0));
    EXPECT_EQ(home->state().selectedIndex, 2);
    EXPECT_TRUE(home->state().showFeedback);
}

TEST_F(ShellPages, StartFlowRunsOnceAndTrayHandlerGoesWithThePage) {
    DesktopHomePage* home = pushHome();
    // Mounting alone starts the flow, which then finishes over several turns of the event loop.
    EXPECT_TRUE(eventually([&]() { return home->controller()->started(); }));
    EXPECT_TRUE(eventually([&]() { return tray.calls.contains("login"); }));
    EXPECT_EQ(connection.calls, QStringList{"restore"});
    // A repeated ready call must not restore again, so the list still holds a single "restore".
    home->controller()->onReady();
    settle();
    EXPECT_EQ(connection.calls, QStringList{"restore"});
    EXPECT_EQ(tray.handler, home);

    // The tray toggle: idle connects with the temporary header, connected disconnects.
    tray.calls.clear();
    // The log was emptied of the start-up calls, so the three entries are exactly what this click
    // caused, in order. The fake is still "idle" here, which is why the toggle connects.
    QCoro::waitFor(home->onTrayMenuItemClick("system_proxy"));
    EXPECT_EQ(tray.calls, (QStringList{"header:connecting", "header:clear", "refreshAfter"}));
    connection.state = "connected";
    QCoro::waitFor(home->onTrayMenuItemClick("system_proxy"));
    EXPECT_EQ(connection.calls.last(), "disconnect");

    // A later home page takes the handler; the earlier one leaving does not remove it.
    DesktopHomePage* second = pushHome();
    EXPECT_EQ(tray.handler, second);
    // The fake clears its handler without asking whose it is, so the page itself has to see that
    // the handler is no longer its own and leave it alone. Only the second page's disposal empties
    // it.
    home->dispose();
    delete home;
    EXPECT_EQ(tray.handler, second);
    second->dispose();
    EXPECT_EQ(tray.handler, nullptr);
    delete second;
}

TEST_F(ShellPages, RailTooltipShowsAboveItsButton) {
    DesktopHomePage* home = pushHome();
    auto* devices = home->findChild<HomeNavItemButton*>("home.nav.login_devices");
    ASSERT_NE(devices, nullptr);
    for (const char* lang : {"zh", "en"}) {
        const bool zh = QString::fromLatin1(lang) == "zh";
        kit::Translations::instance().setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China)
                                                   : QLocale(QLocale::English, QLocale::UnitedStates));
        // The hover is repeated after each language switch, and the text is compared with literal
        // words, so a wrong table entry would show up too.
        hover(devices);
        settle();
        HomeNavTooltip* tip = home->rail()->tooltip();
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->isVisible());
        EXPECT_EQ(tip->text(), zh ? QStringLiteral("设备管理") : QStringLiteral("Devices"));
        // The tooltip's lower edge has to end above the top of the button, so the two do not
        // overlap.
        EXPECT_LT(tip->geometry().bottom(), devices->mapTo(&window, QPoint(0, 0)).y());
        window.grab().save(outDir() + "/home_rail_tooltip_" + lang + ".png");
    }
    kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
}

// The title bar's and the rail's buttons show only pictures; a screen reader reads their names and
// presses them through the accessibility interface. The names follow the language, the selection
// and the manager's subscription switch.
TEST_F(ShellPages, TitleBarAndRailButtonsAreNamedAndPressable) {
    DesktopHomePage* home = pushHome();
    // A missing widget, a missing interface and a role other than button all give an empty name,
    // so comparing the lists catches each of them.
    auto name = [&](const QString& id) {
        QWidget* w = home->findChild<QWidget*>(id);
        QAccessibleInterface* iface = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        return iface && iface->role() == QAccessible::Button ? iface->text(QAccessible::Name) : QString();
    };
    struct Case {
        QLocale locale;
        bool subscriptions;
        QStringList names;  // minimise, close, the three destinations, refresh, toggle
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates),
         true,
         {"Minimize", "Close", "Subscriptions", "Devices", "Settings", "Refresh", "Open Side Panel"}},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         false,
         {"Minimize", "Close", "Data Policy", "Devices", "Settings", "Refresh", "Open Side Panel"}},
        {QLocale(QLocale::Chinese, QLocale::China),
         true,
         {"最小化", "关闭", "我的订阅", "设备管理", "更多设置", "刷新", "打开侧边栏"}},
    };
    // The order must match that of `names` in the cases, because the two lists are compared
    // position by position.
    const QStringList ids{"shell.title_bar.minimize", "shell.title_bar.close",  "home.nav.my_subscription",
                          "home.nav.login_devices",   "home.nav.more_settings", "home.nav.refresh",
                          "home.nav.toggle"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + (c.subscriptions ? " subscriptions" : " data plan"));
        // The same page is kept for all the cases, so the names have to follow the language and
        // the switch while it is open. "Subscriptions" against "Data Policy" is the one difference
        // between the first two.
        kit::Translations::instance().setLocale(c.locale);
        ManagerConfig::instance()->subscriptionEnabled.set(c.subscriptions);
        settle();
        QStringList names;
        for (const QString& id : ids) names << name(id);
        EXPECT_EQ(names, c.names);
    }
    // The last case left Chinese in force, and the toggle's name is compared in English below.
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Pressed through the interface, a destination opens its panel; the toggle's name follows.
    auto* devices = home->findChild<HomeNavItemButton*>("home.nav.login_devices");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(devices);
    ASSERT_TRUE(iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is an animated click, which lands after a short while.
    EXPECT_TRUE(QTest::qWaitFor([&] { return home->rail()->selectedIndex() == 1; }, 5000));
    EXPECT_EQ(name("home.nav.toggle"), "Close Side Panel");
    kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
}

}  // namespace
