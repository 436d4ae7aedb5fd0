// The device page against the fake manager: its content states, rename, delete, the stale load
// and the summary line, rendered in zh and en.
#include "settings_fixture.h"

#include "demo_account.h"

#include "shared/common/widgets/device_card/device_info_card.h"
#include "shared/common/widgets/device_card/state_block.h"
#include "shared/modules/device_management/common_device_management_widget.h"
#include "shared/modules/device_management/common_device_summary_count_text.h"

#include "vexa_components/components/m_info_card/m_info_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>

using namespace settingstest;
using doro::CommonDeviceManagementWidget;
using doro::DeviceInfoCard;
using Reply = FakeManager::Reply;

namespace {

// The two flags are positional and easy to swap: connected comes first, current second, so (false,
// true) is this machine shown as offline. Category 2 makes the system "android"; the default and
// any other value make it "windows".
pb::Device::Info dev(const std::string& id, const std::string& name, const std::string& serial, bool connected,
                     bool current = false, qint64 category = 7) {
    pb::Device::Info d;
    d.set_id(id);
    d.set_name(name);
    d.set_serial_number(serial);
    d.set_connected(connected);
    d.set_current(current);
    d.set_category(category);
    d.set_os(category == 2 ? "android" : "windows");
    return d;
}

std::shared_ptr<pb::Device::List> listOf(std::initializer_list<pb::Device::Info> devices) {
    auto list = std::make_shared<pb::Device::List>();
    for (const auto& d : devices) *list->add_device_infos() = d;
    return list;
}

// This machine stands second in the answer, so a list that shows it first proves the page
// reorders. Its serial matches the deviceId set in SetUp(), and the laptop alone is connected,
// which gives an online count of 1.
std::shared_ptr<pb::Device::List> threeDevices() {
    return listOf({dev("d-laptop", "Work laptop", "serial-laptop", true),
                   dev("d-me", "This PC", "serial-me", false, true),
                   dev("d-phone", "Phone", "serial-phone", false, false, 2)});
}

class DevicesTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        model->deviceModel.deviceId = QStringLiteral("serial-me");
    }

    // Returns while the first load may still be running, so callers wait for idle(). Replies for
    // that load have to be in place before the call.
    CommonDeviceManagementWidget* open() {
        auto* page = new CommonDeviceManagementWidget(*model, *deviceService, {}, window.get());
        page->setGeometry(0, 0, 384, 732);
        page->mount();
        page->show();
        return page;
    }

    static QWidget* shown(CommonDeviceManagementWidget* page) {
        return page->findChild<QStackedLayout*>()->currentWidget();
    }

    // Both conditions are needed. Before the first load has finished, loadedOnce() is false;
    // during a later one it stays true and loading() alone tells the difference. A failed first
    // load also counts as loaded.
    static bool idle(CommonDeviceManagementWidget* page) {
        return page->controller()->loadedOnce() && !page->controller()->loading();
    }

    // prepare runs after the language change has settled and once for each language, because state
    // put on a card beforehand, such as an open rename field, may not survive the change. The
    // language ends as zh.
    void render(const QString& name, const std::function<void()>& prepare = {}) {
        for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            setLanguage(lang);
            settle();
            if (prepare) prepare();
            savePng(QStringLiteral("devices"), name + QLatin1Char('_') + lang + QStringLiteral(".png"));
        }
        setLanguage(QStringLiteral("zh"));
        settle();
    }
};

}  // namespace

