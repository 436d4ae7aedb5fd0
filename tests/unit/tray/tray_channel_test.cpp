/*
 * Tests TrayManager from both ends of an in-memory channel: the manager sits on the app side of a
 * MessengerHub and NativeTray answers on the native side. Calls made by the manager are recorded
 * in NativeTray and compared by method name and argument map. Events go the other way through
 * NativeTray::event, and their effect is read from RecordingListener and from the reply. Both
 * directions are waited for with QCoro::waitFor, so a test can check results on the next line.
 * ClickRig bundles the two ends, two listeners and a menu already set, which the click and
 * visibility tests start from.
 */
#include "menudock/menu.h"
#include "menudock/tray_manager.h"
#include "pump.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>

using menudock::Menu;
using menudock::MenuItem;
using menudock::TrayListener;
using menudock::TrayManager;

namespace {

// The native end of "menudock": records every call, answers success or a scripted error.
struct NativeTray {
    // The hub must be declared before the channel, because the channel's initializer takes the
    // hub's native side and members are built in declaration order.
    engine::MessengerHub hub;
    engine::MethodChannel channel{hub.nativeSide(), QStringLiteral("menudock")};
    QList<engine::MethodCall> calls;
    // Empty means every call succeeds. Once set, it stays in force for all later calls as the
    // error code.
    QString failWith;

    NativeTray() {
        // The handler captures this, so a NativeTray must stay where it was built. A call is
        // recorded before the outcome is chosen, so refused calls appear in the list too.
        channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            calls.append(call);
            if (!failWith.isEmpty()) return result.error(failWith);
            result.success();
        });
    }
    QStringList methods() const {
        QStringList out;
        for (const auto& c : calls) out << c.method;
        return out;
    }
    // Sends from the native end to the app and hands back the reply as it came, errors included,
    // so tests can check how bad arguments are refused.
    engine::MethodResponse event(const QString& method, const QVariant& args = {}) {
        return QCoro::waitFor(channel.call(method, args));
    }
};

struct RecordingListener : TrayListener {
    QStringList events;
    QList<int> clickedIds;
    void onTrayIconMouseDown() override { events << QStringLiteral("down"); }
    void onTrayIconRightMouseDown() override { events << QStringLiteral("rightDown"); }
    void onTrayIconMouseUp() override { events << QStringLiteral("up"); }
    void onTraySubmenuDidClose() override { events << QStringLiteral("submenuClosed"); }
    void onTrayMenuVisibilityChanged(bool visible) override {
        events << (visible ? QStringLiteral("menuShown") : QStringLiteral("menuHidden"));
    }
    void onTrayMenuItemClick(MenuItem& item) override {
        // An item without a key is logged as a bare "click:", the same text as one whose key is
        // empty.
        events << QStringLiteral("click:") + item.key.value_or(QString());
        clickedIds << item.id;
    }
};

// Sets only the id, key and type and leaves the rest at MenuItem's defaults. The tests rely on
// this, since fields left unset are expected to be missing from the map.
std::shared_ptr<MenuItem> item(int id, std::optional<QString> key, QString type = QStringLiteral("normal")) {
    auto i = std::make_shared<MenuItem>();
    i->id = id;
    i->key = std::move(key);
    i->type = std::move(type);
    return i;
}

