/*
 * Drives the tray menu from both ends: menus sent by TrayManager cross a MessengerHub to
 * MenuDockPlugin, which builds Qt menus, and clicks travel back to the listeners. A fixture test
 * sends a menu, opens it, works its rows, actions or accessibility interfaces, and compares the
 * recorded events. Messages are delivered by the event loop, so each such step is followed by
 * settle() before anything is checked. Two tests do without the fixture: one examines the pixels
 * TrayMenuStyle draws, the other docks an icon in a real notification area and is skipped unless
 * the environment asks for it.
 */
#include "plugins/menudock/menudock_plugin.h"
#include "plugins/menudock/tray_menu_style.h"
#include "plugins/menudock/tray_rows.h"
#include "pump.h"

#include "menudock/menu.h"
#include "menudock/tray_manager.h"

#include "engine/binary_messenger.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

using menudock::Menu;
using menudock::MenuDockPlugin;
using menudock::MenuItem;
using menudock::TrayRow;

namespace {

// Joins the parts of a label in one string. "Auto", "35 ms" and "normal" travel together; the row
// shows the first as its title and the second as its value, while the third is not shown as text.
const QChar kSep(0x1F);

// Writes down callbacks in the order they arrive, so a test can compare the whole list and notice
// an extra event as well as a missing one.
struct RecordingListener : menudock::TrayListener {
    QStringList events;
    void onTrayIconMouseDown() override { events << QStringLiteral("down"); }
    void onTrayIconRightMouseDown() override { events << QStringLiteral("rightDown"); }
    void onTraySubmenuDidClose() override { events << QStringLiteral("submenuClosed"); }
    // An item without a key is recorded as "click:" with nothing after it.
    void onTrayMenuItemClick(MenuItem& item) override { events << QStringLiteral("click:") + item.key.value_or(""); }
};

// An empty key is left unset, as the separator needs, instead of being sent as an empty string.
// Tool tip, check mark and disabled state are left to the caller.
std::shared_ptr<MenuItem> entry(QString key, QString type, QString label) {
    auto i = std::make_shared<MenuItem>();
    i->id = MenuItem::generateMenuItemId();
    if (!key.isEmpty()) i->key = key;
    i->type = std::move(type);
    i->label = std::move(label);
    return i;
}

// The host plug-in on the native side of a real messenger and the app's channel client on the
// other; every message crosses the engine's channel.
class MenuDockPluginTest : public ::testing::Test {
protected:
    // The hub comes first because the plugin and the manager are built on its two sides; members
    // are destroyed in reverse, so it also outlasts both.
    engine::MessengerHub hub;
    MenuDockPlugin plugin{hub.nativeSide(), nullptr};
    menudock::TrayManager app{hub.appSide(), QDir::tempPath()};
    RecordingListener listener;

    void SetUp() override { app.addListener(&listener); }
    // Closes the menu while the hub, the manager and the listener still exist, so whatever the
    // closing reports has somewhere to go.
    void TearDown() override { plugin.menu()->close(); }

    static void settle() { dorotest::settle(5); }
    // The wait covers the app's own call; settle() then lets the events that follow from it run,
    // so rows can be looked up right after.
    void send(const std::shared_ptr<Menu>& menu) {
        QCoro::waitFor(app.setContextMenu(menu));
        settle();
    }
    void popUp() {
        QCoro::waitFor(app.popUpContextMenu());
        settle();
    }

