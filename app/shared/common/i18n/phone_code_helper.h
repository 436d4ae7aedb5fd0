#pragma once

#include "shared/common/i18n/country_code_entity.h"
#include "shared/common/i18n/locale_source.h"

#include <QString>

// The default dialling code and entry from the locale's region.
class PhoneCodeHelper {
public:
    // "+" and digits of the effective locale's region when it is supported, else "+86" in Chinese
    // mode and "+1" otherwise.
    static QString getCurrentPhoneCode();
    static QString getCurrentPhoneCode(const LocaleSource& source);

    // The entry of the effective locale's region when it is supported, else CN in Chinese mode
    // and US otherwise.
    static CountryCodeEntity getDefaultCountryCodeEntity();
    static CountryCodeEntity getDefaultCountryCodeEntity(const LocaleSource& source);

    // "zh" → true; "system" → the effective locale's language is "zh"; anything else → false.
    static bool isChineseMode(const LocaleSource& source);
    // The app locale, else the view's locale, else the operating system's.
    static LocaleId effectiveLocale(const LocaleSource& source);
};
