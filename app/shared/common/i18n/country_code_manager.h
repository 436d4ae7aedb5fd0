#pragma once

#include "shared/common/i18n/country_code_entity.h"

#include <QList>
#include <QString>

namespace manager::v25::client {
class GlobalConfig_CountryCodeList;
}

// The supported dialling codes and the manager's filter over them.
class CountryCodeManager {
public:
    // One entry per supported code, in table order.
    static QList<CountryCodeEntity> getAllSupported();
    // The supported entries the manager's list allows ("all", "include" or "exclude", any case),
    // in table order.
    static QList<CountryCodeEntity> filterByConfig(const manager::v25::client::GlobalConfig_CountryCodeList& list);
    // The code without one leading "+".
    static QString normalizePhoneCode(const QString& code);
};
