/*
 * Joins the fixed table of dialling codes with the Chinese and English region names, and narrows
 * the result by a configured list of codes. Both sides of that comparison lose one leading "+", so
 * "86" in the list matches "+86" in the table.
 */
#include "shared/common/i18n/country_code_manager.h"

#include "shared/common/i18n/country_names.h"
#include "shared/common/i18n/iso_code_to_phone_code.h"

#include <QSet>

QList<CountryCodeEntity> CountryCodeManager::getAllSupported() {
    QList<CountryCodeEntity> entities;
    for (const auto& [iso, code] : IsoCodeToPhoneCode::isoCodeToPhoneCode())
        entities.append({code, iso, CountryNames::getCnName(iso), CountryNames::getEnName(iso)});
    return entities;
}

QList<CountryCodeEntity> CountryCodeManager::filterByConfig(const GlobalConfig_CountryCodeList& list) {
    const QString type = list.type.toLower();
    QSet<QString> codes;
    for (const QString& code : list.codes) codes.insert(normalizePhoneCode(code));

    const QList<CountryCodeEntity> all = getAllSupported();
    const bool include = type == QLatin1String("include");
    const bool exclude = type == QLatin1String("exclude");
    // A type that is neither word, an empty one included, yields the full list and the codes are
    // ignored.
    if (!include && !exclude) return all;

    QList<CountryCodeEntity> result;
    for (const CountryCodeEntity& entity : all) {
        // Comparing with `include` serves both modes: for codes {"1"}, "include" keeps US and CA,
        // while "exclude" keeps the other five.
        if (codes.contains(normalizePhoneCode(entity.phoneCode)) == include) result.append(entity);
    }
    return result;
}

QString CountryCodeManager::normalizePhoneCode(const QString& code) {
    return code.startsWith(QLatin1Char('+')) ? code.mid(1) : code;
}
