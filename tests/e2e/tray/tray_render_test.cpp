/*
 * Renders the tray's menus and icons to PNG files for viewing, in English and Chinese and on light
 * and dark grounds. The menu pictures come from walkMenus(), which hands each one to a callback
 * that names it by state and language; the icons are read from the built assets and painted on one
 * sheet.
 */
#include "tray_menu_shots.h"

#include "kit/translations.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QPainter>

namespace traytest {
namespace {

// The menus the app sent, shown by the real plug-in and saved as pictures.
class TrayRenderTest : public TrayMenuShots {
protected:
    static QString outDir() {
        const QString dir = QDir(qEnvironmentVariable("DORO_TEST_OUTPUT_DIR")).filePath("tray");
        QDir().mkpath(dir);
        return dir;
    }
};

TEST_F(TrayRenderTest, MenusInBothLanguages) {
    for (const char* lang : {"en", "zh"}) {
        SCOPED_TRACE(lang);
        kit::Translations::instance().setLocale(QString::fromLatin1(lang) == QLatin1String("zh")
                                                    ? QLocale(QLocale::Chinese, QLocale::China)
                                                    : QLocale(QLocale::English, QLocale::UnitedStates));
        // The previous round ended signed in, so each language starts again from signed out.
        tray.status.set(UserStatus::loggedOut);
        refresh();
        // Signed out the menu is empty: nothing to render but an empty popup.
        EXPECT_TRUE(native.lastMenu().isEmpty());
        walkMenus([&](const QString& name, const QImage& shot) {
            EXPECT_TRUE(shot.save(QDir(outDir()).filePath(QStringLiteral("tray_%1_%2.png").arg(name, lang))));
        });
    }
    // The translations are one shared instance; English is put back for whatever runs next in this
    // process.
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST_F(TrayRenderTest, TheIconsInLightAndDark) {
    const QDir images(QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath("data/assets/packages/shared/assets/images"));
    const QStringList states{"connected", "disconnected", "error", "no_login"};
    // Four states give 4 * 40 + 8 = 168 pixels in width, and two rows of 44 give 88 in height.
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
            // A 32-pixel icon in a 40 by 44 cell leaves 8 pixels between icons and 6 above and
            // below.
            p.drawImage(8 + i * 40, row * 44 + 6, icon);
        }
    }
    // The painter must let go of the sheet before it is saved.
    p.end();
    EXPECT_TRUE(sheet.save(QDir(outDir()).filePath("tray_icons.png")));
}

}  // namespace
}  // namespace traytest