TEST(TrayChannel, ItemMapsKeepTheirKeyOrderAndDropWhatIsNone) {
    auto sub = std::make_shared<Menu>();
    sub->items << item(1, QStringLiteral("node_a"), QStringLiteral("persistentCheckbox"));
    sub->items.first()->label = QStringLiteral("A");
    // An empty tooltip that has been set is not the same as none: the toolTip key is still
    // expected in the map below.
    sub->items.first()->toolTip = QString();
    sub->items.first()->checked = true;
    auto chooser = item(2, QStringLiteral("node_selection"), QStringLiteral("valueSubmenu"));
    chooser->label = QStringLiteral("Node") + menudock::kLabelSeparator + QStringLiteral("Auto");
    chooser->disabled = false;
    chooser->submenu = sub;
    auto separator = item(3, std::nullopt, QStringLiteral("separator"));
    separator->disabled = true;

    struct Case {
        std::shared_ptr<MenuItem> item;
        QStringList keys;
    };
    // Each list gives the exact keys in order. The first item never had a label set, yet "label"
    // is expected; the separator has no key, so "key" drops out while "disabled" stays.
    const std::vector<Case> cases = {
        {item(9, QStringLiteral("exit")), {"id", "key", "type", "label"}},
        {separator, {"id", "type", "label", "disabled"}},
        {sub->items.first(), {"id", "key", "type", "label", "toolTip", "checked"}},
        {chooser, {"id", "key", "type", "label", "disabled", "submenu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->type.toStdString());
        const kit::OrderedMap map = c.item->toJson();
        EXPECT_EQ(map.keys(), c.keys);
        EXPECT_EQ(map.value(QStringLiteral("label")).typeId(), QMetaType::QString);
    }
    EXPECT_EQ(item(9, QStringLiteral("exit"))->toJson().value(QStringLiteral("label")).toString(), QString());

    // What the native side receives: the nested menu as a map in a map.
    NativeTray native;
    // Declared after native so that it is destroyed first, while the hub it talks through still
    // exists.
    TrayManager manager(native.hub.appSide(), QStringLiteral("/opt/doro/data/assets"));
    auto menu = std::make_shared<Menu>();
    menu->items << chooser;
    QCoro::waitFor(manager.setContextMenu(menu));
    ASSERT_EQ(native.methods(), QStringList{QStringLiteral("setContextMenu")});
    const QVariantList top = native.calls.at(0).arguments.toMap().value("menu").toMap().value("items").toList();
    ASSERT_EQ(top.size(), 1);
    const QVariantMap sent = top.at(0).toMap();
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, the A of "Auto" would be read as part of it.
    EXPECT_EQ(sent.value("label").toString(), QStringLiteral("Node\x1F"
                                                             "Auto"));
    const QVariantList nested = sent.value("submenu").toMap().value("items").toList();
    ASSERT_EQ(nested.size(), 1);
    EXPECT_EQ(nested.at(0).toMap().value("key").toString(), QStringLiteral("node_a"));
    EXPECT_TRUE(nested.at(0).toMap().value("checked").toBool());
    EXPECT_FALSE(nested.at(0).toMap().contains("icon"));

    // The empty menu.
    QCoro::waitFor(manager.setContextMenu(std::make_shared<Menu>()));
    // An empty menu is still sent, with an empty item list rather than no list. It is at index 1
    // because the record was not cleared after the first menu.
    EXPECT_EQ(native.calls.at(1).arguments.toMap(), (QVariantMap{{"menu", QVariantMap{{"items", QVariantList{}}}}}));
}

TEST(TrayChannel, IdsRunFrom1024To65534AndStartAgain) {
    // The counter is shared by the whole process, so the first value depends on what ran before;
    // only the lower bound can be checked here.
    int id = MenuItem::generateMenuItemId();
    EXPECT_GE(id, 1024);
    // Walks to the top of the range, at most 64511 ids. If the counter skipped 65534, the upper
    // bound check would end the test instead of looping on.
    while (id != 65534) {
        id = MenuItem::generateMenuItemId();
        ASSERT_GE(id, 1024);
        ASSERT_LE(id, 65534);
    }
    EXPECT_EQ(MenuItem::generateMenuItemId(), 1024);
    EXPECT_EQ(MenuItem::generateMenuItemId(), 1025);
}

TEST(TrayChannel, CallsCarryTheirArgumentsAndAChannelErrorIsThrown) {
    NativeTray native;
    TrayManager manager(native.hub.appSide(), QStringLiteral("/opt/doro/data/assets"));
    QCoro::waitFor(manager.setIcon(QStringLiteral("packages/shared/assets/images/doro_logo_connected.ico")));
    QCoro::waitFor(manager.setToolTip(QString()));
    QCoro::waitFor(manager.popUpContextMenu());
    ASSERT_EQ(native.methods(), (QStringList{"setIcon", "setToolTip", "popUpContextMenu"}));
    const QVariantMap icon = native.calls.at(0).arguments.toMap();
    EXPECT_EQ(icon.value("iconPath").toString(),
              QStringLiteral("/opt/doro/data/assets/packages/shared/assets/images/doro_logo_connected.ico"));
    EXPECT_FALSE(icon.value("id").toString().isEmpty());
    // Compared as a QVariant because toBool() would also give false if the entry were missing.
    EXPECT_EQ(icon.value("isTemplate"), QVariant(false));
    EXPECT_EQ(icon.value("iconPosition").toString(), QStringLiteral("left"));
    EXPECT_EQ(icon.value("iconSize").toInt(), 18);
    EXPECT_EQ(native.calls.at(1).arguments.toMap(), (QVariantMap{{"toolTip", QString()}}));
    EXPECT_EQ(native.calls.at(2).arguments.toMap(), (QVariantMap{{"bringAppToFront", true}}));

    // From here the native end refuses each call, and the code it answers with must show up in the
    // text of the exception.
    native.failWith = QStringLiteral("no_tray");
    EXPECT_NE(dorotest::thrownBy(manager.setToolTip(QString())).find("no_tray"), std::string::npos);
}

// A menu of one normal entry and a check entry inside a submenu.
struct ClickRig {
    NativeTray native;
    TrayManager manager{native.hub.appSide(), QStringLiteral("/a")};
    RecordingListener first;
    RecordingListener second;
    std::shared_ptr<Menu> menu = std::make_shared<Menu>();

    ClickRig() {
        manager.addListener(&first);
        manager.addListener(&second);
        auto sub = std::make_shared<Menu>();
        sub->items << item(2001, QStringLiteral("node_x"), QStringLiteral("persistentCheckbox"));
        sub->items.first()->checked = false;
        auto chooser = item(2002, QStringLiteral("node_selection"), QStringLiteral("valueSubmenu"));
        chooser->submenu = sub;
        menu->items << item(2000, QStringLiteral("open_main")) << chooser;
        QCoro::waitFor(manager.setContextMenu(menu));
        // Drops the setContextMenu call made during setup, so tests see only what their own events
        // cause.
        native.calls.clear();
    }
    engine::MethodResponse click(const QVariant& args) {
        return native.event(QStringLiteral("onTrayMenuItemClick"), args);
    }
};

TEST(TrayChannel, ClicksResolveByIdThenByKeyAndReachEveryListenerInOrder) {
    ClickRig rig;
    struct Case {
        QVariantMap args;
        QStringList expected;
    };
    // The rig has ids 2000 to 2002, so 1500 matches nothing and leaves the key to decide. With an
    // empty, null, missing or unknown key the click reaches nobody but is still answered with
    // success. Id 2001 lies in the submenu, so the search has to go below the top level.
    const std::vector<Case> cases = {
        {{{"id", 2001}, {"key", "node_x"}}, {"click:node_x"}},
        // A stale id of an earlier menu resolves by its key.
        {{{"id", 1500}, {"key", "open_main"}}, {"click:open_main"}},
        {{{"id", qlonglong(2000)}}, {"click:open_main"}},
        {{{"id", 1500}, {"key", QString()}}, {}},
        {{{"id", 1500}, {"key", QVariant::fromValue(nullptr)}}, {}},
        {{{"id", 1500}}, {}},
        {{{"id", 1500}, {"key", "no_such_key"}}, {}},
    };
    for (const Case& c : cases) {
        rig.first.events.clear();
        rig.second.events.clear();
        const auto reply = rig.click(c.args);
        EXPECT_TRUE(reply.isSuccess());
        EXPECT_EQ(rig.first.events, c.expected);
        EXPECT_EQ(rig.second.events, c.expected);
    }
    EXPECT_TRUE(rig.native.calls.isEmpty());

    const auto down = rig.native.event(QStringLiteral("onTrayIconMouseDown"));
    rig.native.event(QStringLiteral("onTrayIconRightMouseDown"));
    rig.native.event(QStringLiteral("onTraySubmenuDidClose"));
    // An unknown event must add nothing to the log; an extra entry would shift the last three
    // compared below.
    rig.native.event(QStringLiteral("somethingElse"));
    EXPECT_TRUE(down.isSuccess());
    EXPECT_EQ(rig.first.events.mid(rig.first.events.size() - 3), (QStringList{"down", "rightDown", "submenuClosed"}));
}

TEST(TrayChannel, AMalformedClickIsAnsweredWithAnErrorAndDispatchesNothing) {
    ClickRig rig;
    // Here the shape itself is wrong: no map, no id, an id that is text, fractional or too big for
    // an int (2 to the power 40), or a key that is not text. A good key does not rescue a bad id,
    // and a good id does not rescue a bad key.
    const std::vector<QVariant> cases = {
        QVariant(),
        QVariant(2001),
        QVariantList{2001},
        QVariantMap{{"key", "open_main"}},
        QVariantMap{{"id", "2001"}, {"key", "open_main"}},
        QVariantMap{{"id", 20.01}},
        QVariantMap{{"id", qlonglong(1) << 40}, {"key", "open_main"}},
        QVariantMap{{"id", 2001}, {"key", 7}},
    };
    for (const QVariant& args : cases) {
        SCOPED_TRACE(args.toString().toStdString());
        const auto reply = rig.click(args);
        EXPECT_TRUE(reply.isError());
    }
    EXPECT_TRUE(rig.first.events.isEmpty());
}

TEST(TrayChannel, TheMenusOpeningAndClosingReachEveryListenerAndMalformedReportsAreRefused) {
    ClickRig rig;
    EXPECT_TRUE(
        rig.native.event(QStringLiteral("onTrayMenuVisibilityChanged"), QVariantMap{{"visible", true}}).isSuccess());
    EXPECT_TRUE(
        rig.native.event(QStringLiteral("onTrayMenuVisibilityChanged"), QVariantMap{{"visible", false}}).isSuccess());
    EXPECT_EQ(rig.first.events, (QStringList{"menuShown", "menuHidden"}));
    EXPECT_EQ(rig.second.events, rig.first.events);

    rig.first.events.clear();
    rig.second.events.clear();
    // Only a real bool under "visible" is accepted. The values 1 and "true" are listed because
    // QVariant would readily convert them to true.
    const std::vector<QVariant> cases = {
        QVariant(),
        QVariant(true),
        QVariantList{true},
        QVariantMap{},
        QVariantMap{{"shown", true}},
        QVariantMap{{"visible", 1}},
        QVariantMap{{"visible", "true"}},
        QVariantMap{{"visible", QVariant::fromValue(nullptr)}},
    };
    for (const QVariant& args : cases) {
        SCOPED_TRACE(args.toString().toStdString());
        const auto reply = rig.native.event(QStringLiteral("onTrayMenuVisibilityChanged"), args);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.errorCode, QStringLiteral("bad_args"));
    }
    EXPECT_TRUE(rig.first.events.isEmpty());
    EXPECT_TRUE(rig.native.calls.isEmpty());
}

TEST(TrayChannel, AClickThatChangesTheCheckMarkSendsTheMenuAgain) {
    ClickRig rig;
    // The lookup by key reaches into the submenu and returns the entry the manager's menu uses, so
    // a handler set on it runs on the click.
    auto entry = rig.menu->getMenuItem(QStringLiteral("node_x"));
    ASSERT_TRUE(entry);
    int runs = 0;
    entry->onClick = [&runs](MenuItem& i) {
        ++runs;
        i.checked = !i.checked.value_or(false);
    };
    rig.click(QVariantMap{{"id", 2001}, {"key", "node_x"}});
    // Run once per listener, each turn changing the mark.
    EXPECT_EQ(runs, 2);
    // The mark goes from false to true for the first listener and back to false for the second.
    // Each change sends the menu, although the mark ends where it began.
    ASSERT_EQ(rig.native.methods(), (QStringList{"setContextMenu", "setContextMenu"}));
    // Index 1 is the submenu entry, since the normal entry comes first. The last menu sent must
    // carry the final mark, false.
    const QVariantList sub = rig.native.calls.last()
                                 .arguments.toMap()
                                 .value("menu")
                                 .toMap()
                                 .value("items")
                                 .toList()
                                 .at(1)
                                 .toMap()
                                 .value("submenu")
                                 .toMap()
                                 .value("items")
                                 .toList();
    EXPECT_FALSE(sub.at(0).toMap().value("checked").toBool());

    rig.native.calls.clear();
    // This entry has no click handler, so no mark changes and the menu is not sent again.
    rig.click(QVariantMap{{"id", 2000}, {"key", "open_main"}});
    EXPECT_TRUE(rig.native.calls.isEmpty());
}

}  // namespace
