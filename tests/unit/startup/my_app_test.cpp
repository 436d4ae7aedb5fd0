/*
 * Mounts the application's root view with one fake object in place of its services and compares
 * the log of calls with the expected one. Because the services share one log, the tests check
 * order across them as well as which calls were made. Tests clear the log after start-up so that
 * it holds just the effect of the next step. Further tests cover building the service set from the
 * registry, the route table and the key-value directory.
 */
#include "doro/main/my_app.h"
#include "doro/common/routes/app_pages.h"
#include "doro/main/startup.h"
#include "pump.h"

#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/reactive.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using doro::AppLifecycleState;
using doro::MyApp;
using doro::MyAppServices;

// Every service of the root view, recording the calls it gets.
struct Recorder : doro::LanguageTheme,
                  doro::TrayMenu,
                  doro::TrayIcon,
                  doro::UserStatusSource,
                  doro::ConnectionState,
                  doro::WindowBorder {
    // Shared by every interface the recorder implements; an exact comparison therefore also fixes
    // the order between different services.
    QStringList calls;
    // Setting it runs the listeners, which is how the tests play a user signing in.
    kit::Rx<int> userStatus{0};

    QLocale storedLocale() const override { return QLocale(QLocale::English, QLocale::UnitedStates); }
    void applyThemeForLocale(const QLocale& l) override { calls << "theme " + l.name(); }
    void init() override { calls << "tray init"; }
    // Finishes without suspending and logs the state it was handed, so "icon for idle" proves that
    // displayState() was passed on.
    QCoro::Task<QString> currentTrayIconPath(const QVariant& state) override {
        calls << "icon for " + state.toString();
        co_return QStringLiteral("icon.png");
    }
    QVariantList buildMenu() override {
        calls << "build menu";
        return {};
    }
    void updateIcon() override { calls << "update icon"; }
    void refreshMenu() override { calls << "refresh menu"; }
    // Differs from init() above only in its parameters; the logged text tells the two apart and
    // shows which icon path arrived.
    QCoro::Task<> init(const QString& icon, const QVariantList&) override {
        calls << "tray manager " + icon;
        co_return;
    }
    // Drops the new value: the listener learns that the status changed, not what it is now.
    kit::Subscription listenUserStatus(std::function<void()> onChange) override {
        return userStatus.listen([onChange](const int&) { onChange(); });
    }
    QVariant displayState() const override { return QVariant("idle"); }
    void refreshNetworkAndNodeIfStale(const QString& reason) override { calls << "refresh " + reason; }
    void startForegroundAvailabilityPolling() override { calls << "start polling"; }
    void stopForegroundAvailabilityPolling() override { calls << "stop polling"; }
    // Hands the page back without a frame around it and logs its object name, by which the first
    // test knows the splash page.
    QWidget* applyWindowBorder(QWidget* page) override {
        calls << "border " + page->objectName();
        return page;
    }

    // Filled by position, so the order of the fields in MyAppServices matters. The same object
    // stands in every slot, seen through a different interface each time.
    MyAppServices all() { return {this, this, this, this, this, this}; }
    MyAppServices languageOnly() { return {this, nullptr, nullptr, nullptr, nullptr, nullptr}; }
};

// Lets work begun by mount() finish; without it the log could be compared or cleared too early.
void settle() { dorotest::settle(5); }

TEST(MyApp, ShowsTheSplashRouteWithTheStoredLocaleAndStartsTheTray) {
    // Declared before the app and so destroyed after it; the app gets plain pointers to it.
    Recorder r;
    MyApp app(r.all());
    app.mount();
    settle();
    EXPECT_EQ(app.navigator()->routeNames(), QStringList{"/splash"});
    // The navigator and the overlay are also reachable through static accessors, which must lead
    // to this app's own.
    EXPECT_EQ(kit::Navigator::root(), app.navigator());
    EXPECT_EQ(kit::OverlayLayer::instance(), app.overlay());
    EXPECT_EQ(app.windowTitle(), "DORO");
    EXPECT_EQ(app.findChild<QWidget*>("page.splash"), app.navigator()->currentPage());
    EXPECT_EQ(kit::Translations::localeName(*kit::Translations::instance().locale()), "en_US");
    EXPECT_TRUE(app.trayReady());
    // The whole start-up in order: the icon path and the menu must both be there before the tray
    // is created with them, and the page gets its border last.
    EXPECT_EQ(r.calls, (QStringList{"tray init", "icon for idle", "build menu", "tray manager icon.png", "theme en_US",
                                    "border page.splash"}));

    r.calls.clear();
    // There is no settle() after this: both updates must happen within the call.
    r.userStatus.set(1);  // signed in later: icon, then menu
    EXPECT_EQ(r.calls, (QStringList{"update icon", "refresh menu"}));
}

TEST(MyApp, LifecycleReachesTheConnectionControllerOnlyWhenThere) {
    Recorder r;
    MyApp app(r.all());
    app.mount();
    settle();
    r.calls.clear();
    // Coming back refreshes first and then polls; each of the four other states stops the polling,
    // hence four equal entries.
    app.didChangeAppLifecycleState(AppLifecycleState::resumed);
    for (auto s : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused,
                   AppLifecycleState::detached})
        app.didChangeAppLifecycleState(s);
    EXPECT_EQ(r.calls, (QStringList{"refresh desktop_app_resumed", "start polling", "stop polling", "stop polling",
                                    "stop polling", "stop polling"}));

    // The first app is still alive and shares the recorder, but the next calls go to the second
    // one alone, so an empty log speaks for that one.
    MyAppServices services = r.all();
    services.connection = nullptr;
    MyApp without(services);
    without.mount();
    settle();
    r.calls.clear();
    without.didChangeAppLifecycleState(AppLifecycleState::resumed);
    without.didChangeAppLifecycleState(AppLifecycleState::paused);
    EXPECT_TRUE(r.calls.isEmpty());
}

