// The tray menu as the real plug-in shows it: signed in and disconnected, connected, switching,
// with the network and node submenus beside it.
#include "shots.h"
#include "tray_menu_shots.h"

#include <QDir>
#include <QMenu>
#include <QPainter>

namespace traytest {
namespace {

class TrayScreens : public TrayMenuShots {};

TEST_F(TrayScreens, MenusInBothLanguages) {
    for (const QString& lang : screens::languages()) {
        SCOPED_TRACE(lang.toStdString());
        screens::setLanguage(lang);
        walkMenus([&](const QString& name, const QImage& shot) {
            const QString dir = QDir(screens::rootDir()).filePath(QStringLiteral("tray"));
            QDir().mkpath(dir);
            EXPECT_TRUE(shot.save(QStringLiteral("%1/menu_%2_%3.png").arg(dir, name, lang)));
        });
    }
    screens::setLanguage(QStringLiteral("en"));
}

}  // namespace
}  // namespace traytest
