/*
 * Tests the passkey list at two levels. PasskeyListTest calls the controller directly on top of
 * the registration fixture, and PasskeyListScreen puts the real widget and an overlay layer into a
 * window and clicks through them. Results are read from the local credential rows, the demo
 * account and the saved last sign-in, so a test sees whether these stay in step. The screen tests
 * wait with settle() and eventually(), because the effects of a click arrive through the event
 * loop.
 */
#include "passkey_fixture.h"
#include "pump.h"
#include "scoped_registry.h"

#include "shared/common/i18n/languages.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/modules/passkey/common_passkey_list_widget.h"
#include "shared/modules/passkey/passkey_delete_guide_dialog.h"

#include "shared/base/common_ui.h"

#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

using namespace passkeytest;
using doro::UserLoginStorage;

namespace {

// A widget dropped with deleteLater() can still be found until its deferred delete runs, hence the
// option.
void settle() { dorotest::settle(20, {.deferredDeletes = true}); }

// Polls `done` for up to 15 seconds while events keep running. The condition is tested before the
// first wait and once more after the loop, so it must be cheap and bear being called many times.
template <class F>
bool eventually(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns early when nothing is pending, and the short sleep keeps the
        // loop from spinning.
        QThread::msleep(1);
    }
    return done();
}

// Without the environment variable the path is relative to the working directory. mkpath() also
// succeeds when the directory exists, so calling this for each picture is fine.
QString outDir() {
    const QString dir = QDir(qEnvironmentVariable("DORO_TEST_OUTPUT_DIR")).filePath(QStringLiteral("passkey"));
    QDir().mkpath(dir);
    return dir;
}

class PasskeyListTest : public PasskeyRegisterTest {
protected:
    void SetUp() override {
        PasskeyRegisterTest::SetUp();
        // Registers a pointer to a store that the fixture owns, so TearDown() has to restore the
        // registry before the base fixture goes.
        scoped.setInstance<doro::KvStore>(&store.store());
        kit::Translations& t = kit::Translations::instance();
        t.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
        t.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
        // The translations object is shared by the whole process. Tests compare English texts such
        // as "Unknown Device", so the locale is set anew each time.
        t.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // The registry outlives a single test, so only the first test that finds no CommonUi
        // installs it.
        if (!kit::Deps::instance().isRegistered<doro::CommonUi>()) doro::installCommonUi(kit::Deps::instance());
        controller =
            std::make_shared<doro::CommonPasskeyListController>(*model, *userService, *deviceService, *webAuthn);
    }
    // The controller was built on *webAuthn and the services, so it is released before the base
    // class resets them.
    void TearDown() override {
        scoped.restore();
        controller.reset();
        PasskeyRegisterTest::TearDown();
    }

    // A local credential of another account on this computer, for the same relying party.
    void addOtherAccountsCredential() {
        // Only a row is written: no key is stored under this alias, and the manager is not told.
        // The rpId equals this account's, so local() returns the row, while the userHandle marks
        // it as another account's.
        doro::LocalCredential other;
        other.rpId = webAuthn->domain();
        other.keyPairAlias = QStringLiteral("webauthn-prefix-other");
        other.keyId = QByteArrayLiteral("other-account-key");
        other.userHandle = QByteArrayLiteral("other-account");
        QCoro::waitFor(credentials->insert(other));
    }

    std::shared_ptr<doro::CommonPasskeyListController> controller;
    dorotest::ScopedRegistry scoped;
};

