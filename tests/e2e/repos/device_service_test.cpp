/*
 * Loads, renames and unbinds devices against scripted lists and checks the order, the online count
 * and what stays after a failure. The service keeps its list in the shared model, so each step
 * starts from what the last one left there. A load answers the number of devices, and an empty
 * optional when it was aborted.
 */
#include "service_fakes.h"

using namespace repostest;
using Reply = FakeManager::Reply;

namespace {

// The id and the serial number are separate on purpose: rename and unbind go by id, while this
// device is recognised by its serial.
pb::Device::Info dev(const std::string& id, const std::string& serial, bool connected = false) {
    pb::Device::Info d;
    d.set_id(id);
    d.set_serial_number(serial);
    d.set_connected(connected);
    return d;
}

std::vector<std::string> ids(const UserModel& m) {
    std::vector<std::string> out;
    for (const auto& d : m.deviceModel.deviceList()) out.push_back(d.id.toStdString());
    return out;
}

class DeviceServiceTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // Entries whose serial number equals this are treated as this device.
        model->deviceModel.deviceId = QStringLiteral("me");
        model->deviceLimit = 5;
    }
    void answerList(std::initializer_list<pb::Device::Info> devices) {
        auto list = std::make_shared<pb::Device::List>();
        for (const auto& d : devices) *list->add_device_infos() = d;
        manager->setReply("DeviceList", Reply::ok(list));
    }
};

TEST_F(DeviceServiceTest, ThisDeviceComesFirstTheLaterMatchBeforeTheEarlier) {
    // Two entries carry this device's serial. Moving each match to the front in turn gives me-1,
    // a, b, c and then me-2, me-1, a, b, c.
    answerList({dev("a", "s-a", true), dev("b", "s-b"), dev("me-1", "me"), dev("c", "s-c", true), dev("me-2", "me")});
    EXPECT_EQ(QCoro::waitFor(deviceService->getBindingDeviceList()), std::optional<qint64>(5));
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"me-2", "me-1", "a", "b", "c"}));
    EXPECT_EQ(model->onlineDevicesCount(), 2);
}

TEST_F(DeviceServiceTest, AFailedLoadKeepsTheListAndAnAbortedOneSaysNothing) {
    answerList({dev("a", "s-a"), dev("b", "s-b"), dev("c", "s-c")});
    ASSERT_TRUE(QCoro::waitFor(deviceService->getBindingDeviceList()).has_value());

    manager->setReply("DeviceList", Reply::envelope("shared.device.not_found", "", grpc::StatusCode::NOT_FOUND));
    int failures = 0;
    // A failed load still answers 3, the size of the list it kept, so the callback is what tells
    // the caller about the failure.
    EXPECT_EQ(QCoro::waitFor(deviceService->getBindingDeviceList([&] { ++failures; })), std::optional<qint64>(3));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"a", "b", "c"}));

    // A session change while the call runs: none, and no onFailure.
    manager->setReply("DeviceList", Reply::ok().after(std::chrono::milliseconds(300)));
    // The 300 ms delay leaves the call unanswered while the session is invalidated, so the abort
    // hits a running request.
    auto aborted = [&]() -> QCoro::Task<std::optional<qint64>> {
        auto load = deviceService->getBindingDeviceList([&] { ++failures; });
        client->invalidatePendingApiRequests(QStringLiteral("test"));
        co_return co_await load;
    };
    EXPECT_EQ(QCoro::waitFor(aborted()), std::nullopt);
    // Still the one failure from the load before.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DeviceServiceTest, UnbindRemovesThatIdAndRecountsRenameReloads) {
    answerList({dev("a", "s-a", true), dev("b", "s-b", true), dev("c", "s-c")});
    ASSERT_TRUE(QCoro::waitFor(deviceService->getBindingDeviceList()).has_value());
    ASSERT_EQ(model->onlineDevicesCount(), 2);

    manager->setReply("DeviceUnbind", Reply::ok());
    EXPECT_TRUE(QCoro::waitFor(deviceService->unbindDevice("a")));
    // The scripted list still holds a, so its absence shows that the entry was removed locally and
    // not by loading again. It was connected, which takes the count from 2 to 1.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(model->onlineDevicesCount(), 1);

    manager->setReply("DeviceUnbind", Reply::envelope("shared.device.not_found", "", grpc::StatusCode::NOT_FOUND));
    EXPECT_FALSE(QCoro::waitFor(deviceService->unbindDevice("b")));
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"b", "c"}));

    manager->clearCalls();
    manager->setReply("DeviceRename", Reply::ok());
    // Here b is no longer connected. The count can only fall to 0 if the rename really takes over
    // the newly loaded list.
    answerList({dev("b", "s-b"), dev("c", "s-c")});
    EXPECT_TRUE(QCoro::waitFor(deviceService->renameDevice("b", "Desk")));
    EXPECT_EQ(manager->callCount("DeviceList"), 1);
    EXPECT_EQ(model->onlineDevicesCount(), 0);
}

}  // namespace
