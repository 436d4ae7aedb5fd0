/*
 * Renders widgets to PNG files in Chinese and English and gathers the files into one HTML page.
 * render() drives it: for each language it switches theme and locale, lets the event loop settle,
 * runs the caller's build step and saves a grab of the widget. The file name carries area, picture
 * name and language, and writeIndex() later reads these back from the folder, so the two sides
 * share no state but the files. A global test environment writes the index once the tests of the
 * process are over.
 */
#include "shots.h"
#include "pump.h"

#include "vexa_export/theme/app_theme.h"

#include "kit/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QWidget>

#include <gtest/gtest.h>

namespace screens {

// These codes choose the locale in setLanguage() and become the suffix of the file names.
const QStringList& languages() {
    static const QStringList list{QStringLiteral("zh"), QStringLiteral("en")};
    return list;
}

void setLanguage(const QString& lang) {
    // Any code other than "zh" selects English.
    const bool zh = lang == QLatin1String("zh");
    // The theme follows the language, as in the app.
    vexa::AppTheme::apply(zh ? vexa::AppTheme::chinese() : vexa::AppTheme::english());
    kit::Translations::instance().setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China)
                                               : QLocale(QLocale::English, QLocale::UnitedStates));
}

// Deferred deletes are carried out as well, so widgets replaced by a language switch are gone
// before the picture.
void settle(int rounds) { dorotest::settle(rounds, {.deferredDeletes = true}); }

QString rootDir() {
    // Unset and empty are treated alike. With /tmp/out the pictures go to /tmp/out/screens;
    // without a value they go to doro-test-output/screens in the temporary folder.
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    return QDir(dir).filePath(QStringLiteral("screens"));
}

bool save(QWidget* widget, const QString& area, const QString& name, const QString& lang) {
    settle();
    const QString dir = QDir(rootDir()).filePath(area);
    // Creates missing parent folders too and accepts an existing one. If it fails, the save below
    // returns false.
    QDir().mkpath(dir);
    // Area "mfa", name "verify_tabs_sms" and language "zh" give mfa/verify_tabs_sms_zh.png under
    // the root.
    return widget->grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name, lang));
}

bool render(QWidget* widget, const QString& area, const QString& name, const std::function<void()>& build) {
    bool ok = true;
    for (const QString& lang : languages()) {
        setLanguage(lang);
        settle();
        if (build) build();
        // save() stands left of the &&, so the second language is still saved when the first has
        // failed.
        ok = save(widget, area, name, lang) && ok;
    }
    // Callers go on in English, whatever language was rendered last.
    setLanguage(QStringLiteral("en"));
    settle();
    return ok;
}

namespace {

// Quotes are escaped too, so the result also fits inside the attributes written below.
QString escaped(const QString& s) { return s.toHtmlEscaped(); }

// The areas in the order a user meets them; others follow by name.
int areaRank(const QString& area) {
    static const QStringList order{QStringLiteral("splash"),  QStringLiteral("signin"),   QStringLiteral("recovery"),
                                   QStringLiteral("mfa"),     QStringLiteral("home"),     QStringLiteral("panel"),
                                   QStringLiteral("account"), QStringLiteral("devices"),  QStringLiteral("settings"),
                                   QStringLiteral("plans"),   QStringLiteral("feedback"), QStringLiteral("manager"),
                                   QStringLiteral("tray"),    QStringLiteral("common")};
    // An unlisted area gets the list's size as its rank. "shell" therefore gets 14 and comes after
    // "common", which has 13.
    const auto i = order.indexOf(area);
    return i < 0 ? int(order.size()) : int(i);
}

}  // namespace

bool writeIndex() {
    QDir root(rootDir());
    QStringList areas = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Equal ranks are settled by name; this orders the unlisted areas, which share one rank.
    std::stable_sort(areas.begin(), areas.end(), [](const QString& a, const QString& b) {
        return areaRank(a) != areaRank(b) ? areaRank(a) < areaRank(b) : a < b;
    });
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Screens</title>\n<style>"
        "body{font-family:sans-serif;background:#eef0f3;margin:16px}h2{margin-top:32px}"
        ".row{display:flex;gap:16px;flex-wrap:wrap;align-items:flex-start;margin-bottom:16px}"
        "figure{margin:0;background:#fff;padding:8px;border-radius:6px}"
        "figcaption{font-size:13px;margin-bottom:6px}img{display:block;border:1px solid #ccc}"
        "nav a{margin-right:12px}</style></head><body>\n<h1>Every screen, in zh and en</h1>\n<nav>");
    for (const QString& area : areas) html += QStringLiteral("<a href=\"#%1\">%1</a>").arg(escaped(area));
    html += QStringLiteral("</nav>\n");
    int count = 0;
    for (const QString& area : areas) {
        // name -> language -> file
        QMap<QString, QMap<QString, QString>> shots;
        for (const QString& file : QDir(root.filePath(area)).entryList({QStringLiteral("*.png")}, QDir::Files)) {
            const QString base = file.chopped(4);
            // Cuts at the last underscore, because picture names contain some themselves:
            // "verify_tabs_sms_zh" is cut at 15 into "verify_tabs_sms" and "zh". With no
            // underscore, or just a leading one, the file is left out.
            const int cut = base.lastIndexOf(u'_');
            if (cut <= 0) continue;
            shots[base.left(cut)][base.mid(cut + 1)] = file;
        }
        html += QStringLiteral("<h2 id=\"%1\">%1</h2>\n").arg(escaped(area));
        // QMap iterates in key order, so rows are sorted by name and "en" stands before "zh"
        // within a row.
        for (auto it = shots.cbegin(); it != shots.cend(); ++it) {
            html += QStringLiteral("<div class=\"row\">");
            for (auto lang = it->cbegin(); lang != it->cend(); ++lang) {
                // Relative to index.html, so the whole folder can be moved without breaking the
                // page.
                const QString src = area + u'/' + lang.value();
                html += QStringLiteral(
                            "<figure><figcaption>%1 · %2</figcaption><a href=\"%3\"><img src=\"%3\" "
                            "alt=\"%1 %2\"></a></figure>")
                            .arg(escaped(it.key()), escaped(lang.key()), escaped(src));
                ++count;
            }
            html += QStringLiteral("</div>\n");
        }
    }
    html += QStringLiteral("<p>%1 images.</p>\n</body></html>\n").arg(count);
    QFile out(root.filePath(QStringLiteral("index.html")));
    // Opening does not create the folder: if nothing has been rendered there yet, this returns
    // false.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return out.write(html.toUtf8()) > 0;
}

namespace {

// After the screens of this process: the index page over everything rendered so far. Each case
// runs in a process of its own and other programs render into the same folder, so nothing is
// removed here; every picture is written anew by its case.
class IndexWriter : public ::testing::Environment {
public:
    // GoogleTest calls this once, after the last test of the process.
    void TearDown() override { EXPECT_TRUE(writeIndex()) << rootDir().toStdString(); }
};

// Registration happens while statics are initialised, so linking this file in is enough and it
// comes before the tests run. GoogleTest owns the object and deletes it.
[[maybe_unused]] const auto* const kIndexWriter = ::testing::AddGlobalTestEnvironment(new IndexWriter);

}  // namespace

}  // namespace screens
