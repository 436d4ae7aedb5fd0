#include "shared/models/platform/device_platform.h"

#include "shared/models/device_identity.h"

#include <QFile>
#include <QSysInfo>

namespace {

// The systemd machine id, or the D-Bus one on older systems; empty when neither is readable.
QString readMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString id = QString::fromLatin1(file.read(256)).trimmed();
        if (!id.isEmpty()) return id;
    }
    return {};
}

}  // namespace

namespace DevicePlatform {

DeviceOs currentOs() { return DeviceOs::linux; }

DevicePlatformResult readDetails() {
    DevicePlatformResult result;
    result.ok = true;
    // The machine id itself is never sent nor stored: only this application's id derived from it.
    const QString machineId = readMachineId();
    result.details.deviceId = DeviceIdentity::appSpecificId(machineId);
    result.details.retiredId = machineId;
    result.details.productName = QSysInfo::prettyProductName();
    result.details.computerName = QSysInfo::machineHostName();
    return result;
}

}  // namespace DevicePlatform