TEST_F(PasskeyListTest, ARefreshDropsOnlyThisAccountsCredentialsTheManagerForgot) {
    ASSERT_TRUE(QCoro::waitFor(controller->addPasskey()));
    ASSERT_TRUE(register_() == false);  // this computer is bound now
    addOtherAccountsCredential();
    // Two rows exist by now. Index 0 is taken as this account's because it was inserted first.
    const QString mine = local().at(0).credentialIdText();
    // The last sign-in used this credential by passkey.
    UserLoginStorage::setLastLoginMethod(QStringLiteral("passkey"));
    // The stored id ties the saved sign-in to the row that the refresh will drop, which is why
    // method and account are expected to be empty at the end.
    store.store().write(QString::fromLatin1(UserLoginStorage::kLastPasskeyCredentialId), mine);
    UserLoginStorage::setLastLoginAccount(QStringLiteral("demo"));

    // The manager drops the passkey (elsewhere); the next refresh follows.
    ASSERT_TRUE(
        QCoro::waitFor(userService->authUnbindPasskey(QString::fromStdString(demo->user().passkeys(0).passkey_id()))));
    // The unbind above went through the user service and not the controller, so the local row was
    // still there. This refresh takes the rows from 2 to 1 and must spare the other account's.
    QCoro::waitFor(controller->refreshList());
    EXPECT_FALSE(controller->error.value());
    const auto rows = local();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].keyId, QByteArrayLiteral("other-account-key"));
    EXPECT_FALSE(UserLoginStorage::getLastLoginMethod());
    EXPECT_FALSE(UserLoginStorage::getLastLoginAccount());
}

TEST_F(PasskeyListTest, UnbindingRemovesTheLocalCredentialOnlyWhenThereIsOne) {
    ASSERT_TRUE(QCoro::waitFor(controller->addPasskey()));
    UserLoginStorage::setLastLoginMethod(QStringLiteral("passkey"));
    const QString first = QString::fromStdString(demo->user().passkeys(0).passkey_id());
    EXPECT_TRUE(QCoro::waitFor(controller->confirmDelete(first)));
    EXPECT_TRUE(local().isEmpty());
    EXPECT_EQ(demo->user().passkeys_size(), 0);
    EXPECT_FALSE(UserLoginStorage::getLastLoginMethod());

    // A passkey of the account whose credential is not on this computer.
    ASSERT_TRUE(QCoro::waitFor(controller->addPasskey()));
    // Removes the local side only. The manager still lists the passkey, which is the state this
    // part needs.
    QCoro::waitFor(webAuthn->deleteCredentialById(local().at(0).credentialIdText()));
    // Set again because the first unbind cleared it.
    UserLoginStorage::setLastLoginMethod(QStringLiteral("passkey"));
    EXPECT_TRUE(
        QCoro::waitFor(controller->confirmDelete(QString::fromStdString(demo->user().passkeys(0).passkey_id()))));
    EXPECT_EQ(demo->user().passkeys_size(), 0);
    // With no local credential to remove, confirmDelete() leaves the saved method alone, unlike in
    // the first part.
    EXPECT_EQ(UserLoginStorage::getLastLoginMethod(), QStringLiteral("passkey"));

    // A refused unbind leaves everything.
    ASSERT_TRUE(QCoro::waitFor(controller->addPasskey()));
    // The manager does not know this id, so the call fails and the local row must not be removed
    // ahead of its answer: both counts stay at 1.
    EXPECT_FALSE(QCoro::waitFor(controller->confirmDelete(QStringLiteral("no-such-passkey"))));
    EXPECT_EQ(local().size(), 1);
    EXPECT_EQ(demo->user().passkeys_size(), 1);
}

TEST_F(PasskeyListTest, ASecondAddWhileOneRunsIsRefusedAtOnce) {
    // A QCoro task starts running when called, so this one has reached its first suspension before
    // the second call is made. It is kept and awaited afterwards, and the single passkey at the
    // end shows that the refused call bound nothing.
    auto first = controller->addPasskey();
    EXPECT_FALSE(QCoro::waitFor(controller->addPasskey()));
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_EQ(demo->user().passkeys_size(), 1);
}

