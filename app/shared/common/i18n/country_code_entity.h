#pragma once

#include "shared/common/i18n/iso_code.h"

#include <QString>

// One supported dialling code with its region and the region's names.
struct CountryCodeEntity {
    QString phoneCode;  // with a leading "+", e.g. "+86"
    IsoCode isoCode;
    QString cnName;
    QString enName;

    bool operator==(const CountryCodeEntity&) const = default;
};
