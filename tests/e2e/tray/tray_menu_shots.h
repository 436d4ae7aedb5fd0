// The app's menus shown by the real plug-in and grabbed as pictures, through the states a signed-in
// user meets: disconnected, connected, each submenu, and a node switch under way.
#pragma once

#include "tray_fixture.h"

#include "plugins/menudock/menudock_plugin.h"

#include <QImage>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <functional>

namespace traytest {

class TrayMenuShots : public TrayFixture {
protected:
    engine::MessengerHub hub;
    menudock::MenuDockPlugin plugin{hub.nativeSide(), nullptr};
    engine::MethodChannel host{hub.appSide(), QStringLiteral("menudock")};

    // Shows the last sent menu (with one submenu beside it) and grabs it; null when it did not show.
    QImage grabMenu(const QString& submenuKey = {}) {
        QCoro::waitFor(host.call("setContextMenu", QVariantMap{{"menu", QVariantMap{{"items", native.lastMenu()}}}}));
        QCoro::waitFor(host.call("popUpContextMenu", QVariantMap{{"bringAppToFront", true}}));
        settle();
        QMenu* menu = plugin.menu();
        if (!menu->isVisible()) {
            ADD_FAILURE() << "the menu did not show";
            return {};
        }
        QImage shot = menu->grab().toImage();
        if (!submenuKey.isEmpty()) {
            QMenu* sub = menu->findChild<QMenu*>("menudock.submenu." + submenuKey);
            if (!sub) {
                ADD_FAILURE() << "no submenu " << submenuKey.toStdString();
                menu->close();
                return {};
            }
            sub->popup(menu->geometry().topRight());
            settle();
            const QImage side = sub->grab().toImage();
            QImage both(shot.width() + side.width(), std::max(shot.height(), side.height()), QImage::Format_ARGB32);
            both.fill(Qt::white);
            QPainter p(&both);
            p.drawImage(0, 0, shot);
            p.drawImage(shot.width(), 0, side);
            p.end();
            shot = both;
            sub->hide();
        }
        menu->close();
        settle();
        return shot;
    }

    // Signs in and hands each state's picture to `save` under its name ("disconnected", "networks",
    // "connected", "nodes", "switching"); leaves the tray disconnected on the automatic node.
    void walkMenus(const std::function<void(const QString&, const QImage&)>& save) {
        startSignedIn();
        controller->vpnDisplayState().set(VpnDisplayState::disconnected);
        refresh();
        save(QStringLiteral("disconnected"), grabMenu());
        save(QStringLiteral("networks"), grabMenu(QStringLiteral("network_selection")));

        controller->vpnDisplayState().set(VpnDisplayState::connected);
        controller->connectedNetwork().set(network("net-1", "R&D Office", 2));
        controller->connectedAutoSelect().set(true);
        controller->connectedNode().set(node("n-a", "Alpha"));
        controller->updateUdpProbeLatency(42);
        traffic().recvTotalText.set("12.34");
        traffic().sentTotalText.set("1.20");
        refresh();
        save(QStringLiteral("connected"), grabMenu());
        save(QStringLiteral("nodes"), grabMenu(QStringLiteral("node_selection")));

        // Switching: a node switch on the live stream held open.
        switching->holdSwitch.emplace();
        native.click("node_net-1_n-b");
        pumpUntil([&] { return glue->switchInProgress(); });
        settle();
        save(QStringLiteral("switching"), grabMenu());
        switching->holdSwitch->complete();
        switching->holdSwitch.reset();
        pumpUntil([&] { return !glue->switchInProgress(); });
        controller->vpnDisplayState().set(VpnDisplayState::disconnected);
        controller->changeNode(controller->autoEntry());
        clock.advance(1000);
        settle();
    }
};

}  // namespace traytest