TEST_F(DevicesTest, ContentFollowsTheStatesAndAShownListStaysThroughAFailedReload) {
    // The first load fails: the retry block, and the load counts as done.
    manager->queueReply("DeviceList", Reply::envelope("shared.internal", "", grpc::StatusCode::INTERNAL));
    auto* page = open();
    ASSERT_TRUE(waitFor([&] { return idle(page); }));
    EXPECT_TRUE(page->controller()->loadError());
    EXPECT_EQ(shown(page)->objectName(), QStringLiteral("app.error.retry"));
    render(QStringLiteral("device_error"));

    // Retry: the indicator while the answer is on its way, then the list with this device first.
    manager->queueReply("DeviceList", Reply::ok(threeDevices()).after(std::chrono::milliseconds(300)));
    // The retry block itself takes the click. loading() must be true right after it, before the
    // event loop runs again, and the 300 ms reply keeps the indicator up long enough to be found.
    QTest::mouseClick(shown(page), Qt::LeftButton);
    EXPECT_TRUE(page->controller()->loading());
    EXPECT_NE(shown(page)->findChild<doro::LoadingWidget*>(), nullptr);
    ASSERT_TRUE(waitFor([&] { return idle(page); }));
    EXPECT_FALSE(page->controller()->loadError());
    EXPECT_EQ(shown(page)->objectName(), QStringLiteral("device.list"));
    ASSERT_EQ(page->cards().size(), 3);
    EXPECT_EQ(page->cards()[0]->device().id, "d-me");
    EXPECT_EQ(model->onlineDevicesCount(), 1);
    render(QStringLiteral("device_list"));

    // The current device's menu has no delete entry; another's has.
    vexa::MInfoCard* self = page->cards()[0]->card();
    self->openActionMenu();
    ASSERT_TRUE(self->menu());
    // A count of one is the rename entry alone. For another device the delete entry follows at
    // index 1, the position the delete test clicks.
    EXPECT_EQ(self->menu()->items().size(), 1);
    self->closeActionMenu();
    vexa::MInfoCard* other = page->cards()[1]->card();
    other->openActionMenu();
    ASSERT_TRUE(other->menu());
    EXPECT_EQ(other->menu()->items().size(), 2);
    EXPECT_EQ(other->menu()->items()[1]->objectName(), QStringLiteral("device.menu.delete"));
    other->closeActionMenu();

    // A failed reload keeps the list on screen.
    manager->queueReply("DeviceList", Reply::envelope("shared.internal", "", grpc::StatusCode::INTERNAL));
    // The reload is awaited directly, so the error flag is final on the next line. With no list to
    // keep, the same failure showed the retry block at the start; here the three cards win over
    // it.
    QCoro::waitFor(page->controller()->refreshDeviceList());
    EXPECT_TRUE(page->controller()->loadError());
    EXPECT_EQ(shown(page)->objectName(), QStringLiteral("device.list"));
    EXPECT_EQ(page->cards().size(), 3);
}

