/*
 * Checks when opening the feedback entry reports this device to the backend: an update goes out if
 * the stored snapshot is missing, unusable or different from the current data. A sync finds this
 * device in the device list, sends the update and stores the snapshot once that succeeds. The
 * tests script both calls and count all updates recorded so far, so the expected counts grow
 * within a test.
 */
#include "service_fakes.h"

#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"

#include <QRegularExpression>

using namespace repostest;
using Reply = FakeManager::Reply;

namespace {

pb::Device::Info dev(const std::string& id, const std::string& serial, bool current = false) {
    pb::Device::Info d;
    d.set_id(id);
    d.set_serial_number(serial);
    d.set_current(current);
    return d;
}

class DeviceSyncTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // The store is shared by the whole process; a snapshot left by an earlier test would
        // suppress the first send.
        doro::AppVersionStorage::clearFeedbackDeviceInfoSnapshot();
        // This id is matched against the serial numbers in the list, not the list ids: "serial-me"
        // finds the entry "mine", and "mine" is what the update carries as its device id.
        model->deviceModel.deviceId = QStringLiteral("serial-me");
        model->deviceModel.deviceName = QStringLiteral("Laptop");
        // This device is listed second, so finding it first after a sync proves the reordering.
        answerList({dev("other", "serial-x"), dev("mine", "serial-me")});
        manager->setReply("DeviceUpdateInfo", Reply::ok());
    }
    void answerList(std::initializer_list<pb::Device::Info> devices) {
        auto list = std::make_shared<pb::Device::List>();
        for (const auto& d : devices) *list->add_device_infos() = d;
        manager->setReply("DeviceList", Reply::ok(list));
    }
    void sync() { QCoro::waitFor(deviceService->syncDeviceInfoIfNeededForFeedbackEntry()); }
    // Returns copies of the requests, oldest first, refused calls included. The reference cast
    // throws if a recorded message has another type.
    std::vector<pb::Device::UpdateInfoReq> updates() const {
        std::vector<pb::Device::UpdateInfoReq> out;
        for (const auto& c : manager->calls("DeviceUpdateInfo"))
            out.push_back(dynamic_cast<const pb::Device::UpdateInfoReq&>(*c.requests[0]));
        return out;
    }
    static QString storedText() {
        return doro::KvStore::instance().read(QStringLiteral("feedback_device_info_snapshot")).toString();
    }
};

TEST_F(DeviceSyncTest, FirstOpeningSendsOnceThenNothingUntilSomethingChanges) {
    sync();
    auto sent = updates();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].device_id(), "mine");
    EXPECT_EQ(sent[0].serial_number(), "serial-me");
    EXPECT_EQ(sent[0].name(), "Laptop");
    EXPECT_EQ(sent[0].os(), "linux");
    // The list was fetched and holds this device first.
    EXPECT_EQ(manager->callCount("DeviceList"), 1);
    ASSERT_FALSE(model->deviceModel.deviceList.isEmpty());
    EXPECT_EQ(model->deviceModel.deviceList.at(0).id, "mine");
    // The snapshot in its fixed key order, without spaces.
    const QString text = storedText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"category\":"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(",\"os\":\"linux\",\"language\":"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"name\":\"Laptop\",\"model\":"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"serialNumber\":\"serial-me\",\"version\":"))) << text.toStdString();
    EXPECT_FALSE(text.contains(u' '));

    sync();
    EXPECT_EQ(updates().size(), 1u);

    model->deviceModel.deviceName = QStringLiteral("Renamed");
    sync();
    ASSERT_EQ(updates().size(), 2u);
    EXPECT_EQ(updates()[1].name(), "Renamed");
}

TEST_F(DeviceSyncTest, AMistypedOrIncompleteSnapshotCountsAsNone) {
    sync();
    ASSERT_EQ(updates().size(), 1u);
    const QString good = storedText();
    // A quoted number, a missing key and text that is not JSON. The first two edit a copy, because
    // replace works in place and the good text is needed for the comparison below.
    const QString cases[] = {
        QString(good).replace(QRegularExpression(QStringLiteral("\"category\":\\d+")),
                              QStringLiteral("\"category\":\"7\"")),
        QString(good).replace(QRegularExpression(QStringLiteral(",\"version\":\"[^\"]*\"")), QString()),
        QStringLiteral("not json"),
    };
    // One update went out before the loop, so the three cases expect 2, 3 and 4.
    int expected = 1;
    for (const QString& stored : cases) {
        SCOPED_TRACE(stored.toStdString());
        doro::AppVersionStorage::setFeedbackDeviceInfoSnapshotText(stored);
        sync();
        EXPECT_EQ(updates().size(), size_t(++expected));
        EXPECT_EQ(storedText(), good);
    }
}

TEST_F(DeviceSyncTest, MatchBySerialThenCurrentElseNothingIsSentAndAFailureKeepsTheSnapshotAbsent) {
    // No serial matches here, so the entry marked as current is chosen.
    answerList({dev("other", "serial-x"), dev("cur", "serial-y", true)});
    sync();
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0].device_id(), "cur");

    // With the snapshot left in place, unchanged data could also explain why no update follows.
    doro::AppVersionStorage::clearFeedbackDeviceInfoSnapshot();
    model->deviceModel.deviceList.clear();
    answerList({dev("other", "serial-x")});
    sync();
    EXPECT_EQ(updates().size(), 1u);

    model->deviceModel.deviceList.clear();
    answerList({dev("mine", "serial-me")});
    manager->setReply("DeviceUpdateInfo", Reply::envelope("shared.device.not_found", "", grpc::StatusCode::NOT_FOUND));
    sync();
    // The refused call is counted too. It stores no snapshot, so the next opening tries again.
    EXPECT_EQ(updates().size(), 2u);
    EXPECT_TRUE(storedText().isEmpty());

    // A failed list fetch sends nothing.
    model->deviceModel.deviceList.clear();
    // The snapshot is still absent, so an update is due; the failed list is what holds it back.
    manager->setReply("DeviceList", Reply::error(grpc::StatusCode::INTERNAL, "boom"));
    sync();
    EXPECT_EQ(updates().size(), 2u);
}

}  // namespace
