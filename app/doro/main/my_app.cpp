#include "doro/main/my_app.h"

#include "doro/common/routes/app_pages.h"

#include "kit/async.h"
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
const QString kTag = QStringLiteral("MyApp");
}

MyApp::MyApp(MyAppHooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks)) {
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
    if (kit::OverlayLayer::instance() == overlay_) kit::OverlayLayer::setInstance(nullptr);
    if (kit::Navigator::root() == navigator_) kit::Navigator::setRoot(nullptr);
}

void MyApp::mount() {
    if (mounted_) return;
    mounted_ = true;
    initState();
    build();
}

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
            case Qt::ApplicationSuspended:
                didChangeAppLifecycleState(AppLifecycleState::paused);
                break;
        }
    });
    initTrayMenuManager();
    kit::spawn(initTray(), QStringLiteral("MyApp.initTray"));
}

void MyApp::initTrayMenuManager() {
    if (trayMenuManagerSet_) throw std::logic_error("MyApp: the tray menu manager is set once");
    trayMenuManagerSet_ = true;
    if (!hooks_.trayMenuInit) {
        kit::log(kit::LogLevel::Debug, kTag, QStringLiteral("Tray menu manager not available"));
        return;
    }
    hooks_.trayMenuInit();
    trayReady_ = true;
}

QCoro::Task<> MyApp::initTray() {
    if (!hooks_.trayIconPath || !hooks_.trayManagerInit || !hooks_.trayBuildMenu || !hooks_.connectionDisplayState) {
        kit::log(kit::LogLevel::Debug, kTag, QStringLiteral("Tray not available"));
        co_return;
    }
    QPointer<MyApp> self(this);
    const QVariant state = hooks_.connectionDisplayState();
    const QString iconPath = co_await hooks_.trayIconPath(state);
    if (!self) co_return;
    co_await hooks_.trayManagerInit(iconPath, hooks_.trayBuildMenu());
    if (!self || !hooks_.listenUserStatus) co_return;
    userStatus_ = hooks_.listenUserStatus([self]() {
        if (!self) return;
        if (self->hooks_.trayUpdateIcon) self->hooks_.trayUpdateIcon();
        if (self->hooks_.trayRefreshMenu) self->hooks_.trayRefreshMenu();
    });
}

void MyApp::didChangeAppLifecycleState(AppLifecycleState state) {
    if (!hooks_.connectionControllerRegistered || !hooks_.connectionControllerRegistered()) return;
    if (state == AppLifecycleState::resumed) {
        if (hooks_.refreshNetworkAndNodeIfStale)
            hooks_.refreshNetworkAndNodeIfStale(QStringLiteral("desktop_app_resumed"));
        if (hooks_.startForegroundAvailabilityPolling) hooks_.startForegroundAvailabilityPolling();
    } else if (hooks_.stopForegroundAvailabilityPolling) {
        hooks_.stopForegroundAvailabilityPolling();
    }
}

void MyApp::didChangePlatformBrightness() {
    if (trayReady_ && hooks_.trayUpdateIcon) hooks_.trayUpdateIcon();
}

void MyApp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ThemeChange) didChangePlatformBrightness();
    QWidget::changeEvent(event);
}

void MyApp::build() {
    // Locale: the stored one (the system's when no language service is there), Chinese fallback.
    kit::Translations& translations = kit::Translations::instance();
    translations.setFallbackLocale(QLocale(QLocale::Chinese, QLocale::China));
    const QLocale locale = hooks_.storedLocale ? hooks_.storedLocale() : QLocale::system();
    translations.setLocale(locale);
    if (hooks_.applyThemeForLocale) hooks_.applyThemeForLocale(locale);

    kit::OverlayLayer::setInstance(overlay_);
    navigator_->setRoutes(AppPages::routes());
    navigator_->addObserver(AppPages::observer());
    navigator_->setPageWrapper(
        [this](QWidget* page) -> QWidget* { return hooks_.applyWindowBorder ? hooks_.applyWindowBorder(page) : page; });
    kit::Navigator::setRoot(navigator_);
    navigator_->push(AppPages::initial);
}

}  // namespace doro
