/*
 * Splits locale names into language and region, replaces outdated codes, and hands out the source
 * from which other code reads the language setting and locales. The registry is asked on each
 * call, so a source registered later is picked up by the next one.
 */
#include "shared/common/i18n/locale_source.h"

#include "kit/deps.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

namespace {

class SystemLocaleSource final : public LocaleSource {
public:
    QString languageSetting() const override { return QStringLiteral("system"); }
    std::optional<LocaleId> appLocale() const override { return std::nullopt; }
    std::optional<LocaleId> contextLocale() const override { return std::nullopt; }
    LocaleId systemLocale() const override { return LocaleId::fromQLocale(QLocale::system()); }
};

}  // namespace

LocaleId LocaleId::fromName(const QString& name) {
    const QStringList parts = QString(name).replace(QLatin1Char('-'), QLatin1Char('_')).split(QLatin1Char('_'));
    LocaleId id;
    id.languageCode = parts.value(0);
    // The last part is the region, which skips a script in between: "zh-Hant-TW" gives "zh" and
    // "TW".
    id.countryCode = parts.size() > 1 ? parts.last() : QString();
    return id;
}

// Qt names the C locale "C", which gives that as the language and no region.
LocaleId LocaleId::fromQLocale(const QLocale& locale) { return fromName(locale.name()); }

LocaleId LocaleId::canonical() const {
    static const QHash<QString, QString> languages = {
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    static const QHash<QString, QString> regions = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    // Codes without a row pass through unchanged, so "iw" with "IL" becomes "he" with "IL". The
    // lookup is case-sensitive.
    return {languages.value(languageCode, languageCode), regions.value(countryCode, countryCode)};
}

const LocaleSource& LocaleSource::registered() {
    // The fallback is static because a reference to it is returned.
    static const SystemLocaleSource system;
    const LocaleSource* source = kit::Deps::instance().tryFind<LocaleSource>();
    return source ? *source : system;
}
