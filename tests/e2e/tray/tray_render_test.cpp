#include "tray_fixture.h"

#include "plugins/menudock/menudock_plugin.h"

#include "kit/translations.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QPainter>

namespace traytest {
namespace {

// The menus the app sent, shown by the real plug-in and saved as pictures.
class TrayRenderTest : public TrayFixture {
protected:
    engine::MessengerHub hub;
    menudock::MenuDockPlugin plugin{hub.nativeSide(), nullptr};
    engine::MethodChannel host{hub.appSide(), QStringLiteral("menudock")};

    static QString outDir() {
        const QString dir = QDir(qEnvironmentVariable("DORO_TEST_OUTPUT_DIR")).filePath("tray");
        QDir().mkpath(dir);
        return dir;
    }

    // Shows the last sent menu (and one submenu) and saves it under `name`.
    void render(const QString& name, const QString& submenuKey = {}) {
        QCoro::waitFor(host.call("setContextMenu", QVariantMap{{"menu", QVariantMap{{"items", native.lastMenu()}}}}));
        QCoro::waitFor(host.call("popUpContextMenu", QVariantMap{{"bringAppToFront", true}}));
        settle();
        QMenu* menu = plugin.menu();
        ASSERT_TRUE(menu->isVisible());
        QImage shot = menu->grab().toImage();
        if (!submenuKey.isEmpty()) {
            QMenu* sub = menu->findChild<QMenu*>("menudock.submenu." + submenuKey);
            ASSERT_TRUE(sub);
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
        EXPECT_TRUE(shot.save(QDir(outDir()).filePath(name + ".png")));
        menu->close();
        settle();
    }
};

TEST_F(TrayRenderTest, MenusInBothLanguages) {
    for (const char* lang : {"en", "zh"}) {
        SCOPED_TRACE(lang);
        const QString suffix = QStringLiteral("_") + lang;
        kit::Translations::instance().setLocale(QString::fromLatin1(lang) == QLatin1String("zh")
                                                    ? QLocale(QLocale::Chinese, QLocale::China)
                                                    : QLocale(QLocale::English, QLocale::UnitedStates));
        tray.status.set(UserStatus::loggedOut);
        refresh();
        // Signed out the menu is empty: nothing to render but an empty popup.
        EXPECT_TRUE(native.lastMenu().isEmpty());

        startSignedIn();
        controller->vpnDisplayState().set(VpnDisplayState::disconnected);
        refresh();
        render("tray_disconnected" + suffix);
        render("tray_networks" + suffix, "network_selection");

        controller->vpnDisplayState().set(VpnDisplayState::connected);
        controller->connectedNetwork().set(network("net-1", "R&D Office", 2));
        controller->connectedAutoSelect().set(true);
        controller->connectedNode().set(node("n-a", "Alpha"));
        controller->updateUdpProbeLatency(42);
        traffic().recvTotalText.set("12.34");
        traffic().sentTotalText.set("1.20");
        refresh();
        render("tray_connected" + suffix);
        render("tray_nodes" + suffix, "node_selection");

        // Switching: a node switch on the live stream held open.
        switching->holdSwitch.emplace();
        native.click("node_net-1_n-b");
        pumpUntil([&] { return glue->switchInProgress(); });
        settle();
        render("tray_switching" + suffix);
        switching->holdSwitch->complete();
        switching->holdSwitch.reset();
        pumpUntil([&] { return !glue->switchInProgress(); });
        controller->vpnDisplayState().set(VpnDisplayState::disconnected);
        controller->changeNode(controller->autoEntry());
        clock.advance(1000);
        settle();
    }
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST_F(TrayRenderTest, TheIconsInLightAndDark) {
    const QDir images(QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath("data/assets/packages/shared/assets/images"));
    const QStringList states{"connected", "disconnected", "error", "no_login"};
    QImage sheet(states.size() * 40 + 8, 2 * 40 + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    for (int row = 0; row < 2; ++row) {
        p.fillRect(QRect(0, row * 44, sheet.width(), 44), row ? QColor(0x23, 0x23, 0x23) : QColor(0xF0, 0xF0, 0xF0));
        for (int i = 0; i < states.size(); ++i) {
            const QString file = images.filePath("doro_logo_" + states.at(i) + (row ? "_dark" : "") + ".ico");
            SCOPED_TRACE(file.toStdString());
            const QImage icon(file);
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(icon.size(), QSize(32, 32));
            p.drawImage(8 + i * 40, row * 44 + 6, icon);
        }
    }
    p.end();
    EXPECT_TRUE(sheet.save(QDir(outDir()).filePath("tray_icons.png")));
}

}  // namespace
}  // namespace traytest
