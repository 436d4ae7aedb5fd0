#pragma once

#include "shared/common/i18n/iso_code.h"

#include <QList>
#include <QString>

#include <utility>

// The supported dialling codes, in their fixed order (US and CA share "+1").
class IsoCodeToPhoneCode {
public:
    static const QList<std::pair<IsoCode, QString>>& isoCodeToPhoneCode();
    // The dialling code of a supported region, or an empty text.
    static QString phoneCodeOf(const IsoCode& region);
};
