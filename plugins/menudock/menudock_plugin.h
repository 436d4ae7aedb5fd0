#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "plugins/menudock/tray_menu_style.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace menudock {

inline constexpr const char* kMenuDockChannelName = "menudock";

// The notification-area icon and its menu behind the channel "menudock". The menu is our own QMenu
// popped up at the pointer on "popUpContextMenu" (never handed to setContextMenu: on Linux that menu
// is exported over D-Bus, where widget rows do not exist). "normal" and "checkbox" entries are
// actions; "persistentCheckbox" and "statusHeader" entries are widget rows; a "valueSubmenu" is a
// submenu titled "label<TAB>value". A menu replaced while open is updated in place when its shape
// is unchanged, so an open submenu stays open; otherwise it is rebuilt. The menu's opening and
// closing are reported as "onTrayMenuVisibilityChanged" {"visible": bool}.
// Screen readers find the open menu and the docked icon among the application's accessible
// children, which Qt's own root leaves out (popups, and an icon docked by XEmbed); widget rows are
// read and used through their actions' text, check state and trigger.
class MenuDockPlugin : public QObject {
    Q_OBJECT
public:
    MenuDockPlugin(engine::BinaryMessenger* messenger, QWidget* window, QObject* parent = nullptr);
    ~MenuDockPlugin() override;

    QSystemTrayIcon* trayIcon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }

    // A text as Qt shows it in a menu: "&" doubled so it is never a mnemonic.
    static QString menuText(const QString& text);

private:
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void applyMenu(const QVariantMap& menu);
    void fill(QMenu* menu, const QVariantList& items);
    void update(QMenu* menu, const QVariantList& items);
    void sendClick(const QVariantMap& item);
    void send(const QString& method, const QVariant& arguments = {});
    void sendVisibility(bool visible);

    engine::MethodChannel channel_;
    QPointer<QWidget> window_;
    QSystemTrayIcon* icon_ = nullptr;
    // Declared before the menus that use it, so it outlives them.
    std::unique_ptr<QStyle> menuStyle_ = std::make_unique<TrayMenuStyle>();
    std::unique_ptr<QMenu> menu_;
    QVariantList shownItems_;
};

void registerMenuDockPlugin(engine::PluginRegistrar* registrar);

}  // namespace menudock
