#include "vexa_export/theme/vexa_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QSet>
#include <QStringList>

namespace vexa {

void registerVexaFonts(const QString& fontDir) {
    static QSet<QString> loadedDirs;
    if (!fontDir.isEmpty() && !loadedDirs.contains(fontDir)) {
        loadedDirs.insert(fontDir);
        const QDir dir(fontDir);
        for (const QString& file :
             dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")}, QDir::Files))
            QFontDatabase::addApplicationFont(dir.filePath(file));
    }
    static bool mapped = false;
    if (mapped) return;
    mapped = true;
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    QFont::insertSubstitutions(QString::fromLatin1(kOpenSansFamily), {QStringLiteral("Open Sans"), cjk});
    QFont::insertSubstitutions(QString::fromLatin1(kSourceHanSansFamily),
                               {QStringLiteral("Source Han Sans CN"), QStringLiteral("Source Han Sans SC"), cjk});
}

}  // namespace vexa
