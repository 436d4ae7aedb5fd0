#include "doro/main/my_app.h"
#include "doro/common/routes/app_pages.h"
#include "doro/main/startup.h"

#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/reactive.h"
#include "kit/translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

using doro::AppLifecycleState;
using doro::MyApp;
using doro::MyAppHooks;

struct Recorder {
    QStringList calls;
    kit::Rx<int> userStatus{0};
    bool controllerRegistered = true;

    MyAppHooks hooks() {
        MyAppHooks h;
        h.trayMenuInit = [this] { calls << "tray init"; };
        h.connectionDisplayState = [] { return QVariant("idle"); };
        h.trayIconPath = [this](const QVariant& state) -> QCoro::Task<QString> {
            calls << "icon for " + state.toString();
            co_return QStringLiteral("icon.png");
        };
        h.trayBuildMenu = [this] {
            calls << "build menu";
            return QVariantList{};
        };
        h.trayManagerInit = [this](const QString& icon, const QVariantList&) -> QCoro::Task<> {
            calls << "tray manager " + icon;
            co_return;
        };
        h.listenUserStatus = [this](std::function<void()> onChange) {
            return userStatus.listen([onChange](const int&) { onChange(); });
        };
        h.trayUpdateIcon = [this] { calls << "update icon"; };
        h.trayRefreshMenu = [this] { calls << "refresh menu"; };
        h.connectionControllerRegistered = [this] { return controllerRegistered; };
        h.refreshNetworkAndNodeIfStale = [this](const QString& reason) { calls << "refresh " + reason; };
        h.startForegroundAvailabilityPolling = [this] { calls << "start polling"; };
        h.stopForegroundAvailabilityPolling = [this] { calls << "stop polling"; };
        h.storedLocale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        h.applyThemeForLocale = [this](const QLocale& l) { calls << "theme " + l.name(); };
        return h;
    }
};

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(MyApp, ShowsTheSplashRouteWithTheStoredLocaleAndStartsTheTray) {
    Recorder r;
    MyApp app(r.hooks());
    app.mount();
    settle();
    EXPECT_EQ(app.navigator()->routeNames(), QStringList{"/splash"});
    EXPECT_EQ(kit::Navigator::root(), app.navigator());
    EXPECT_EQ(kit::OverlayLayer::instance(), app.overlay());
    EXPECT_EQ(app.windowTitle(), "DORO");
    EXPECT_EQ(app.findChild<QWidget*>("page.splash"), app.navigator()->currentPage());
    EXPECT_EQ(kit::Translations::localeName(*kit::Translations::instance().locale()), "en_US");
    EXPECT_TRUE(app.trayReady());
    EXPECT_EQ(r.calls,
              (QStringList{"tray init", "icon for idle", "build menu", "tray manager icon.png", "theme en_US"}));

    r.calls.clear();
    r.userStatus.set(1);  // signed in later: icon, then menu
    EXPECT_EQ(r.calls, (QStringList{"update icon", "refresh menu"}));
}

TEST(MyApp, LifecycleReachesTheConnectionControllerOnlyWhenRegistered) {
    Recorder r;
    MyApp app(r.hooks());
    app.mount();
    settle();
    r.calls.clear();
    app.didChangeAppLifecycleState(AppLifecycleState::resumed);
    for (auto s : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused,
                   AppLifecycleState::detached})
        app.didChangeAppLifecycleState(s);
    EXPECT_EQ(r.calls, (QStringList{"refresh desktop_app_resumed", "start polling", "stop polling", "stop polling",
                                    "stop polling", "stop polling"}));
    r.calls.clear();
    r.controllerRegistered = false;
    app.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_TRUE(r.calls.isEmpty());
}

TEST(MyApp, BrightnessChangeBeforeTheTrayIsReadyDoesNothing) {
    Recorder r;
    MyAppHooks hooks = r.hooks();
    hooks.trayMenuInit = nullptr;  // the tray model never became ready
    MyApp app(hooks);
    app.mount();
    settle();
    r.calls.clear();
    app.didChangePlatformBrightness();
    EXPECT_TRUE(r.calls.isEmpty());

    MyApp ready(r.hooks());
    ready.mount();
    settle();
    r.calls.clear();
    ready.didChangePlatformBrightness();
    EXPECT_EQ(r.calls, QStringList{"update icon"});
}

TEST(AppPages, RouteTable) {
    QStringList names;
    for (const auto& r : doro::AppPages::routes()) names << r.name;
    EXPECT_EQ(names, (QStringList{"/splash", "/test", "/login", "/home", "/config_manager", "/mfa"}));
    EXPECT_EQ(doro::AppPages::initial, "/splash");
    for (const auto& r : doro::AppPages::routes())
        EXPECT_EQ(r.transition,
                  (r.name == "/config_manager" || r.name == "/mfa") ? kit::Transition::None : kit::Transition::Default)
            << r.name.toStdString();
}

TEST(Startup, KeyValueStoreDirectoryIsMadeWithItsParents) {
    QTemporaryDir base;
    const QString path = doro::ensureKeyValueStoreDir(base.filePath("a/b"));
    EXPECT_EQ(path, base.filePath("a/b/kv_store"));
    EXPECT_TRUE(QDir(path).exists());
    EXPECT_TRUE(doro::ensureKeyValueStoreDir(QString()).isEmpty());
}

}  // namespace
