#pragma once

#include "shared/models/login_methods.h"

#include <QString>
#include <QStringList>

// The app versions a manager supports. A blank limit is no limit.
struct GlobalConfig_Version {
    QString latest;
    QString maximum;
    QString minimum;
    QStringList forceUpdates;

    bool operator==(const GlobalConfig_Version&) const = default;
};

// The phone regions a manager accepts: `type` "all", "include" or "exclude" over `codes`.
struct GlobalConfig_CountryCodeList {
    QString type;
    QStringList codes;

    bool operator==(const GlobalConfig_CountryCodeList&) const = default;
};

using GlobalConfig_LoginMethods = LoginMethods;

// A manager's global configuration; a part the manager leaves out reads as its empty default.
struct GlobalConfig {
    GlobalConfig_Version version;
    GlobalConfig_CountryCodeList countryCodes;
    GlobalConfig_LoginMethods loginMethods;
    qint64 maxFileSize = 0;
    QStringList supportedFileExtensions;
    bool subscriptionEnabled = false;
    bool feedbackEnabled = false;

    bool operator==(const GlobalConfig&) const = default;
};