    // Header with switch, traffic line, separator, network chooser, node chooser, normal entries.
    std::shared_ptr<Menu> fullMenu(bool nodeChecked = false, bool switchEnabled = true) {
        auto menu = std::make_shared<Menu>();
        auto header = entry("system_proxy", "statusHeader", "Connected");
        // The tool tip carries the switch's state in colon-separated fields. With switchEnabled
        // false it reads "traySwitch:true:true:false:normal", and the switch is then drawn but
        // cannot be used.
        header->toolTip = QStringLiteral("traySwitch:true:true:%1:normal").arg(switchEnabled ? "true" : "false");
        // The entry as a whole is disabled, yet its switch takes clicks: whether it is usable
        // comes from the tool tip and not from this flag.
        header->disabled = true;
        auto metrics = entry("tray_status_metrics", "statusHeader", "↓ 1.00 MB   ↑ 2.00 KB" + QString(kSep) + "12 ms");
        metrics->disabled = true;
        auto sep = entry("", "separator", "");
        sep->disabled = true;
        auto networks = std::make_shared<Menu>();
        auto office = entry("network_n1", "persistentCheckbox", "R&D Office");
        // Marks a check row whose click closes the menu. Rows without it, such as the nodes below,
        // leave the menu open.
        office->toolTip = QStringLiteral("trayCloseMenuOnClick");
        office->checked = true;
        office->disabled = false;
        auto lab = entry("network_n2", "persistentCheckbox", "Lab");
        lab->toolTip = QString();
        lab->checked = false;
        lab->disabled = true;
        networks->items << office << lab;
        auto networkChooser = entry("network_selection", "valueSubmenu", "Network" + QString(kSep) + "R&D Office");
        networkChooser->disabled = false;
        networkChooser->submenu = networks;
        auto nodes = std::make_shared<Menu>();
        auto autoNode = entry("node_n1_Auto", "persistentCheckbox", "Auto" + QString(kSep) + "35 ms" + kSep + "normal");
        autoNode->toolTip = QString();
        // Exactly one of the two nodes is checked, and nodeChecked moves the mark from Auto to
        // Tokyo. Nothing else in the menu changes, so both variants have the same shape and can
        // replace each other in place.
        autoNode->checked = !nodeChecked;
        auto tokyo = entry("node_n1_t", "persistentCheckbox", "Tokyo");
        tokyo->toolTip = QString();
        tokyo->checked = nodeChecked;
        nodes->items << autoNode << tokyo;
        auto nodeChooser = entry("node_selection", "valueSubmenu", "Node" + QString(kSep) + "Auto");
        nodeChooser->disabled = false;
        nodeChooser->submenu = nodes;
        auto openMain = entry("open_main", "normal", "Open Main Window");
        openMain->disabled = false;
        auto check = entry("some_check", "checkbox", "A check");
        check->checked = true;
        check->disabled = false;
        auto off = entry("more_settings", "normal", "Settings");
        off->disabled = true;
        // Tests address entries by position: 0 header, 1 traffic line, 2 separator, 3 networks, 4
        // nodes, 5 open main, 6 check, 7 settings. A new entry in between shifts those numbers.
        menu->items << header << metrics << sep << networkChooser << nodeChooser << openMain << check << off;
        return menu;
    }