TEST_F(PasskeyListTest, ItemNamesFollowTheDeviceOrTheCredentialId) {
    demo->addDevice("dev-1", "Laptop", "serial-1", true);
    demo->addDevice("dev-2", "", "serial-2", false);
    // itemName() answers without waiting, so the devices have to be fetched before it is asked.
    QCoro::waitFor(deviceService->getBindingDeviceList());
    struct Row {
        const char* device;
        const char* credential;
        const char* name;
    };
    // A device id wins over the credential id, as the "ignored" row shows. A device with an empty
    // name and an id not in the list both give "Unknown Device". Without a device the credential
    // id is the name: 16 characters are shown whole, while the long one is cut to its first 8 and
    // last 8 with three dots between.
    const Row rows[] = {
        {"dev-1", "ignored", "Laptop"},
        {"dev-2", "", "Unknown Device"},
        {"dev-9", "", "Unknown Device"},
        {"", "", "Passkey"},
        {"", "0123456789abcdef", "0123456789abcdef"},
        {"", "AAAAAAAAbbbbbbbbbbbbbbbbbbbbbbbbbbbbCCCCCCCC", "AAAAAAAA...CCCCCCCC"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(controller->itemName(QString::fromLatin1(r.device), QString::fromLatin1(r.credential)),
                  QString::fromLatin1(r.name))
            << r.device << "/" << r.credential;
}

// The panel as a user meets it, rendered in both languages.
class PasskeyListScreen : public PasskeyListTest {
protected:
    void SetUp() override {
        PasskeyListTest::SetUp();
        host.resize(384, 600);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(16, 16, 16, 16);
        layer = new kit::OverlayLayer(&host);
        // The instance is shared by the process, so it must point to this window's layer before a
        // dialog opens and be cleared before the window deletes the layer.
        kit::OverlayLayer::setInstance(layer);
        host.show();
    }
    void TearDown() override {
        // Stays null in a test that never calls open(). The widget is deleted by hand while the
        // controller and services still exist; deleting it also takes it out of its parent, so the
        // window does not delete it again.
        if (widget) {
            widget->dispose();
            delete widget;
        }
        layer->closeAllDialogs();
        kit::OverlayLayer::setInstance(nullptr);
        // Lets work left by the closed dialogs finish before the base class takes the services
        // away.
        settle();
        PasskeyListTest::TearDown();
    }
    void open() {
        // The factory holds its own shared pointer and returns the same controller the test
        // drives, so a passkey added through `controller` appears in the widget.
        auto c = controller;
        widget = new doro::CommonPasskeyListWidget(
            {true, true, 8.0}, [c] { return c; }, &host);
        host.layout()->addWidget(widget);
        widget->mount();
    }
    void render(const QString& name) {
        for (const char* lang : {"zh", "en"}) {
            kit::Translations::instance().setLocale(QString::fromLatin1(lang) == QLatin1String("zh")
                                                        ? QLocale(QLocale::Chinese, QLocale::China)
                                                        : QLocale(QLocale::English, QLocale::UnitedStates));
            // Rebuilds the widget so its texts are read in the new locale before the picture is
            // taken.
            widget->setState();
            settle();
            // Writes for example list_zh.png and list_en.png. Only the saving is checked, not the
            // picture's content.
            EXPECT_TRUE(host.grab().save(outDir() + QLatin1Char('/') + name + QLatin1Char('_') + lang + ".png"));
        }
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    template <class T = QWidget>
    T* find(const QString& name) {
        // Gives null when no name matches and also finds hidden widgets, so a non-null result
        // means that the widget exists, not that it can be seen.
        return host.findChild<T*>(name);
    }
    // The success toast of the unbind, shown as the flow's last step.
    static bool toastShown() {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* label = qobject_cast<QLabel*>(w);
                label && label->isVisible() && label->text() == kit::tr(QStringLiteral("unbindSuccess")))
                return true;
        return false;
    }
    void tap(QWidget* w) {
        // A failed ASSERT returns from this helper only, so the test is marked failed but its next
        // steps still run.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    QWidget host;
    kit::OverlayLayer* layer = nullptr;
    doro::CommonPasskeyListWidget* widget = nullptr;
};

TEST_F(PasskeyListScreen, TheRemovalGuideShowsAndCloses) {
    bool closed = false;
    // The lambda captures nothing and takes pointers as parameters, because parameters are copied
    // into the coroutine while captures would stay in the lambda object. The flag itself must
    // outlive each spawned run.
    auto run = [](QWidget* context, bool* closed) -> QCoro::Task<> {
        co_await doro::PasskeyDeleteGuideDialog::show(context);
        *closed = true;
    };
    kit::spawn(run(&host, &closed));
    settle();
    ASSERT_TRUE(layer->isDialogOpen());
    for (const char* lang : {"zh", "en"}) {
        kit::Translations::instance().setLocale(QString::fromLatin1(lang) == QLatin1String("zh")
                                                    ? QLocale(QLocale::Chinese, QLocale::China)
                                                    : QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
        // The dialog's texts are read when it is built: open one per language.
        layer->closeAllDialogs();
        settle();
        kit::spawn(run(&host, &closed));
        settle();
        EXPECT_TRUE(host.grab().save(outDir() + QStringLiteral("/delete_guide_") + lang + ".png"));
    }
    // Closing the earlier dialogs in the loop may already have set the flag. After this reset only
    // the last dialog can set it.
    closed = false;
    QWidget* close = nullptr;
    // Looks for a visible button, so one left from a dialog closed in the loop is not tapped.
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("passkey.delete.guide.close") && w->isVisible()) close = w;
    tap(close);
    EXPECT_TRUE(eventually([&] { return closed; }));
    EXPECT_FALSE(layer->isDialogOpen());
}

TEST_F(PasskeyListScreen, LoadingErrorEmptyListAndUnbind) {
    // The 200 ms delay holds the failing reply back, so the loading view can be checked before the
    // error view replaces it.
    manager->setHandler("UserGet", [](const FakeManager::Call&) {
        return Reply::envelope("shared.system.internal", "", grpc::StatusCode::INTERNAL)
            .after(std::chrono::milliseconds(200));
    });
    open();
    ASSERT_NE(find("account.passkey.loading"), nullptr);
    render("loading");
    ASSERT_TRUE(eventually([&] { return find("account.passkey.error") != nullptr; }));
    render("error");

    // Puts the demo account's own answers back in place of the failing handler, so the retry can
    // succeed.
    demo->install(*manager);
    tap(find("account.passkey.error.retry"));
    ASSERT_TRUE(eventually([&] { return find("account.passkey.empty") != nullptr; }));
    render("empty");

    ASSERT_TRUE(QCoro::waitFor(controller->addPasskey()));
    ASSERT_TRUE(eventually([&] { return find("account.passkey.section") != nullptr; }));
    // Listed under the device the manager bound it to.
    const auto& bound = model->passkeys.value().at(0);
    const QString device = controller->resolveDeviceName(bound.deviceId);
    EXPECT_FALSE(device.isEmpty());
    EXPECT_EQ(find<QLabel>("account.passkey.item.name")->text(), device);
    render("list");

    // A dialog request of another kind shows nothing here.
    controller->emitUiAction(doro::UiActionType::commonShowDialog,
                             QVariantMap{{"dialog", "confirmUnbind"}, {"action", "unbindDevice:x"}});
    settle();
    EXPECT_FALSE(layer->isDialogOpen());

    tap(find("account.passkey.unbind"));
    ASSERT_TRUE(layer->isDialogOpen());
    render("unbind_dialog");
    // The dialog takes the tap once it has settled in place.
    for (int i = 0; i < 100 && layer->isDialogOpen(); ++i) {
        QWidget* confirm = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("account.passkey.unbind.confirm") && w->isVisible()) confirm = w;
        if (confirm) tap(confirm);
        else settle();
    }
    EXPECT_FALSE(layer->isDialogOpen());
    // The unbind ends with the local credential gone, the list refreshed and the toast shown.
    ASSERT_TRUE(eventually([&] {
        // The conditions must hold in the same pass. local() waits on the database, so the cheap
        // widget lookup comes first and skips it while the list is not yet empty.
        return find("account.passkey.empty") != nullptr && local().isEmpty() && !controller->loading.value() &&
               toastShown();
    }));
    EXPECT_EQ(demo->user().passkeys_size(), 0);
}

}  // namespace
