/*
 * Builds the root widget in two phases: the constructor only creates the navigator and overlay,
 * and mount() then hooks up application events, starts the tray and pushes the first route. The
 * tray comes up in a coroutine, so the first page does not depend on its finishing. Services are
 * borrowed pointers, and the optional ones are tested for null before use.
 */
#include "doro/main/my_app.h"

#include "doro/common/routes/app_pages.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/log.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace doro {
namespace {
const QString kMyAppTag = QStringLiteral("MyApp");
}

MyAppServices MyAppServices::fromDeps(kit::Deps& deps) {
    MyAppServices services;
    services.language = deps.find<LanguageTheme>();
    services.trayMenu = deps.tryFind<TrayMenu>();
    services.trayIcon = deps.tryFind<TrayIcon>();
    services.userStatus = deps.tryFind<UserStatusSource>();
    services.connection = deps.tryFind<ConnectionState>();
    services.windowBorder = deps.tryFind<WindowBorder>();
    return services;
}

MyApp::MyApp(MyAppServices services, QWidget* parent) : QWidget(parent), services_(services) {
    if (!services_.language) throw std::invalid_argument("MyApp: no LanguageTheme");
    trayShown_ = services_.trayMenu && services_.trayIcon && services_.userStatus && services_.connection;
    setObjectName(QStringLiteral("app.root"));
    setWindowTitle(QStringLiteral("DORO"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("app.navigator"));
    layout->addWidget(stack_);
    navigator_ = new kit::Navigator(stack_, this);
    overlay_ = new kit::OverlayLayer(this);
}

MyApp::~MyApp() {
    // Clears the global pointer only while it still refers to this object's overlay, so destroying
    // an old root view leaves a newer one's registration alone. The navigator below follows the
    // same rule.
    if (kit::OverlayLayer::instance() == overlay_) kit::OverlayLayer::setInstance(nullptr);
    if (kit::Navigator::root() == navigator_) kit::Navigator::setRoot(nullptr);
}

void MyApp::mount() {
    if (mounted_) return;
    // Set before the work starts, so a nested mount() call returns at once.
    mounted_ = true;
    initState();
    build();
}

// Only the flag is cleared. A later mount() would run initState() again and throw in
// initTrayMenuManager(), so an instance can be mounted just once.
void MyApp::dispose() { mounted_ = false; }

void MyApp::initState() {
    // The application lifecycle observer; registered for the life of the app.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
            case Qt::ApplicationActive:
                didChangeAppLifecycleState(AppLifecycleState::resumed);
                break;
            case Qt::ApplicationInactive:
                didChangeAppLifecycleState(AppLifecycleState::inactive);
                break;
            case Qt::ApplicationHidden:
                didChangeAppLifecycleState(AppLifecycleState::hidden);
                break;
            // Suspended maps to paused; no Qt state maps to detached.
            case Qt::ApplicationSuspended:
                didChangeAppLifecycleState(AppLifecycleState::paused);
                break;
        }
    });
    // Has to precede initTray(), which asks the menu for its icon path and entries and so needs
    // its init() done.
    initTrayMenuManager();
    kit::spawn(initTray(), QStringLiteral("MyApp.initTray"));
}

void MyApp::initTrayMenuManager() {
    if (trayMenuManagerSet_) throw std::logic_error("MyApp: the tray menu manager is set once");
    trayMenuManagerSet_ = true;
    // Needs the menu alone, so trayReady_ can become true while trayShown_ is false and no icon is
    // created.
    if (!services_.trayMenu) return;
    services_.trayMenu->init();
    trayReady_ = true;
}

QCoro::Task<> MyApp::initTray() {
    if (!trayShown_) {
        kit::log(kit::LogLevel::Debug, kMyAppTag, QStringLiteral("No tray registered; none shown"));
        co_return;
    }
    // The widget may be destroyed while this coroutine is suspended, so self is tested after each
    // await before a member is touched.
    QPointer<MyApp> self(this);
    TrayMenu* menu = services_.trayMenu;
    const QString iconPath = co_await menu->currentTrayIconPath(services_.connection->displayState());
    if (!self) co_return;
    co_await services_.trayIcon->init(iconPath, menu->buildMenu());
    if (!self) co_return;
    // Subscribed last, so a status change cannot trigger this refresh before the icon's init() has
    // finished. The callback runs later and therefore tests self again.
    userStatus_ = services_.userStatus->listenUserStatus([self]() {
        if (!self) return;
        self->services_.trayMenu->updateIcon();
        self->services_.trayMenu->refreshMenu();
    });
}

void MyApp::didChangeAppLifecycleState(AppLifecycleState state) {
    ConnectionState* connection = services_.connection;
    if (!connection) return;
    // Only resumed counts as foreground: an application that merely loses focus reports inactive,
    // and that stops the polling too.
    if (state == AppLifecycleState::resumed) {
        connection->refreshNetworkAndNodeIfStale(QStringLiteral("desktop_app_resumed"));
        connection->startForegroundAvailabilityPolling();
    } else {
        connection->stopForegroundAvailabilityPolling();
    }
}

void MyApp::didChangePlatformBrightness() {
    // trayReady_ is set only after a non-null menu was initialised, so it also serves as the null
    // check; earlier theme changes are ignored.
    if (trayReady_) services_.trayMenu->updateIcon();
}

void MyApp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ThemeChange) didChangePlatformBrightness();
    QWidget::changeEvent(event);
}

void MyApp::build() {
    // Locale: the stored one, Chinese as the fallback.
    kit::Translations& translations = kit::Translations::instance();
    translations.setFallbackLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Language and theme are settled before the first page is pushed, so that page does not start
    // out in the wrong ones.
    const QLocale locale = services_.language->storedLocale();
    translations.setLocale(locale);
    services_.language->applyThemeForLocale(locale);

    kit::OverlayLayer::setInstance(overlay_);
    navigator_->setRoutes(AppPages::routes());
    if (WindowBorder* border = services_.windowBorder)
        navigator_->setPageWrapper([border](QWidget* page) { return border->applyWindowBorder(page); });
    kit::Navigator::setRoot(navigator_);
    // Comes last because the routes, the border wrapper and the global overlay and navigator must
    // be in place for the first page as well.
    navigator_->push(AppPages::initial);
}

}  // namespace doro
