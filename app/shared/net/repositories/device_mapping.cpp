/*
 * Copies device descriptions field by field between the manager's protobuf messages and the app's
 * DeviceInfo. Both outgoing builders go through describe(), so a descriptive field added there
 * reaches the device message and the update request alike, while reading needs its own line in
 * toDeviceInfo(), which toDeviceInfos() applies to a whole list.
 */
#include "shared/net/repositories/device_mapping.h"

#include "shared/net/repositories/proto_text.h"

namespace net {
namespace {

// The descriptive fields, which the device message and the update request share.
template <class Message>
void describe(Message& m, const DeviceInfo& d) {
    m.set_category(d.category);
    m.set_type(d.type);
    m.set_os(d.os.toStdString());
    m.set_language(d.language);
    m.set_name(d.name.toStdString());
    m.set_model(d.model.toStdString());
    m.set_serial_number(d.serialNumber.toStdString());
    m.set_version(d.version.toStdString());
}

}  // namespace

DeviceInfo toDeviceInfo(const manager::v25::client::Device_Info& m) {
    DeviceInfo d;
    d.id = fromProto(m.id());
    d.category = m.category();
    d.type = m.type();
    d.os = fromProto(m.os());
    d.language = m.language();
    d.name = fromProto(m.name());
    d.model = fromProto(m.model());
    d.serialNumber = fromProto(m.serial_number());
    d.version = fromProto(m.version());
    d.connected = m.connected();
    d.current = m.current();
    return d;
}

QList<DeviceInfo> toDeviceInfos(const manager::v25::client::Device_List& m) {
    QList<DeviceInfo> out;
    out.reserve(m.device_infos_size());
    for (const auto& d : m.device_infos()) out.append(toDeviceInfo(d));
    return out;
}

manager::v25::client::Device_Info toDeviceMessage(const DeviceInfo& d) {
    manager::v25::client::Device_Info m;
    describe(m, d);
    return m;
}

// The record to update is named by `deviceId` alone. `d.id` is not read here, so a caller holding
// both must pass the right one itself.
manager::v25::client::Device_UpdateInfoReq toUpdateInfoRequest(const QString& deviceId, const DeviceInfo& d) {
    manager::v25::client::Device_UpdateInfoReq m;
    m.set_device_id(deviceId.toStdString());
    describe(m, d);
    return m;
}

}  // namespace net