    // These lookups go by object name through all descendants of the top menu, so rows inside
    // submenus are found too. They give null for an unknown key, and a pointer from before a
    // rebuild must be looked up again.
    QAction* action(const QString& key) { return plugin.menu()->findChild<QAction*>("menudock.action." + key); }
    QMenu* submenu(const QString& key) { return plugin.menu()->findChild<QMenu*>("menudock.submenu." + key); }
    TrayRow* row(const QString& key) { return plugin.menu()->findChild<TrayRow*>("menudock.row." + key); }
};

TEST_F(MenuDockPluginTest, EachItemTypeIsDrawnAndUsable) {
    send(fullMenu());
    popUp();
    ASSERT_TRUE(plugin.menu()->isVisible());
    const QList<QAction*> top = plugin.menu()->actions();
    // Only the top level is counted; the two networks and two nodes belong to the submenus.
    ASSERT_EQ(top.size(), 8);
    EXPECT_TRUE(qobject_cast<QWidgetAction*>(top.at(0)));
    EXPECT_TRUE(top.at(2)->isSeparator());
    // Submenu titles: label and value, "&" shown literally.
    EXPECT_EQ(top.at(3)->text(), QStringLiteral("Network\tR&&D Office"));
    EXPECT_EQ(top.at(3)->menu(), submenu("network_selection"));
    // The separator character has become a tab, after which Qt menus draw text in the right-hand
    // column.
    EXPECT_EQ(top.at(4)->text(), QStringLiteral("Node\tAuto"));
    EXPECT_EQ(action("open_main")->text(), QStringLiteral("Open Main Window"));
    EXPECT_TRUE(action("some_check")->isCheckable());
    EXPECT_TRUE(action("some_check")->isChecked());
    EXPECT_FALSE(action("more_settings")->isEnabled());

    // Header: title, switch on and usable; the traffic line with its latency.
    ASSERT_TRUE(row("system_proxy"));
    EXPECT_EQ(row("system_proxy")->titleLabel()->text(), QStringLiteral("Connected"));
    // isVisibleTo asks about the switch relative to its row, so the answer does not depend on
    // whether the windows above it are showing.
    EXPECT_TRUE(row("system_proxy")->switchButton()->isVisibleTo(row("system_proxy")));
    EXPECT_TRUE(row("system_proxy")->switchButton()->isChecked());
    EXPECT_EQ(row("tray_status_metrics")->titleLabel()->text(), QStringLiteral("↓ 1.00 MB   ↑ 2.00 KB"));
    EXPECT_EQ(row("tray_status_metrics")->valueLabel()->text(), QStringLiteral("12 ms"));
    EXPECT_FALSE(row("tray_status_metrics")->switchButton()->isVisibleTo(row("tray_status_metrics")));
    // Check rows: the name literally, the latency apart.
    EXPECT_EQ(row("network_n1")->titleLabel()->text(), QStringLiteral("R&D Office"));
    EXPECT_TRUE(row("network_n1")->isChecked());
    EXPECT_EQ(row("node_n1_Auto")->titleLabel()->text(), QStringLiteral("Auto"));
    EXPECT_EQ(row("node_n1_Auto")->valueLabel()->text(), QStringLiteral("35 ms"));

    action("open_main")->trigger();
    QTest::mouseClick(row("system_proxy")->switchButton(), Qt::LeftButton);
    // The switch keeps its position until the app sends the next menu.
    EXPECT_TRUE(row("system_proxy")->switchButton()->isChecked());
    // This and the next two clicks must have no effect: the action is disabled, "Lab" is a
    // disabled row, and the traffic line has no switch.
    action("more_settings")->trigger();
    QTest::mouseClick(row("network_n2"), Qt::LeftButton);
    QTest::mouseClick(row("tray_status_metrics"), Qt::LeftButton);
    settle();
    // Five entries were used and two reported, in the order of use.
    EXPECT_EQ(listener.events, (QStringList{"click:open_main", "click:system_proxy"}));

    // A disabled switch sends nothing.
    send(fullMenu(false, false));
    EXPECT_FALSE(row("system_proxy")->switchButton()->isEnabled());
    QTest::mouseClick(row("system_proxy")->switchButton(), Qt::LeftButton);
    settle();
    // The list was not cleared, so two is still the count from the first half.
    EXPECT_EQ(listener.events.size(), 2);
}

TEST_F(MenuDockPluginTest, APersistentRowKeepsTheMenuOpenUnlessItClosesIt) {
    send(fullMenu());
    popUp();
    QMenu* nodes = submenu("node_selection");
    // Opens the submenu directly beside its parent instead of hovering over the entry. popup()
    // returns at once, unlike exec(), so the test can go on and click.
    nodes->popup(plugin.menu()->geometry().topRight());
    settle();
    QTest::mouseClick(row("node_n1_t"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(plugin.menu()->isVisible());
    EXPECT_TRUE(nodes->isVisible());
    // The app's answer: the same menu with the new check mark, applied in place.
    send(fullMenu(true));
    // The pointer was taken before the second menu arrived. It is still good because a menu of the
    // same shape updates the existing widgets and does not rebuild them.
    EXPECT_TRUE(nodes->isVisible());
    EXPECT_TRUE(row("node_n1_t")->isChecked());
    EXPECT_FALSE(row("node_n1_Auto")->isChecked());

    QMenu* networks = submenu("network_selection");
    networks->popup(plugin.menu()->geometry().topRight());
    settle();
    // This row carries trayCloseMenuOnClick, so its click takes down the submenu and the top menu
    // together.
    QTest::mouseClick(row("network_n1"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(plugin.menu()->isVisible());
    EXPECT_FALSE(networks->isVisible());
    EXPECT_TRUE(listener.events.contains("click:node_n1_t"));
    EXPECT_TRUE(listener.events.contains("click:network_n1"));
    EXPECT_TRUE(listener.events.contains("submenuClosed"));
}

TEST_F(MenuDockPluginTest, ClosingASubmenuIsReportedAndIconClicksAreForwarded) {
    send(fullMenu());
    popUp();
    QMenu* nodes = submenu("node_selection");
    nodes->popup(plugin.menu()->geometry().topRight());
    settle();
    // Drops whatever opening the menus recorded, so the list below holds the effect of hide()
    // alone.
    listener.events.clear();
    nodes->hide();
    settle();
    EXPECT_EQ(listener.events, QStringList{"submenuClosed"});

    listener.events.clear();
    // The signals are emitted by hand, so no system tray is needed. Of the three reasons, Trigger
    // and Context are forwarded and DoubleClick produces no event.
    emit plugin.trayIcon()->activated(QSystemTrayIcon::Trigger);
    emit plugin.trayIcon()->activated(QSystemTrayIcon::Context);
    emit plugin.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    settle();
    EXPECT_EQ(listener.events, (QStringList{"down", "rightDown"}));
}

// The menu's opening and closing reach the app, also when an entry's click closes it; a submenu's
// closing leaves the menu open.
TEST_F(MenuDockPluginTest, TheMenusOpeningAndClosingAreReported) {
    struct VisibilityListener : menudock::TrayListener {
        QList<bool> reports;
        void onTrayMenuItemClick(MenuItem&) override {}
        void onTrayMenuVisibilityChanged(bool visible) override { reports << visible; }
    } visibility;
    app.addListener(&visibility);
    send(fullMenu());
    EXPECT_TRUE(visibility.reports.isEmpty()) << "a menu sent while closed does not open it";
    popUp();
    EXPECT_EQ(visibility.reports, QList<bool>{true});
    QMenu* nodes = submenu("node_selection");
    nodes->popup(plugin.menu()->geometry().topRight());
    settle();
    nodes->hide();
    settle();
    // Still the single report from opening: neither showing nor hiding the submenu counts as a
    // change of the menu.
    EXPECT_EQ(visibility.reports, QList<bool>{true});
    plugin.menu()->close();
    settle();
    EXPECT_EQ(visibility.reports, (QList<bool>{true, false}));

    popUp();
    action("open_main")->trigger();
    settle();
    // The second round adds its own pair, the false coming from the triggered entry and not from
    // close().
    EXPECT_EQ(visibility.reports, (QList<bool>{true, false, true, false}));
    // The listener is a local, while the manager belongs to the fixture and lives on through
    // TearDown, which closes the menu again. Left registered, it would be a dangling pointer.
    app.removeListener(&visibility);
}

// A screen reader finds the open menu among the application's children, reads every entry with
// its check or switch state and uses the entries through their press action.
TEST_F(MenuDockPluginTest, TheOpenMenuIsInTheAccessibilityTreeAndUsableThroughIt) {
    // Qt caches and owns these interfaces, so they are not deleted here, and the menu's one can be
    // kept across closing and reopening.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(plugin.menu());
    send(fullMenu());
    EXPECT_LT(root->indexOfChild(menu), 0) << "a closed menu is not in the tree";
    popUp();
    const int index = root->indexOfChild(menu);
    ASSERT_GE(index, 0);
    // The link must hold both ways, since a screen reader walks down from the application and up
    // from the entry.
    EXPECT_EQ(root->child(index), menu);
    EXPECT_EQ(menu->parent(), root);

    // Child i is the menu's i-th entry with the separator counted, so the table below goes from 1
    // to 3. Inside this test the name hides the file's entry() helper.
    auto entry = [](QAccessibleInterface* m, int i) { return m->child(i); };
    struct Case {
        int index;
        QString name;
        bool checkable, checked, disabled;
    };
    // A row's name joins title and value with a space; a submenu's keeps the tab and has its
    // doubled "&" reduced to one. The header and traffic line are sent disabled but not reported
    // so, unlike Settings.
    const Case top[] = {
        {0, "Connected", true, true, false},  // the header, checked while the connection is on
        {1, QStringLiteral("↓ 1.00 MB   ↑ 2.00 KB 12 ms"), false, false, false},
        {3, "Network\tR&D Office", false, false, false},
        {5, "Open Main Window", false, false, false},
        {7, "Settings", false, false, true},
    };
    for (const Case& c : top) {
        SCOPED_TRACE(c.name.toStdString());
        QAccessibleInterface* e = entry(menu, c.index);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->role(), QAccessible::MenuItem);
        EXPECT_EQ(e->text(QAccessible::Name), c.name);
        EXPECT_EQ(e->state().checkable, c.checkable);
        EXPECT_EQ(e->state().checked, c.checked);
        EXPECT_EQ(e->state().disabled, c.disabled);
    }
    // The network submenu hangs from its entry; its rows are check entries.
    QMenu* networks = submenu("network_selection");
    networks->popup(plugin.menu()->geometry().topRight());
    settle();
    // The submenu is the first child of the entry that opens it, not a further child of the top
    // menu.
    QAccessibleInterface* sub = entry(menu, 3)->child(0);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->object(), networks);
    EXPECT_EQ(entry(sub, 0)->text(QAccessible::Name), "R&D Office");
    EXPECT_TRUE(entry(sub, 0)->state().checked);
    EXPECT_EQ(entry(sub, 1)->text(QAccessible::Name), "Lab");
    EXPECT_TRUE(entry(sub, 1)->state().disabled);

    // Pressed through the interface: the row's click, then the menu closes as the row asks.
    entry(sub, 0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    // Filtered because closing the menus adds events of its own; only the clicks matter here.
    EXPECT_EQ(listener.events.filter("click:"), QStringList{"click:network_n1"});
    EXPECT_FALSE(plugin.menu()->isVisible());
    EXPECT_LT(root->indexOfChild(menu), 0);
    listener.events.clear();
    popUp();
    ASSERT_TRUE(plugin.menu()->isVisible());
    entry(menu, 0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(listener.events, QStringList{"click:system_proxy"}) << "the header's press is its switch";
    popUp();
    entry(menu, 5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(listener.events, (QStringList{"click:system_proxy", "click:open_main"}));
    EXPECT_FALSE(plugin.menu()->isVisible()) << "a pressed entry closes the menu as a click does";
}

// A disabled row draws all its texts, the latency too, in the disabled colour.
TEST_F(MenuDockPluginTest, DisabledRowsAreDrawnDisabled) {
    auto menu = fullMenu();
    // Item 4 is the node chooser and its item 0 is "Auto". The flag is set before sending, so the
    // row is built disabled.
    menu->items.at(4)->submenu->items.at(0)->disabled = true;  // "Auto" with its latency
    send(menu);
    TrayRow* autoRow = row("node_n1_Auto");
    TrayRow* tokyo = row("node_n1_t");
    ASSERT_TRUE(autoRow && tokyo);
    EXPECT_FALSE(autoRow->isEnabled());
    // Tokyo is enabled, but naming the Disabled group reads that colour from its palette
    // regardless of its state, which gives a reference for the disabled row's labels.
    const QColor disabled = tokyo->titleLabel()->palette().color(QPalette::Disabled, QPalette::WindowText);
    for (QLabel* label : {autoRow->titleLabel(), autoRow->valueLabel()}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText), disabled);
    }
    // Enabled, the latency keeps its tone.
    EXPECT_NE(row("node_n1_Auto")->valueLabel()->palette().color(QPalette::Active, QPalette::WindowText), disabled);
}

TEST_F(MenuDockPluginTest, AMenuOfAnotherShapeIsRebuiltAndTheIconMustExist) {
    send(fullMenu());
    auto small = std::make_shared<Menu>();
    small->items << entry("exit", "normal", "Exit & leave");
    send(small);
    ASSERT_EQ(plugin.menu()->actions().size(), 1);
    // Qt takes a single "&" in an action's text as a shortcut mark, so it is doubled to be drawn
    // as one.
    EXPECT_EQ(plugin.menu()->actions().at(0)->text(), QStringLiteral("Exit && leave"));
    EXPECT_FALSE(submenu("node_selection"));
    // An empty menu is valid and clears the entries already there.
    send(std::make_shared<Menu>());
    EXPECT_TRUE(plugin.menu()->actions().isEmpty());

    // The icon: a missing file is refused, a real one shown.
    auto missing = [this] {
        // The inner lambda is a coroutine and captures nothing: its closure is a temporary, and
        // captures would vanish with it at the first suspension. The manager comes in as a
        // parameter, whose reference is kept in the coroutine's frame.
        return [](menudock::TrayManager& m) -> QCoro::Task<bool> {
            try {
                // Both the call and the co_await are inside the try, so a refusal is caught
                // whether it is thrown at once or when the task is awaited.
                auto t = m.setIcon(QStringLiteral("no/such/icon.ico"));
                co_await std::move(t);
            } catch (const std::exception&) {
                co_return true;
            }
            co_return false;
        }(app);
    };
    EXPECT_TRUE(QCoro::waitFor(missing()));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // The manager was built with the temporary directory as its base, so the bare file name given
    // to setIcon below finds this file.
    const QString file = QDir::temp().filePath("menudock_test_icon.png");
    ASSERT_TRUE(image.save(file));
    QCoro::waitFor(app.setIcon(QStringLiteral("menudock_test_icon.png")));
    EXPECT_FALSE(plugin.trayIcon()->icon().isNull());
    QFile::remove(file);
}

}  // namespace

namespace {

// Under Xvfb with a tray manager (trayer): the icon docks in a real notification area.
// A submenu entry's value ends clear of the submenu arrow: the columns just right of it are
// background in the drawn menu.
TEST(TrayMenuStyleDrawing, TheValueStandsClearOfTheSubmenuArrow) {
    // setStyle does not take ownership, so the style is declared before the menus and destroyed
    // after them.
    TrayMenuStyle style;
    QMenu menu;
    menu.setStyle(&style);
    QMenu sub(&menu);
    sub.setStyle(&style);
    sub.addAction(QStringLiteral("Frankfurt"));
    QAction* entry = menu.addMenu(&sub);
    entry->setText(QStringLiteral("Network\tFrankfurt"));
    menu.addAction(QStringLiteral("Settings"));
    menu.show();
    QApplication::processEvents();
    const QRect row = menu.actionGeometry(entry);
    // The row's coordinates are used directly on this image, which requires one image pixel per
    // logical pixel.
    const QImage drawn = menu.grab().toImage();
    const int right = TrayMenuStyle::valueRight(row);
    // Sampled two pixels inside the row's top left corner, where no text is drawn.
    const QColor background = drawn.pixelColor(row.left() + 2, row.top() + 2);
    // True if a pixel in column x differs from the background, leaving out two lines at the top
    // and bottom. For a row with top 10 and bottom 33, y runs from 12 to 31.
    auto columnInk = [&](int x) {
        for (int y = row.top() + 2; y < row.bottom() - 1; ++y)
            if (drawn.pixelColor(x, y) != background) return true;
        return false;
    };
    bool valueInk = false;
    // Any ink in the last five columns will do, since a letter's final stroke need not touch the
    // very edge.
    for (int x = right - 4; x <= right; ++x) valueInk = valueInk || columnInk(x);
    EXPECT_TRUE(valueInk);  // the value ends at its place
    // Two columns of slack are left at either end. With a gap of 10, columns right + 2 to right +
    // 8 must be empty; a gap below 4 would leave nothing to check.
    for (int x = right + 2; x <= right + TrayMenuStyle::kValueGap - 2; ++x) EXPECT_FALSE(columnInk(x)) << x;
}

TEST(MenuDockRealTray, TheIconDocksInTheNotificationArea) {
    if (!qEnvironmentVariableIsSet("DORO_EXPECT_SYSTEM_TRAY")) GTEST_SKIP() << "needs a tray manager on a display";
    QElapsedTimer waited;
    waited.start();
    // The tray manager is a separate process and may come up later than the test, so this polls
    // for up to 20 seconds with events running.
    while (!QSystemTrayIcon::isSystemTrayAvailable() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

    engine::MessengerHub hub;
    MenuDockPlugin plugin(hub.nativeSide(), nullptr);
    menudock::TrayManager app(hub.appSide(), QDir::tempPath());
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    const QString file = QDir::temp().filePath("menudock_real_tray_icon.png");
    ASSERT_TRUE(image.save(file));
    QCoro::waitFor(app.setIcon(QStringLiteral("menudock_real_tray_icon.png")));
    waited.restart();
    // An icon has no geometry until the tray has given it a place, so a non-empty rectangle is the
    // sign that it docked. Being visible alone would not show that.
    while (plugin.trayIcon()->geometry().isEmpty() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(plugin.trayIcon()->isVisible());
    EXPECT_FALSE(plugin.trayIcon()->geometry().isEmpty());
    QFile::remove(file);
}

}  // namespace