TEST_F(DevicesTest, AnEmptyAccountShowsTheEmptyState) {
    manager->setReply("DeviceList", Reply::ok(listOf({})));
    auto* page = open();
    ASSERT_TRUE(waitFor([&] { return idle(page); }));
    EXPECT_EQ(shown(page)->objectName(), QStringLiteral("device.list.empty"));
    auto* message = page->findChild<QLabel*>(QStringLiteral("device.list.empty.message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8("暂无绑定设备"));
    setLanguage(QStringLiteral("en"));
    // The label found before the switch is read again without a new lookup, so the shown message
    // has to change its text in place.
    EXPECT_EQ(message->text(), QStringLiteral("No Bound Devices"));
    render(QStringLiteral("device_empty"));
}

TEST_F(DevicesTest, RenameIsTrimmedAndRefusedAbove128Utf16Units) {
    manager->setReply("DeviceList", Reply::ok(threeDevices()));
    manager->setReply("DeviceRename", Reply::ok());
    auto* page = open();
    ASSERT_TRUE(waitFor([&] { return idle(page); }));
    auto* c = page->controller();

    // 126 letters and one emoji (a surrogate pair) make 128 code units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString at128 = QString(126, QLatin1Char('a')) + emoji;
    ASSERT_EQ(at128.size(), 128);
    struct Case {
        QString input;
        bool sent;
        bool result;
        QString sentName;
    };
    // Trimming comes before the length check: at128 with a blank on either side is 130 units, is
    // cut to 128 and is sent. With one more letter it is 129 units and stays on the client. Three
    // blanks trim to nothing and are refused as well.
    const std::vector<Case> cases{
        {QStringLiteral("   "), false, false, {}},
        {QStringLiteral("  Desk  "), true, true, QStringLiteral("Desk")},
        {QStringLiteral(" ") + at128 + QStringLiteral(" "), true, true, at128},
        {at128 + QLatin1Char('b'), false, false, {}},
    };
    for (const Case& k : cases) {
        manager->clearCalls();
        ui.toasts.clear();
        EXPECT_EQ(QCoro::waitFor(c->renameDevice(QStringLiteral("d-laptop"), k.input)), k.result)
            << k.input.toStdString();
        settle();
        const auto calls = manager->calls("DeviceRename");
        ASSERT_EQ(calls.size(), k.sent ? 1u : 0u) << k.input.toStdString();
        if (k.sent) {
            // The cast is to a reference, so a request of another type throws std::bad_cast
            // instead of giving a null pointer to read through.
            const auto& req = dynamic_cast<const pb::Device::RenameReq&>(*calls[0].requests[0]);
            // The name travels as UTF-8, where at128 takes 126 + 4 = 130 bytes. Its arrival in
            // full shows that the limit counts UTF-16 units and not bytes.
            EXPECT_EQ(QString::fromStdString(req.new_name()), k.sentName);
            ASSERT_EQ(ui.toasts.size(), 1u);
            EXPECT_EQ(ui.toasts[0].id, QStringLiteral("device.rename.success.toast"));
        } else if (k.input.trimmed().isEmpty()) {
            // A blank name is dropped without a word, while one that is too long gets the error
            // toast; neither causes a request.
            EXPECT_TRUE(ui.toasts.empty());
        } else {
            ASSERT_EQ(ui.toasts.size(), 1u);
            EXPECT_TRUE(ui.toasts[0].error);
            EXPECT_EQ(ui.toasts[0].id, QStringLiteral("device.rename.error.toast"));
        }
    }

    // A refused rename on the manager: the failed toast, the list unchanged.
    manager->setReply("DeviceRename", Reply::envelope("shared.internal", "", grpc::StatusCode::INTERNAL));
    ui.toasts.clear();
    EXPECT_FALSE(QCoro::waitFor(c->renameDevice(QStringLiteral("d-laptop"), QStringLiteral("Other"))));
    settle();
    ASSERT_FALSE(ui.toasts.empty());
    EXPECT_EQ(ui.toasts.back().id, QStringLiteral("device.rename.error.toast"));

    // The inline field, rendered while renaming.
    render(QStringLiteral("device_renaming"), [&] { page->cards()[1]->card()->enterRename(); });
}

TEST_F(DevicesTest, OverlappingRequestsShowOneOverlay) {
    manager->setReply("DeviceList", Reply::ok(threeDevices()));
    manager->setReply("DeviceRename", Reply::ok().after(std::chrono::milliseconds(200)));
    auto* page = open();
    ASSERT_TRUE(waitFor([&] { return idle(page); }));
    auto* c = page->controller();
    int shownTimes = 0, hiddenTimes = 0;
    doro::UiActionSubscription spy = c->uiActionBus.on(
        doro::UiActionType::commonLoading,
        [&](const QVariant& d1, const QVariant&, const QVariant&) { (d1.toBool() ? shownTimes : hiddenTimes)++; },
        &shownTimes);
    auto both = [&]() -> QCoro::Task<> {
        // Both tasks start when called, not when awaited, so the counter is at 2 before the first
        // co_await. The 200 ms reply keeps them overlapping.
        auto a = c->renameDevice(QStringLiteral("d-laptop"), QStringLiteral("A"));
        auto b = c->renameDevice(QStringLiteral("d-phone"), QStringLiteral("B"));
        EXPECT_EQ(c->loadingCounter(), 2);
        co_await a;
        co_await b;
    };
    QCoro::waitFor(both());
    // The counter runs 0, 1, 2, 1, 0, and the overlay action goes out just on leaving 0 and on
    // returning to it. The two steps in between must stay silent.
    EXPECT_EQ(shownTimes, 1);
    EXPECT_EQ(hiddenTimes, 1);
    EXPECT_EQ(c->loadingCounter(), 0);
    // Cancelled while the two counters its handler writes to by reference still exist.
    spy.cancel();
}

TEST_F(DevicesTest, DeleteClosesTheConfirmationOnlyOnSuccess) {
    // The demo account keeps its own device list, so an accepted delete really changes what the
    // next load returns. The access token has to be set before the page opens and sends its first
    // request.
    auto demo = manager->installDemoAccount();
    app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
    model->deviceModel.deviceId = QStringLiteral("demo-serial-me");
    // Adds this machine to the account under the serial the model was just given, so that the page
    // can recognise it and put it first.
    demo->addDevice("demo-device-me", "This PC", "demo-serial-me", false);
    auto* page = open();
    ASSERT_TRUE(waitFor([&] { return idle(page); }));
    const auto before = page->cards().size();
    ASSERT_GE(before, 3);
    ASSERT_EQ(page->cards()[0]->device().serialNumber, "demo-serial-me");
    DeviceInfoCard* phone = nullptr;
    for (DeviceInfoCard* card : page->cards())
        if (card->device().id == "demo-device-phone") phone = card;
    ASSERT_NE(phone, nullptr);

    // Clicks the second menu entry, so it works for cards of other devices only: this machine's
    // menu ends at index 0. The dialog pointer is returned unchecked and may be null.
    auto openDelete = [&](DeviceInfoCard* card) {
        card->card()->openActionMenu();
        QTest::mouseClick(card->card()->menu()->items()[1], Qt::LeftButton, {}, QPoint(5, 5));
        settle();
        return page->deleteDialog();
    };

    // Refused by the manager: the dialog stays, the failed toast shows, the list is unchanged.
    manager->queueReply("DeviceUnbind", Reply::envelope("shared.internal", "", grpc::StatusCode::INTERNAL));
    QWidget* dialog = openDelete(phone);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("device.delete.confirm")), nullptr);
    render(QStringLiteral("device_delete_dialog"));
    QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("device.delete.confirm")), Qt::LeftButton);
    // A toast alone is not the end of the request. Waiting for the counter to reach 0 as well
    // makes sure the dialog is checked after the work has finished, when it could have been
    // closed.
    ASSERT_TRUE(waitFor([&] { return !ui.toasts.empty() && page->controller()->loadingCounter() == 0; }));
    settle();
    EXPECT_EQ(ui.toasts.back().id, QStringLiteral("device.delete.error.toast"));
    EXPECT_TRUE(page->deleteDialog());
    EXPECT_EQ(page->cards().size(), before);

    // Accepted: the dialog closes, the card goes, the counts drop.
    ui.toasts.clear();
    // The queued refusal was used up by the first attempt, so the same open dialog is confirmed
    // again and this request reaches the demo account.
    QTest::mouseClick(page->deleteDialog()->findChild<QWidget*>(QStringLiteral("device.delete.confirm")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !ui.toasts.empty() && !page->deleteDialog(); }));
    EXPECT_EQ(ui.toasts.back().id, QStringLiteral("device.delete.success.toast"));
    EXPECT_FALSE(ui.toasts.back().error);
    settle();
    EXPECT_EQ(page->cards().size(), before - 1);
    for (const auto& d : demo->devices()) EXPECT_NE(d.id(), "demo-device-phone");

    // This machine's serial: refused without a request or a toast.
    manager->clearCalls();
    ui.toasts.clear();
    // The menu hides delete for this machine, but the controller refuses by serial on its own, so
    // a caller that goes round the menu is stopped too.
    EXPECT_FALSE(QCoro::waitFor(
        page->controller()->unbindDevice(QStringLiteral("demo-device-me"), QStringLiteral("demo-serial-me"))));
    settle();
    EXPECT_EQ(manager->callCount("DeviceUnbind"), 0);
    EXPECT_TRUE(ui.toasts.empty());
}

