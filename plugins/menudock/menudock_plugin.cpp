/*
 * Runs a notification-area icon and its menu for an app that drives them over a method channel.
 * The app sends the whole menu as nested maps; applyMenu() either updates the existing entries in
 * place or rebuilds them through fill(), which ends in update() as well. Each entry carries its
 * map as a property, and clicks, visibility changes and icon presses go back as channel messages.
 * The accessibility classes add the icon and the open menu to the application's accessible tree.
 */
#include "plugins/menudock/menudock_plugin.h"

#include "plugins/menudock/tray_rows.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QVariantList>
#include <QWidget>
#include <QWidgetAction>

namespace menudock {

namespace {
// The property under which each QAction keeps its item map. Click handlers read it when the click
// comes, so an entry updated in place reports its new id and key.
const char* const kItemProperty = "menudockItem";

QString typeOf(const QVariantMap& item) { return item.value(QStringLiteral("type")).toString(); }
bool isRow(const QString& type) {
    return type == QLatin1String("persistentCheckbox") || type == QLatin1String("statusHeader");
}
// A missing "submenu" or "items" falls through the conversions to an empty list.
QVariantList submenuItems(const QVariantMap& item) {
    return item.value(QStringLiteral("submenu")).toMap().value(QStringLiteral("items")).toList();
}

// Types and keys at every depth: a menu of the same shape is updated in place.
QString shapeOf(const QVariantList& items) {
    // Example: a separator, a checkbox "a" and a submenu "m" holding a normal "x" give
    // "separator/;checkbox/a;valueSubmenu/m[normal/x;];". Labels, checks and the disabled state
    // are left out, so a change in those alone keeps the shape.
    QString out;
    for (const QVariant& v : items) {
        const QVariantMap item = v.toMap();
        out += typeOf(item) + QLatin1Char('/') + item.value(QStringLiteral("key")).toString();
        if (typeOf(item) == QLatin1String("valueSubmenu"))
            out += QLatin1Char('[') + shapeOf(submenuItems(item)) + QLatin1Char(']');
        out += QLatin1Char(';');
    }
    return out;
}

// The tray menus of this process; the open ones are children of the application's accessible root.
QList<QPointer<QMenu>>& trayMenus() {
    static QList<QPointer<QMenu>> menus;
    return menus;
}

// Qt's notification-area icon on X11 is a top-level widget that the tray embeds, which takes its
// window out of the application's top-level windows.
bool isEmbeddedTrayIcon(const QObject* object) {
    // The class is private to Qt, so it can only be recognised by its name.
    return object && qstrcmp(object->metaObject()->className(), "QSystemTrayIconSys") == 0;
}

// The children that Qt's root leaves out: the shown tray icon and the open tray menu (Qt leaves
// popups out, and the tray menu has no window to hang from). Without them a screen reader walking
// the tree never reaches either. The tray menu's submenus hang from their entries as usual.
QObjectList trayObjects() {
    // Icons come before menus. The list is built anew on each call, and child() and indexOfChild()
    // agree only because both use this order.
    QObjectList out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isEmbeddedTrayIcon(w) && w->isVisible()) out << w;
    for (const QPointer<QMenu>& m : trayMenus())
        if (m && m->isVisible()) out << m.data();
    return out;
}

class TrayAwareApplication : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(trayObjects().size()); }
    QAccessibleInterface* child(int index) const override {
        // Qt's own children keep their indexes and the tray objects follow. With 2 own children, a
        // shown icon and an open menu, index 2 is the icon and 3 the menu.
        const int own = QAccessibleApplication::childCount();
        if (index < own) return QAccessibleApplication::child(index);
        const QObjectList tray = trayObjects();
        // A menu may have closed since the caller asked for childCount(), so the index is checked
        // against the fresh list.
        if (index - own >= tray.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(tray.at(index - own));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The inverse of child(): tray objects are numbered from Qt's own child count upwards, and
        // -1 means not found.
        const int own = QAccessibleApplication::indexOfChild(child);
        if (own >= 0 || !child) return own;
        const qsizetype i = trayObjects().indexOf(child->object());
        return i < 0 ? -1 : QAccessibleApplication::childCount() + int(i);
    }
};

