#pragma once

#include "kit/reactive.h"
#include "shared/models/device_enums.h"
#include "shared/models/device_info.h"
#include "shared/models/platform/device_platform.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// This device as the manager sees it, and the account's device list.
class DeviceModel {
public:
    using DetailsProvider = std::function<DevicePlatformResult()>;

    // `details` reads the system's device information; the platform's own when not given.
    explicit DeviceModel(DetailsProvider details = {});

    QString deviceId;
    QString deviceName;
    QString model;
    QString appVersion;
    kit::RxList<DeviceInfo> deviceList;

    static DeviceOs getCurrentDeviceOs();
    static DeviceCategory getCurrentDeviceCategory() { return DeviceCategory::pc; }
    static DeviceType getCurrentDeviceType();
    // From the app's current locale: zh for Chinese, en otherwise (also without a locale).
    static DeviceLanguage getCurrentDeviceLanguage();
    // The version of this build.
    static QString packageVersion();

    QCoro::Task<QString> getVersion();
    QCoro::Task<bool> getCurrentDeviceInfo();
    QCoro::Task<bool> fetchDeviceInfo();
    QCoro::Task<DeviceInfo> buildDeviceInfo();

    static bool isPhone(qint64 category) { return category == 2; }
    static bool isTable(qint64 category) { return category == 3; }
    static bool isWeb(qint64 category) { return category == 5; }
    static bool isPc(qint64 category) { return category == 7; }

private:
    // The stored identifier; else the machine's own (braces dropped); else a new random one.
    // Whatever is chosen is stored, so it stays the same on later runs.
    void resolveDeviceId(const QString& machineId, const QString& retiredId);

    DetailsProvider details_;
};
