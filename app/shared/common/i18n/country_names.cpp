/*
 * Looks region names up in two fixed tables keyed by region code, each built on its first use and
 * kept for the life of the process.
 */
#include "shared/common/i18n/country_names.h"

#include <QHash>

// The two name tables are independent of each other and of the dialling codes, so a new region
// needs a row in each.
QString CountryNames::getCnName(const IsoCode& isoCode) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("US"), QStringLiteral("美国")}, {QStringLiteral("CA"), QStringLiteral("加拿大")},
        {QStringLiteral("CN"), QStringLiteral("中国")}, {QStringLiteral("HK"), QStringLiteral("香港")},
        {QStringLiteral("MO"), QStringLiteral("澳门")}, {QStringLiteral("TW"), QStringLiteral("台湾")},
        {QStringLiteral("JP"), QStringLiteral("日本")},
    };
    // The second argument is the fallback: "DE" has no row and comes back as "DE".
    return names.value(isoCode.name(), isoCode.name());
}

QString CountryNames::getEnName(const IsoCode& isoCode) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("US"), QStringLiteral("United States")}, {QStringLiteral("CA"), QStringLiteral("Canada")},
        {QStringLiteral("CN"), QStringLiteral("China")},         {QStringLiteral("HK"), QStringLiteral("Hong Kong")},
        {QStringLiteral("MO"), QStringLiteral("Macao")},         {QStringLiteral("TW"), QStringLiteral("Taiwan")},
        {QStringLiteral("JP"), QStringLiteral("Japan")},
    };
    return names.value(isoCode.name(), isoCode.name());
}
