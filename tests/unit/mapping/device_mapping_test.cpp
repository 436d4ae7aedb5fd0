/*
 * Checks how the manager's device list is read and how a DeviceInfo is turned into the two
 * requests that describe this device. Reading takes all fields, including the ones the manager
 * assigns. Writing leaves out the id and the connected and current flags, so a value that came
 * from the manager can be sent back without claiming them.
 */
#include "shared/net/repositories/device_mapping.h"

#include <gtest/gtest.h>

namespace {

namespace pb = manager::v25::client;

TEST(DeviceMapping, ReadsEveryFieldAndKeepsTheListOrder) {
    pb::Device::List list;
    pb::Device::Info* m = list.add_device_infos();
    m->set_id("d-1");
    m->set_category(7);
    m->set_type(4);
    m->set_os("linux");
    m->set_language(2);
    m->set_name("书桌");
    m->set_model("Workstation");
    m->set_serial_number("serial-1");
    m->set_version("2.5.0");
    m->set_connected(true);
    m->set_current(true);
    // Only the id is set, so the other fields of the second entry must read as defaults and take
    // nothing over from the first.
    list.add_device_infos()->set_id("d-2");

    const QList<DeviceInfo> devices = net::toDeviceInfos(list);
    ASSERT_EQ(devices.size(), 2);
    const DeviceInfo& d = devices[0];
    EXPECT_EQ(d.id, QStringLiteral("d-1"));
    EXPECT_EQ(d.category, 7);
    EXPECT_EQ(d.type, 4);
    EXPECT_EQ(d.os, QStringLiteral("linux"));
    EXPECT_EQ(d.language, 2);
    EXPECT_EQ(d.name, QStringLiteral("书桌"));
    EXPECT_EQ(d.model, QStringLiteral("Workstation"));
    EXPECT_EQ(d.serialNumber, QStringLiteral("serial-1"));
    EXPECT_EQ(d.version, QStringLiteral("2.5.0"));
    EXPECT_TRUE(d.connected);
    EXPECT_TRUE(d.current);
    DeviceInfo second;
    second.id = QStringLiteral("d-2");
    EXPECT_EQ(devices[1], second);
    EXPECT_EQ(net::toDeviceInfo(pb::Device::Info{}), DeviceInfo{});
}

// The request carries every descriptive field, empty ones too, and never the manager's own.
TEST(DeviceMapping, TheRequestSendsTheDescriptionOnly) {
    DeviceInfo d;
    // The id and both flags are filled in on purpose, to show that they are dropped. Type,
    // language, name, model and version stay at their defaults, to show that they are sent anyway.
    d.id = QStringLiteral("d-1");
    d.category = 7;
    d.os = QStringLiteral("linux");
    d.serialNumber = QStringLiteral("serial-1");
    d.connected = true;
    d.current = true;

    const pb::Device::Info m = net::toDeviceMessage(d);
    EXPECT_EQ(m.category(), 7);
    EXPECT_EQ(m.os(), "linux");
    EXPECT_EQ(m.serial_number(), "serial-1");
    EXPECT_TRUE(m.has_type());
    EXPECT_TRUE(m.has_language());
    EXPECT_TRUE(m.has_name());
    EXPECT_TRUE(m.has_model());
    EXPECT_TRUE(m.has_version());
    EXPECT_FALSE(m.has_id());
    EXPECT_FALSE(m.has_connected());
    EXPECT_FALSE(m.has_current());

    // The update names its record by the separate argument, not by the value's own id: d holds
    // "d-1", but the request carries "record-9".
    const pb::Device::UpdateInfoReq update = net::toUpdateInfoRequest(QStringLiteral("record-9"), d);
    EXPECT_EQ(update.device_id(), "record-9");
    EXPECT_EQ(update.category(), 7);
    EXPECT_EQ(update.serial_number(), "serial-1");
    EXPECT_TRUE(update.has_name());
    EXPECT_TRUE(update.has_version());
}

}  // namespace
