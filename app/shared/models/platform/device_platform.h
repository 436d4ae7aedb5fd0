#pragma once

#include "shared/models/device_enums.h"

#include <QString>

// What the operating system tells about this computer.
struct DevicePlatformDetails {
    QString deviceId;     // this application's identifier of the machine; may be empty
    QString productName;  // for example the edition name of the system
    QString computerName;
    QString retiredId;  // an identifier stored by earlier versions that is replaced, not kept
};

struct DevicePlatformResult {
    bool ok = false;
    QString error;  // when not ok
    DevicePlatformDetails details;
};

namespace DevicePlatform {
// The operating system this build runs on.
DeviceOs currentOs();
DevicePlatformResult readDetails();
}  // namespace DevicePlatform