// Any one of the tray's services missing: no tray icon is shown and nothing subscribes to the
// user status; the menu model alone still becomes ready.
TEST(MyApp, TrayIsShownOnlyWithAllItsServices) {
    Recorder r;
    // Each case empties one slot of an otherwise complete set, so a failure points at one service.
    // The lambdas capture nothing and can be held as plain function pointers.
    const std::pair<const char*, void (*)(MyAppServices&)> cases[] = {
        {"no tray menu", [](MyAppServices& s) { s.trayMenu = nullptr; }},
        {"no tray icon", [](MyAppServices& s) { s.trayIcon = nullptr; }},
        {"no user status", [](MyAppServices& s) { s.userStatus = nullptr; }},
        {"no connection", [](MyAppServices& s) { s.connection = nullptr; }},
    };
    for (const auto& [name, drop] : cases) {
        // A new copy each round, or the slots emptied earlier would stay empty.
        MyAppServices services = r.all();
        drop(services);
        r.calls.clear();
        MyApp app(services);
        app.mount();
        settle();
        EXPECT_FALSE(r.calls.contains("tray manager icon.png")) << name;
        // Readiness hangs on the menu service alone: true in the last three cases, false in the
        // first.
        EXPECT_EQ(app.trayReady(), services.trayMenu != nullptr) << name;
        r.calls.clear();
        // Adding one gives a value that differs from the last round's, so a listener would have a
        // change to react to.
        r.userStatus.set(r.userStatus() + 1);
        EXPECT_TRUE(r.calls.isEmpty()) << name;
    }
}

TEST(MyApp, BrightnessChangeBeforeTheTrayIsReadyDoesNothing) {
    Recorder r;
    // With the language alone the tray never becomes ready, however long the test waits.
    MyApp app(r.languageOnly());
    app.mount();
    settle();
    EXPECT_FALSE(app.trayReady());
    r.calls.clear();
    app.didChangePlatformBrightness();
    EXPECT_TRUE(r.calls.isEmpty());

    // The counterpart: once the tray is ready the same call does act, and touches the icon but not
    // the menu.
    MyApp ready(r.all());
    ready.mount();
    settle();
    r.calls.clear();
    ready.didChangePlatformBrightness();
    EXPECT_EQ(r.calls, QStringList{"update icon"});
}

TEST(MyApp, ServicesComeFromTheRegistryAndTheLanguageIsRequired) {
    kit::Deps deps;
    // Two separate guards: the registry lookup fails when no language is registered, and the
    // constructor rejects a set without one however it was built.
    EXPECT_THROW(MyAppServices::fromDeps(deps), kit::DepsError);
    EXPECT_THROW(MyApp(MyAppServices{}), std::invalid_argument);

    auto recorder = std::make_shared<Recorder>();
    // Registered under the interface type, which is what the lookup goes by. The pointer shares
    // ownership with the recorder.
    deps.put<doro::LanguageTheme>(std::shared_ptr<doro::LanguageTheme>(recorder, recorder.get()));
    MyAppServices services = MyAppServices::fromDeps(deps);
    EXPECT_EQ(services.language, recorder.get());
    // Unlike the language, a service that is not registered comes back as null and does not throw.
    EXPECT_EQ(services.trayMenu, nullptr);
    EXPECT_EQ(services.connection, nullptr);
    deps.put<doro::ConnectionState>(std::shared_ptr<doro::ConnectionState>(recorder, recorder.get()));
    // The set is built anew here, because the service was registered after the first one was made.
    EXPECT_EQ(MyAppServices::fromDeps(deps).connection, recorder.get());
}

TEST(AppPages, RouteTable) {
    QStringList names;
    for (const auto& r : doro::AppPages::routes()) names << r.name;
    // Compares names and order, so a new route has to be added here too; the loop below then
    // expects the default transition for it unless it is listed as an exception.
    EXPECT_EQ(names, (QStringList{"/splash", "/test", "/login", "/home", "/config_manager", "/mfa"}));
    EXPECT_EQ(doro::AppPages::initial, "/splash");
    for (const auto& r : doro::AppPages::routes())
        EXPECT_EQ(r.transition,
                  (r.name == "/config_manager" || r.name == "/mfa") ? kit::Transition::None : kit::Transition::Default)
            << r.name.toStdString();
}

TEST(Startup, KeyValueStoreDirectoryIsMadeWithItsParents) {
    QTemporaryDir base;
    // Neither "a" nor "a/b" exists yet in the new temporary directory, so the call has to make
    // both before its own kv_store.
    const QString path = doro::ensureKeyValueStoreDir(base.filePath("a/b"));
    EXPECT_EQ(path, base.filePath("a/b/kv_store"));
    EXPECT_TRUE(QDir(path).exists());
    // An empty base gives an empty path back, not a kv_store relative to the working directory.
    EXPECT_TRUE(doro::ensureKeyValueStoreDir(QString()).isEmpty());
}

}  // namespace
