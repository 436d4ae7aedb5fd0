#include "vexa_export/theme/vexa_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QSet>
#include <QStringList>

namespace vexa {

namespace {

// One of the app's designs: the family name the theme asks for, the installed families that carry
// the design (the first one found is used) and the file patterns that carry it in a font folder.
struct Design {
    QString appFamily;
    QStringList installed;
    QStringList files;
};

const QList<Design>& designs() {
    static const QList<Design> list = {
        {QString::fromLatin1(kOpenSansFamily), {QStringLiteral("Open Sans")}, {QStringLiteral("OpenSans-*.ttf")}},
        {QString::fromLatin1(kSourceHanSansFamily),
         {QStringLiteral("Source Han Sans CN"), QStringLiteral("Source Han Sans SC"),
          QStringLiteral("Noto Sans CJK SC")},
         {QStringLiteral("NotoSansCJK-*.ttc"), QStringLiteral("SourceHanSans*.otf")}},
    };
    return list;
}

bool isInstalled(const Design& design) {
    for (const QString& family : design.installed)
        if (QFontDatabase::hasFamily(family)) return true;
    return false;
}

}  // namespace

void registerVexaFonts(const QString& fontDir) {
    static bool mapped = false;
    if (!mapped) {
        mapped = true;
        // Latin text falls back on the CJK design for the characters Open Sans lacks.
        const QString cjk = QStringLiteral("Noto Sans CJK SC");
        for (const Design& design : designs()) {
            QStringList substitutes = design.installed;
            if (!substitutes.contains(cjk)) substitutes.append(cjk);
            QFont::insertSubstitutions(design.appFamily, substitutes);
        }
    }
    static QSet<QString> searchedDirs;
    if (fontDir.isEmpty() || searchedDirs.contains(fontDir)) return;
    searchedDirs.insert(fontDir);
    const QDir dir(fontDir);
    if (!dir.exists()) return;
    // Parsing a font file costs far more than the whole first frame (a CJK collection holds ten
    // faces), so a file is loaded only for a design that no installed family carries.
    for (const Design& design : designs()) {
        if (isInstalled(design)) continue;
        for (const QString& file : dir.entryList(design.files, QDir::Files))
            QFontDatabase::addApplicationFont(dir.filePath(file));
    }
}

}  // namespace vexa
