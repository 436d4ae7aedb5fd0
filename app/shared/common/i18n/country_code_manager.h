#pragma once

#include "shared/common/i18n/country_code_entity.h"
#include "shared/models/global_config.h"

#include <QList>
#include <QString>

// The supported dialling codes and the manager's filter over them.
class CountryCodeManager {
public:
    // One entry per supported code, in table order.
    static QList<CountryCodeEntity> getAllSupported();
    // The supported entries the manager's list allows ("all", "include" or "exclude", any case),
    // in table order.
    static QList<CountryCodeEntity> filterByConfig(const GlobalConfig_CountryCodeList& list);
    // The code without one leading "+".
    static QString normalizePhoneCode(const QString& code);
};
