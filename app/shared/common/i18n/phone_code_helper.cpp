/*
 * Picks the default dialling code or country entry from the region of the locale in effect. The
 * region is first brought to its current code and must be in the dialling table; failing that, the
 * language mode chooses between China and the United States. The overloads without an argument use
 * the registered locale source.
 */
#include "shared/common/i18n/phone_code_helper.h"

#include "shared/common/i18n/country_names.h"
#include "shared/common/i18n/iso_code_to_phone_code.h"
#include "shared/common/utils/log/log_utils.h"

#include <optional>

namespace {

// The supported region of the effective locale, if any.
std::optional<IsoCode> supportedRegion(const QString& regionCode) {
    if (regionCode.isEmpty()) return std::nullopt;
    const std::optional<IsoCode> iso = IsoCode::fromName(regionCode);
    // The library knows many more regions than the table: "DE" passes the first test and fails the
    // second.
    if (!iso || IsoCodeToPhoneCode::phoneCodeOf(*iso).isEmpty()) return std::nullopt;
    return iso;
}

CountryCodeEntity entityOf(const IsoCode& iso) {
    return {IsoCodeToPhoneCode::phoneCodeOf(iso), iso, CountryNames::getCnName(iso), CountryNames::getEnName(iso)};
}

}  // namespace

QString PhoneCodeHelper::getCurrentPhoneCode() { return getCurrentPhoneCode(LocaleSource::registered()); }

QString PhoneCodeHelper::getCurrentPhoneCode(const LocaleSource& source) {
    const QString region = effectiveLocale(source).canonical().countryCode;
    doro::logUtil().printDebug(QStringLiteral("Current region code: ") + region, QStringLiteral("PhoneCodeHelper"));
    if (const auto iso = supportedRegion(region)) return IsoCodeToPhoneCode::phoneCodeOf(*iso);
    // With the setting "system", zh_SG ends here with "+86" and en_DE with "+1", as neither region
    // is in the table.
    return isChineseMode(source) ? QStringLiteral("+86") : QStringLiteral("+1");
}

CountryCodeEntity PhoneCodeHelper::getDefaultCountryCodeEntity() {
    return getDefaultCountryCodeEntity(LocaleSource::registered());
}

CountryCodeEntity PhoneCodeHelper::getDefaultCountryCodeEntity(const LocaleSource& source) {
    if (const auto iso = supportedRegion(effectiveLocale(source).canonical().countryCode)) return entityOf(*iso);
    // The optional is dereferenced untested, which relies on the library listing both CN and US.
    return entityOf(*IsoCode::fromName(isChineseMode(source) ? QStringLiteral("CN") : QStringLiteral("US")));
}

bool PhoneCodeHelper::isChineseMode(const LocaleSource& source) {
    const QString setting = source.languageSetting();
    if (setting == QLatin1String("zh")) return true;
    if (setting == QLatin1String("system"))
        return effectiveLocale(source).canonical().languageCode == QLatin1String("zh");
    return false;
}

LocaleId PhoneCodeHelper::effectiveLocale(const LocaleSource& source) {
    // The first locale present wins even when it has no region: app locale "en" on a zh_CN system
    // gives an empty region, and so the fallback.
    if (auto app = source.appLocale()) return *app;
    if (auto context = source.contextLocale()) return *context;
    return source.systemLocale();
}
