#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace screens {

// The languages every screen is rendered in, in order.
const QStringList& languages();
// Switches the app's texts and theme to "zh" or "en".
void setLanguage(const QString& lang);
// Runs posted work and deferred deletes.
void settle(int rounds = 10);
// Saves `widget` as screens/<area>/<name>_<lang>.png under the test output folder; false when
// the file could not be written.
bool save(QWidget* widget, const QString& area, const QString& name, const QString& lang);
// In each language: `build` (when given), then `widget` saved; English afterwards.
bool render(QWidget* widget, const QString& area, const QString& name, const std::function<void()>& build = {});
// The folder the shots go to.
QString rootDir();
// Writes index.html into rootDir(): every PNG there, by area, each with its name and language.
bool writeIndex();

}  // namespace screens