// The icon as a button named by its tool tip; pressing it is a left click on it.
class TrayIconAccessible : public QAccessibleWidget {
public:
    explicit TrayIconAccessible(QWidget* icon) : QAccessibleWidget(icon, QAccessible::Button) {}
    // Must name the same root that lists the icon as a child, so that walking up and walking down
    // the tree agree.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& action) override {
        // Any action other than showing the menu counts as a left click.
        const Qt::MouseButton button = action == showMenuAction() ? Qt::RightButton : Qt::LeftButton;
        const QPointF local(widget()->width() / 2.0, widget()->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, local, widget()->mapToGlobal(local), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
        // The buttons argument is the state after the event, so it is NoButton for the release but
        // the button itself for the press.
        QMouseEvent release(QEvent::MouseButtonRelease, local, widget()->mapToGlobal(local), button, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &release);
    }
};

// Returning null leaves the object to Qt's other factories.
QAccessibleInterface* trayFactory(const QString&, QObject* object) {
    if (object && object == qApp) return new TrayAwareApplication;
    if (isEmbeddedTrayIcon(object)) return new TrayIconAccessible(qobject_cast<QWidget*>(object));
    return nullptr;
}

void installAccessibleRoot() {
    // The static initialiser runs once per process, so a second plugin does not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(trayFactory);
        // A root made before the factory is replaced.
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
        // Qt caches one interface per object. Deleting the cached root makes the next query go
        // through trayFactory().
        if (root && !dynamic_cast<TrayAwareApplication*>(root))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
        return true;
    }();
    Q_UNUSED(installed);
}

QString submenuTitle(const QVariantMap& item) {
    const QStringList parts = labelParts(item.value(QStringLiteral("label")).toString());
    QString title = MenuDockPlugin::menuText(parts.value(0));
    // QMenu draws what follows a tab in the shortcut column, so the parts "Proxy", "Tokyo" and
    // "fast" become "Proxy", a tab and "Tokyo fast".
    if (parts.size() > 1) title += QLatin1Char('\t') + MenuDockPlugin::menuText(parts.mid(1).join(QLatin1Char(' ')));
    return title;
}
}  // namespace

// QMenu takes a single & as the mark of a mnemonic and swallows it; "A & B" has to be passed as "A
// && B" to show as written.
QString MenuDockPlugin::menuText(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

MenuDockPlugin::MenuDockPlugin(engine::BinaryMessenger* messenger, QWidget* window, QObject* parent)
    : QObject(parent),
      channel_(messenger, QString::fromLatin1(kMenuDockChannelName)),
      window_(window),
      icon_(new QSystemTrayIcon(this)),
      menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName(QStringLiteral("menudock.menu"));
    menu_->setStyle(menuStyle_.get());
    installAccessibleRoot();
    trayMenus().append(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, &MenuDockPlugin::onActivated);
    // The app sends the whole menu only while it is open.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { sendVisibility(true); });
    connect(menu_.get(), &QMenu::aboutToHide, this, [this] { sendVisibility(false); });
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });
}

MenuDockPlugin::~MenuDockPlugin() {
    // From here on no channel call can reach onCall() while the object is being taken down.
    channel_.setMethodCallHandler({});
    trayMenus().removeAll(menu_.get());
    // Closing the menu and its submenus while going reports nothing.
    menu_->disconnect(this);
    for (QMenu* sub : menu_->findChildren<QMenu*>()) sub->disconnect(this);
}

void MenuDockPlugin::send(const QString& method, const QVariant& arguments) {
    channel_.invokeMethod(method, arguments);
}

void MenuDockPlugin::sendVisibility(bool visible) {
    send(QStringLiteral("onTrayMenuVisibilityChanged"), QVariantMap{{QStringLiteral("visible"), visible}});
}

// Other reasons, such as a double or middle click, send nothing.
void MenuDockPlugin::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // Qt reports no button releases; the app opens the menu itself in answer.
    if (reason == QSystemTrayIcon::Trigger) send(QStringLiteral("onTrayIconMouseDown"));
    else if (reason == QSystemTrayIcon::Context) send(QStringLiteral("onTrayIconRightMouseDown"));
}

