#pragma once

#include "menudock/menu.h"

#include "engine/method_channel.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace engine {
class BinaryMessenger;
}

namespace menudock {

inline constexpr const char* kMenuDockChannel = "menudock";

// What the native tray reports; each operation runs on the UI thread.
class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconMouseUp() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayIconRightMouseUp() {}
    virtual void onTrayMenuItemClick(MenuItem& item) = 0;
    virtual void onTraySubmenuDidClose() {}
    // The native menu has opened (true) or closed (false).
    virtual void onTrayMenuVisibilityChanged(bool /*visible*/) {}
};

// The app's side of the tray channel "menudock": sets the icon, the tool-tip and the menu, pops the
// menu up, and dispatches the native events to the listeners in the order they were added. A
// channel error of a call is thrown; the reply's value is ignored.
class TrayManager {
public:
    // Installs the event handler on the channel; it stays until this object goes.
    explicit TrayManager(engine::BinaryMessenger* messenger, QString assetsDir = {});
    ~TrayManager();
    TrayManager(const TrayManager&) = delete;
    TrayManager& operator=(const TrayManager&) = delete;

    // The one instance on the app's messenger and the data folder's asset directory, made at
    // first use.
    static TrayManager& instance();
    // The data folder's asset directory of the running program.
    static QString defaultAssetsDir();

    // `iconPath` is an asset path below the asset directory.
    QCoro::Task<> setIcon(QString iconPath);
    QCoro::Task<> setToolTip(QString toolTip);
    // Also kept as the current menu that clicks are looked up in.
    QCoro::Task<> setContextMenu(std::shared_ptr<Menu> menu);
    QCoro::Task<> popUpContextMenu();

    void addListener(TrayListener* listener);
    void removeListener(TrayListener* listener);
    const std::shared_ptr<Menu>& currentMenu() const { return menu_; }
    const QString& assetsDir() const { return assetsDir_; }

private:
    QCoro::Task<> invoke(QString method, QVariant arguments);
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);
    QCoro::Task<> dispatchClick(MenuItemClick click);

    engine::MethodChannel channel_;
    QString assetsDir_;
    std::shared_ptr<Menu> menu_;
    QList<TrayListener*> listeners_;
    std::shared_ptr<const int> alive_ = std::make_shared<int>(0);
};

}  // namespace menudock
