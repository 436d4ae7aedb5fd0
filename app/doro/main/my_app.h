#pragma once

#include "kit/mountable.h"
#include "kit/subscription.h"

#include <QLocale>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QStackedWidget;

namespace kit {
class Navigator;
class OverlayLayer;
}  // namespace kit

namespace doro {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// What the root view uses of the tray, the connection controller and the language service. The
// start-up sequence fills these as those areas land; an empty slot means "not there yet".
struct MyAppHooks {
    // TrayMenuManager (single instance): init(), getCurrentTrayIconPath(state), buildMenu(),
    // updateIcon(), refreshMenu().
    std::function<void()> trayMenuInit;
    std::function<QCoro::Task<QString>(const QVariant& displayState)> trayIconPath;
    std::function<QVariantList()> trayBuildMenu;
    std::function<void()> trayUpdateIcon;
    std::function<void()> trayRefreshMenu;
    // TrayManagerUtil.init(iconPath, menu).
    std::function<QCoro::Task<>(const QString& iconPath, const QVariantList& menu)> trayManagerInit;
    // A listener on TrayController's user status (every later change).
    std::function<kit::Subscription(std::function<void()> onChange)> listenUserStatus;
    // VpnConnectionController: whether one is registered, its display state and its calls.
    std::function<bool()> connectionControllerRegistered;
    std::function<QVariant()> connectionDisplayState;
    std::function<void(const QString& reason)> refreshNetworkAndNodeIfStale;
    std::function<void()> startForegroundAvailabilityPolling;
    std::function<void()> stopForegroundAvailabilityPolling;
    // AppVersionService: the stored locale and the theme for a locale.
    std::function<QLocale()> storedLocale;
    std::function<void(const QLocale&)> applyThemeForLocale;
    // WindowSizeUtil.applyWindowBorder: wraps each page in the window's border.
    std::function<QWidget*(QWidget* page)> applyWindowBorder;
};

// The root view: the app shell (route table, navigator, overlay layer, translations and locale),
// the tray initialisation, and lifecycle and brightness changes forwarded to the connection
// controller and the tray. mount() runs initState() and then shows the first route.
class MyApp : public QWidget, public kit::Mountable {
    Q_OBJECT
public:
    explicit MyApp(MyAppHooks hooks, QWidget* parent = nullptr);
    ~MyApp() override;

    void mount() override;
    void dispose() override;
    bool mounted() const override { return mounted_; }

    kit::Navigator* navigator() const { return navigator_; }
    kit::OverlayLayer* overlay() const { return overlay_; }
    bool trayReady() const { return trayReady_; }

    void didChangeAppLifecycleState(AppLifecycleState state);
    void didChangePlatformBrightness();

protected:
    void changeEvent(QEvent* event) override;

private:
    void initState();
    void build();
    void initTrayMenuManager();
    QCoro::Task<> initTray();

    MyAppHooks hooks_;
    QStackedWidget* stack_ = nullptr;
    kit::Navigator* navigator_ = nullptr;
    kit::OverlayLayer* overlay_ = nullptr;
    bool mounted_ = false;
    bool trayMenuManagerSet_ = false;
    bool trayReady_ = false;
    kit::Subscription userStatus_;
};

}  // namespace doro