void MenuDockPlugin::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    const QVariantMap args = call.arguments.toMap();
    if (call.method == QLatin1String("setIcon")) {
        const QVariant path = args.value(QStringLiteral("iconPath"));
        // QIcon reports no error for a missing file, so the path is checked first. On failure the
        // icon set before stays.
        if (path.typeId() != QMetaType::QString || !QFileInfo(path.toString()).isFile()) {
            result.error(QStringLiteral("bad_icon"), QStringLiteral("no icon file at \"iconPath\""));
            return;
        }
        icon_->setIcon(QIcon(path.toString()));
        // The icon first appears here; until a valid setIcon call it is not shown.
        icon_->show();
        result.success();
    } else if (call.method == QLatin1String("setToolTip")) {
        icon_->setToolTip(args.value(QStringLiteral("toolTip")).toString());
        result.success();
    } else if (call.method == QLatin1String("setContextMenu")) {
        const QVariant menu = args.value(QStringLiteral("menu"));
        // A missing "menu" fails this check too, and the present menu is left untouched.
        if (menu.typeId() != QMetaType::QVariantMap) {
            result.error(QStringLiteral("bad_args"), QStringLiteral("\"menu\" must be a map"));
            return;
        }
        applyMenu(menu.toMap());
        result.success();
    } else if (call.method == QLatin1String("popUpContextMenu")) {
        // Activating a visible window lets the menu take the focus; a hidden window stays hidden.
        if (args.value(QStringLiteral("bringAppToFront")).toBool() && window_ && window_->isVisible()) {
            window_->raise();
            window_->activateWindow();
        }
        // popup() returns at once, whereas exec() would hold back the reply until the menu closed.
        menu_->popup(QCursor::pos());
        result.success();
    } else {
        result.notImplemented();
    }
}

void MenuDockPlugin::applyMenu(const QVariantMap& menu) {
    const QVariantList items = menu.value(QStringLiteral("items")).toList();
    // Updating in place keeps an open menu and its open submenus on screen. A menu without entries
    // goes through the rebuild, even when the shapes are equal.
    if (shapeOf(items) == shapeOf(shownItems_) && !menu_->actions().isEmpty()) {
        update(menu_.get(), items);
    } else {
        // Disconnected first, so that submenus closing during the rebuild send no
        // onTraySubmenuDidClose.
        for (QMenu* sub : menu_->findChildren<QMenu*>()) sub->disconnect(this);
        menu_->clear();
        // clear() removes the entries, but the submenus are child widgets and stay until deleted.
        // This must come before fill(), or the search would find the new submenus as well.
        // deleteLater() allows for one that is still handling an event.
        for (QMenu* sub : menu_->findChildren<QMenu*>()) sub->deleteLater();
        fill(menu_.get(), items);
        if (menu_->isVisible()) menu_->adjustSize();
    }
    shownItems_ = items;
}

// Adds exactly one action per item, in order, since update() pairs items and actions by position.
// Texts and states are left to update().
void MenuDockPlugin::fill(QMenu* menu, const QVariantList& items) {
    for (const QVariant& v : items) {
        const QVariantMap item = v.toMap();
        const QString type = typeOf(item);
        if (type == QLatin1String("separator")) {
            menu->addSeparator()->setProperty(kItemProperty, item);
            continue;
        }
        if (type == QLatin1String("valueSubmenu")) {
            auto* sub = new QMenu(menu);
            sub->setObjectName(QStringLiteral("menudock.submenu.") + item.value(QStringLiteral("key")).toString());
            // A widget's style is not passed on to its children, so each submenu needs it set.
            // setStyle() takes no ownership, so menuStyle_ must outlive the menus.
            sub->setStyle(menuStyle_.get());
            fill(sub, submenuItems(item));
            QAction* entry = menu->addMenu(sub);
            entry->setProperty(kItemProperty, item);
            connect(sub, &QMenu::aboutToHide, this, [this] { send(QStringLiteral("onTraySubmenuDidClose")); });
            continue;
        }
        if (isRow(type)) {
            auto* action = new QWidgetAction(menu);
            auto* row = new TrayRow(menu);
            action->setDefaultWidget(row);
            action->setProperty(kItemProperty, item);
            connect(row, &TrayRow::clicked, this, [this, action, row] {
                // Sent before the menu closes, so the app hears of the click ahead of the
                // visibility message that close() causes.
                sendClick(action->property(kItemProperty).toMap());
                if (!row->closesMenu()) return;
                // The search starts at the root menu_, not at menu, because the row may itself sit
                // in a submenu.
                for (QMenu* sub : menu_->findChildren<QMenu*>())
                    if (sub->isVisible()) sub->close();
                menu_->close();
            });
            connect(row, &TrayRow::switchClicked, this,
                    [this, action] { sendClick(action->property(kItemProperty).toMap()); });
            // The row's action is what the keyboard and a screen reader use: a check row as its
            // click, the connection header as its switch.
            connect(action, &QAction::triggered, this, [row] {
                // Emitting the row's own signals sends keyboard use through the same handlers as
                // the mouse. A row whose switch is disabled falls through to its click, if it has
                // one.
                if (row->hasSwitch() && row->switchButton()->isEnabled()) {
                    emit row->switchClicked();
                } else if (row->isClickable()) {
                    emit row->clicked();
                }
            });
            menu->addAction(action);
            continue;
        }
        // "normal", "checkbox" and any type this side does not know.
        auto* action = menu->addAction(QString());
        // The action has an empty text until update() runs at the end.
        action->setProperty(kItemProperty, item);
        connect(action, &QAction::triggered, this, [this, action] {
            sendClick(action->property(kItemProperty).toMap());
            // A screen reader's press goes past the menu, which then stays open.
            for (QMenu* sub : menu_->findChildren<QMenu*>())
                if (sub->isVisible()) sub->close();
            menu_->close();
        });
    }
    // A submenu is updated at the end of its own fill() and once more from its parent's update(),
    // with the same items both times.
    update(menu, items);
}

