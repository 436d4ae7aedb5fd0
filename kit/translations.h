#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace kit {

// One locale's texts: key -> text.
using TranslationTable = QHash<QString, QString>;

// The translation lookup. Tables are registered per locale name ("zh_CN", "en_US") at start-up;
// setLocale() switches the language live and emits languageChanged(), on which every visible
// view retranslates.
//
// Lookup of a key under the current locale L (fallback locale F):
//   no current locale          -> the key itself;
//   table "<lang>_<COUNTRY>" of L (deprecated codes mapped: iw->he, BU->MM, ...) holding the key;
//   else a table of L's language ("en" -> "en_US") holding the key;
//   else F's table holding the key;
//   else the key itself.
class Translations : public QObject {
    Q_OBJECT
public:
    static Translations& instance();

    // Adds or replaces the table of `localeName` (for example "zh_CN"). Tables keep the order in
    // which their locales were first registered.
    void registerTable(const QString& localeName, TranslationTable table);
    void clearTables();
    QStringList localeNames() const;

    void setFallbackLocale(const QLocale& locale) { fallback_ = locale; }
    QLocale fallbackLocale() const { return fallback_; }

    // Sets the current locale; emits languageChanged() when it changed.
    void setLocale(const QLocale& locale);
    void clearLocale();
    std::optional<QLocale> locale() const { return locale_; }

    QString translate(const QString& key) const;

    // "<lang>_<COUNTRY>" with deprecated language and region codes replaced.
    static QString localeName(const QLocale& locale);

signals:
    void languageChanged();

private:
    Translations() = default;
    const TranslationTable* table(const QString& name) const;
    const TranslationTable* tableOfLanguage(const QString& language) const;

    QList<QPair<QString, TranslationTable>> tables_;
    std::optional<QLocale> locale_;
    QLocale fallback_{QLocale::Chinese, QLocale::China};
};

// The text of `key` in the current language.
QString tr(const QString& key);
// tr(key) with every "@name" replaced by its value, entries applied in the given order. A
// placeholder without an entry stays as it is.
QString trParams(const QString& key, const QList<QPair<QString, QString>>& params);
// tr(key) with each "%s" replaced by the next value in order; a "%s" without a value stays.
QString trArgs(const QString& key, const QStringList& args);

}  // namespace kit
