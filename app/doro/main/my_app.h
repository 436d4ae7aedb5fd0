#pragma once

#include "doro/main/root_view_services.h"

#include "kit/mountable.h"
#include "kit/subscription.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QStackedWidget;

namespace kit {
class Navigator;
class OverlayLayer;
}  // namespace kit

namespace doro {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// The root view: the app shell (route table, navigator, overlay layer, translations and locale),
// the tray initialisation, and lifecycle and brightness changes forwarded to the connection
// controller and the tray. mount() runs initState() and then shows the first route. Which of its
// optional services it uses is decided once, here: the tray is shown only when its menu, its
// icon, the user status and the connection state are all there.
class MyApp : public QWidget, public kit::Mountable {
    Q_OBJECT
public:
    // Throws std::invalid_argument without `services.language`.
    explicit MyApp(MyAppServices services, QWidget* parent = nullptr);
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

    MyAppServices services_;
    bool trayShown_ = false;
    QStackedWidget* stack_ = nullptr;
    kit::Navigator* navigator_ = nullptr;
    kit::OverlayLayer* overlay_ = nullptr;
    bool mounted_ = false;
    bool trayMenuManagerSet_ = false;
    bool trayReady_ = false;
    kit::Subscription userStatus_;
};

}  // namespace doro
