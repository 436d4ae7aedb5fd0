/*
 * Keeps the supported regions with their dialling codes in one table and searches it from the top.
 */
#include "shared/common/i18n/iso_code_to_phone_code.h"

const QList<std::pair<IsoCode, QString>>& IsoCodeToPhoneCode::isoCodeToPhoneCode() {
    // Only this class, a friend of IsoCode, can make codes without the library's check, so each
    // row's spelling must be right here.
    static const QList<std::pair<IsoCode, QString>> table = {
        {IsoCode(QStringLiteral("US")), QStringLiteral("+1")},
        {IsoCode(QStringLiteral("CA")), QStringLiteral("+1")},
        {IsoCode(QStringLiteral("CN")), QStringLiteral("+86")},
        {IsoCode(QStringLiteral("HK")), QStringLiteral("+852")},
        {IsoCode(QStringLiteral("MO")), QStringLiteral("+853")},
        {IsoCode(QStringLiteral("TW")), QStringLiteral("+886")},
        {IsoCode(QStringLiteral("JP")), QStringLiteral("+81")},
    };
    return table;
}

QString IsoCodeToPhoneCode::phoneCodeOf(const IsoCode& region) {
    for (const auto& [iso, code] : isoCodeToPhoneCode()) {
        // The match is on the region, so US and CA both find their own "+1" row.
        if (iso == region) return code;
    }
    return {};
}
