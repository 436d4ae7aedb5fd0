#pragma once

#include "shared/models/device_info.h"

#include "manager/v25/client.pb.h"

#include <QList>

// The device messages as the app's values and back.
namespace net {

DeviceInfo toDeviceInfo(const manager::v25::client::Device_Info& message);
QList<DeviceInfo> toDeviceInfos(const manager::v25::client::Device_List& message);
// This device as a request describes it: every descriptive field is sent, also when empty; the id
// and the online and current flags are the manager's and are left out.
manager::v25::client::Device_Info toDeviceMessage(const DeviceInfo& device);
// The same description as the update of the manager's record `deviceId`.
manager::v25::client::Device_UpdateInfoReq toUpdateInfoRequest(const QString& deviceId, const DeviceInfo& device);

}  // namespace net