TEST_F(DevicesTest, AnOlderLoadAnsweringLastCannotBringADeletedDeviceBack) {
    manager->setReply("DeviceList", Reply::ok(threeDevices()));
    auto* page = open();
    ASSERT_TRUE(waitFor([&] { return idle(page); }));
    auto* c = page->controller();

    // The slow load still lists the laptop; the reload after the delete does not.
    manager->queueReply("DeviceList", Reply::ok(threeDevices()).after(std::chrono::milliseconds(500)));
    manager->queueReply("DeviceList", Reply::ok(listOf({dev("d-me", "This PC", "serial-me", false, true),
                                                        dev("d-phone", "Phone", "serial-phone", false, false, 2)})));
    manager->setReply("DeviceUnbind", Reply::ok());
    auto race = [&]() -> QCoro::Task<> {
        // Started but not awaited, so this load takes the first queued reply, the one held for 500
        // ms. The reload inside unbindDevice() takes the second and answers earlier; when the slow
        // answer arrives with the laptop still in it, it must be discarded.
        auto slow = c->refreshDeviceList();
        EXPECT_TRUE(co_await c->unbindDevice(QStringLiteral("d-laptop"), QStringLiteral("serial-laptop")));
        co_await slow;
    };
    QCoro::waitFor(race());
    // The load on opening, the slow one and the reload that follows the delete. With fewer, the
    // race would not have taken place.
    EXPECT_EQ(manager->callCount("DeviceList"), 3);
    ASSERT_EQ(model->deviceModel.deviceList.size(), 2);
    for (const auto& d : model->deviceModel.deviceList()) EXPECT_NE(d.id, "d-laptop");
    // A load that was overtaken is not a failed one, so it leaves no error behind.
    EXPECT_FALSE(c->loadError());
    EXPECT_EQ(page->cards().size(), 2);
}

TEST_F(DevicesTest, SummaryShowsDashesUntilTheFirstLoadThenTheCounts) {
    setLanguage(QStringLiteral("en"));
    // The first argument says whether a load has finished. While it is false, dashes stand in for
    // the counts, so an unknown number is not mistaken for zero.
    doro::CommonDeviceSummaryCountText summary(false, 0, 0, QFont(), QString(), window.get());
    EXPECT_EQ(summary.text(), QStringLiteral("Connected Devices:-/-"));
    summary.setCounts(true, 1, 3);
    EXPECT_EQ(summary.text(), QStringLiteral("Connected Devices:1 / 3"));
    auto* connected = summary.findChild<QLabel*>(QStringLiteral("device.summary.connected"));
    auto* total = summary.findChild<QLabel*>(QStringLiteral("device.summary.total"));
    ASSERT_TRUE(connected && total);
    EXPECT_EQ(connected->accessibleName(), QStringLiteral("1"));
    EXPECT_EQ(total->accessibleName(), QStringLiteral("3"));
    setLanguage(QStringLiteral("zh"));
    // Checks the numbers and their spacing without tying the test to the wording of the zh label.
    EXPECT_TRUE(summary.text().endsWith(QStringLiteral("1 / 3")));
}
