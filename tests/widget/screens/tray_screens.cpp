// The tray menu as the real plug-in shows it: signed in and disconnected, connected, switching,
// with the network and node submenus beside it.
#include "shots.h"
#include "tray_fixture.h"

#include "plugins/menudock/menudock_plugin.h"

#include <QDir>
#include <QMenu>
#include <QPainter>

namespace traytest {
namespace {

class TrayScreens : public TrayFixture {
protected:
    engine::MessengerHub hub;
    menudock::MenuDockPlugin plugin{hub.nativeSide(), nullptr};
    engine::MethodChannel host{hub.appSide(), QStringLiteral("menudock")};

    // Shows the last sent menu (and one submenu) and saves it.
    void shot(const QString& name, const QString& lang, const QString& submenuKey = {}) {
        QCoro::waitFor(host.call("setContextMenu", QVariantMap{{"menu", QVariantMap{{"items", native.lastMenu()}}}}));
        QCoro::waitFor(host.call("popUpContextMenu", QVariantMap{{"bringAppToFront", true}}));
        settle();
        QMenu* menu = plugin.menu();
        ASSERT_TRUE(menu->isVisible());
        QImage image = menu->grab().toImage();
        if (!submenuKey.isEmpty()) {
            QMenu* sub = menu->findChild<QMenu*>("menudock.submenu." + submenuKey);
            ASSERT_TRUE(sub);
            sub->popup(menu->geometry().topRight());
            settle();
            const QImage side = sub->grab().toImage();
            QImage both(image.width() + side.width(), std::max(image.height(), side.height()), QImage::Format_ARGB32);
            both.fill(Qt::white);
            QPainter p(&both);
            p.drawImage(0, 0, image);
            p.drawImage(image.width(), 0, side);
            p.end();
            image = both;
            sub->hide();
        }
        const QString dir = QDir(screens::rootDir()).filePath(QStringLiteral("tray"));
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(QStringLiteral("%1/%2_%3.png").arg(dir, name, lang)));
        menu->close();
        settle();
    }
};

TEST_F(TrayScreens, MenusInBothLanguages) {
    for (const QString& lang : screens::languages()) {
        SCOPED_TRACE(lang.toStdString());
        screens::setLanguage(lang);
        startSignedIn();
        controller->vpnDisplayState().set(VpnDisplayState::disconnected);
        refresh();
        shot(QStringLiteral("menu_disconnected"), lang);
        shot(QStringLiteral("menu_networks"), lang, QStringLiteral("network_selection"));

        controller->vpnDisplayState().set(VpnDisplayState::connected);
        controller->connectedNetwork().set(network("net-1", "R&D Office", 2));
        controller->connectedAutoSelect().set(true);
        controller->connectedNode().set(node("n-a", "Alpha"));
        controller->updateUdpProbeLatency(42);
        traffic().recvTotalText.set("12.34");
        traffic().sentTotalText.set("1.20");
        refresh();
        shot(QStringLiteral("menu_connected"), lang);
        shot(QStringLiteral("menu_nodes"), lang, QStringLiteral("node_selection"));

        switching->holdSwitch.emplace();
        native.click("node_net-1_n-b");
        pumpUntil([&] { return glue->switchInProgress(); });
        settle();
        shot(QStringLiteral("menu_switching"), lang);
        switching->holdSwitch->complete();
        switching->holdSwitch.reset();
        pumpUntil([&] { return !glue->switchInProgress(); });
        controller->vpnDisplayState().set(VpnDisplayState::disconnected);
        controller->changeNode(controller->autoEntry());
        clock.advance(1000);
        settle();
    }
    screens::setLanguage(QStringLiteral("en"));
}

}  // namespace
}  // namespace traytest
