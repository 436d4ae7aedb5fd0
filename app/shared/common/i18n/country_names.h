#pragma once

#include "shared/common/i18n/iso_code.h"

#include <QString>

// Chinese and English names of the supported regions; any other region is named by its code.
class CountryNames {
public:
    static QString getCnName(const IsoCode& isoCode);
    static QString getEnName(const IsoCode& isoCode);
};
