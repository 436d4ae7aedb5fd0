#pragma once

#include <QString>

// A device of the account as the manager lists it, or this device as the app describes it. The
// category, type and language are the manager's codes.
struct DeviceInfo {
    QString id;
    qint64 category = 0;
    qint64 type = 0;
    QString os;
    qint64 language = 0;
    QString name;
    QString model;
    QString serialNumber;
    QString version;
    bool connected = false;
    bool current = false;

    bool operator==(const DeviceInfo&) const = default;
};