void MenuDockPlugin::update(QMenu* menu, const QVariantList& items) {
    const QList<QAction*> actions = menu->actions();
    // Pairs by position and stops at the shorter list. The pairing is right only for items of the
    // shape the menu was built from, which applyMenu() checks.
    for (qsizetype i = 0; i < items.size() && i < actions.size(); ++i) {
        const QVariantMap item = items.at(i).toMap();
        QAction* action = actions.at(i);
        action->setProperty(kItemProperty, item);
        const QString type = typeOf(item);
        const bool enabled = !item.value(QStringLiteral("disabled")).toBool();
        if (type == QLatin1String("separator")) continue;
        if (type == QLatin1String("valueSubmenu")) {
            action->setText(submenuTitle(item));
            action->setEnabled(enabled);
            if (QMenu* sub = action->menu()) update(sub, submenuItems(item));
            continue;
        }
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            if (auto* row = qobject_cast<TrayRow*>(widgetAction->defaultWidget())) {
                // Must come before the lines below, which read the row's texts and state back.
                row->apply(item);
                // What a screen reader reads of the row: its texts and its check or switch.
                widgetAction->setText(menuText(row->spokenText()));
                widgetAction->setCheckable(row->isClickable() || row->hasSwitch());
                widgetAction->setChecked(row->hasSwitch() ? row->switchButton()->isChecked() : row->isChecked());
            }
            // A header row takes no click of its own; its switch does.
            widgetAction->setEnabled(type == QLatin1String("statusHeader") || enabled);
            continue;
        }
        const QStringList parts = labelParts(item.value(QStringLiteral("label")).toString());
        action->setText(menuText(parts.join(QLatin1Char(' '))));
        action->setObjectName(QStringLiteral("menudock.action.") + item.value(QStringLiteral("key")).toString());
        action->setCheckable(type == QLatin1String("checkbox"));
        // Qt flips a checkable action itself when it is clicked; this sets it to what the app
        // says. setChecked() does not emit triggered(), so an update is not reported as a click.
        action->setChecked(item.value(QStringLiteral("checked")).toBool());
        action->setEnabled(enabled);
    }
}

// Rows call this directly, past QAction's own enabled check, so disabled items are held back here.
// A status header is exempt, as in update(), where it stays enabled.
void MenuDockPlugin::sendClick(const QVariantMap& item) {
    if (item.value(QStringLiteral("disabled")).toBool() && typeOf(item) != QLatin1String("statusHeader")) return;
    QVariantMap args;
    args.insert(QStringLiteral("id"), item.value(QStringLiteral("id")).toInt());
    const QVariant key = item.value(QStringLiteral("key"));
    // A missing key is sent as an explicit null, so the entry is present in the message either
    // way; a missing id is sent as 0.
    args.insert(QStringLiteral("key"), key.isValid() ? key : QVariant::fromValue(nullptr));
    send(QStringLiteral("onTrayMenuItemClick"), args);
}

void registerMenuDockPlugin(engine::PluginRegistrar* registrar) {
    // The registrar's owner becomes the QObject parent and deletes the plugin.
    new MenuDockPlugin(registrar->messenger(), registrar->window(), registrar->owner());
}

}  // namespace menudock
