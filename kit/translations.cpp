/*
 * Holds the registered text tables in one process-wide object and looks keys up in them for the
 * current locale. The free functions at the end go through that object: tr() does the plain
 * lookup, and trParams() and trArgs() fill placeholders in its result. Lookups use the normalised
 * name from localeName(), while tables keep the name they were registered under, so a table
 * registered as "iw_IL" is not found for Hebrew. A change of locale emits languageChanged(); a
 * change of the tables emits nothing.
 */
#include "translations.h"

namespace kit {

Translations& Translations::instance() {
    static Translations* t = new Translations;  // lives for the process
    return *t;
}

void Translations::registerTable(const QString& localeName, TranslationTable table) {
    for (auto& [name, existing] : tables_) {
        if (name == localeName) {
            existing = std::move(table);
            return;
        }
    }
    tables_.append({localeName, std::move(table)});
}

void Translations::clearTables() { tables_.clear(); }

QStringList Translations::localeNames() const {
    QStringList names;
    for (const auto& [name, t] : tables_) names << name;
    return names;
}

void Translations::setLocale(const QLocale& locale) {
    // Compares normalised names, not the QLocale objects, so a locale that differs only in
    // something else, such as its number options, is not taken over.
    if (locale_ && localeName(*locale_) == localeName(locale)) return;
    locale_ = locale;
    emit languageChanged();
}

void Translations::clearLocale() {
    if (!locale_) return;
    locale_.reset();
    emit languageChanged();
}

QString Translations::localeName(const QLocale& locale) {
    // QLocale's own name() is "<lang>_<COUNTRY>" with current codes already; only the deprecated
    // forms a caller may pass as text need mapping.
    QString name = locale.name();
    const qsizetype sep = name.indexOf(QLatin1Char('_'));
    QString lang = sep < 0 ? name : name.left(sep);
    QString region = sep < 0 ? QString() : name.mid(sep + 1);
    static const QHash<QString, QString> languages{
        {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    static const QHash<QString, QString> regions{{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"},
                                                 {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
    lang = languages.value(lang, lang);
    region = regions.value(region, region);
    return region.isEmpty() ? lang : lang + QLatin1Char('_') + region;
}

// The pointer aims into tables_, so it holds only until a table is registered or the tables are
// cleared.
const TranslationTable* Translations::table(const QString& name) const {
    for (const auto& [n, t] : tables_)
        if (n == name) return &t;
    return nullptr;
}

const TranslationTable* Translations::tableOfLanguage(const QString& language) const {
    // The first match in registration order wins: with "en_US" registered before "en_GB", the
    // language "en" gives "en_US". A table named just "en" matches too.
    for (const auto& [n, t] : tables_)
        if (n.section(QLatin1Char('_'), 0, 0) == language) return &t;
    return nullptr;
}

QString Translations::translate(const QString& key) const {
    if (!locale_) return key;
    const QString name = localeName(*locale_);
    if (const TranslationTable* t = table(name); t && t->contains(key)) return t->value(key);
    if (const TranslationTable* t = tableOfLanguage(name.section(QLatin1Char('_'), 0, 0)); t && t->contains(key))
        return t->value(key);
    // The fallback is matched by its full name only, without a second try by language.
    if (const TranslationTable* t = table(localeName(fallback_)); t && t->contains(key)) return t->value(key);
    return key;
}

// The connection ends when context is destroyed, so fn can use it without disconnecting by hand.
QMetaObject::Connection onLanguageChanged(QObject* context, std::function<void()> fn) {
    return QObject::connect(&Translations::instance(), &Translations::languageChanged, context, std::move(fn));
}

QString tr(const QString& key) { return Translations::instance().translate(key); }

QString trParams(const QString& key, const QList<QPair<QString, QString>>& params) {
    QString text = tr(key);
    for (const auto& [name, value] : params) text.replace(QLatin1Char('@') + name, value);
    return text;
}

QString trArgs(const QString& key, const QStringList& args) {
    const QString text = tr(key);
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // One pass over the text, so a "%s" inside an inserted value is not expanded: "%s of %s"
        // with "%s" and "3" gives "%s of 3".
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('s') &&
            next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace kit
