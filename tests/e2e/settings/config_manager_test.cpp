// The manager-address page against two fake managers (plaintext, and TLS with the test CA) and a
// closed port: the same and a different address, each error, single flight and both ways back.
#include "settings_fixture.h"

#include "doro/pages/desktop_route_pages.h"
#include "shared/base/app_event_bus.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/user_model.h"
#include "shared/modules/config_manager/common_config_manager_widget.h"
#include "shared/modules/config_manager/login_manager_switch.h"
#include "shared/modules/login/common_login_controller.h"
#include "shared/net/services/login_service.h"

#include "kit/navigator.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>

using namespace settingstest;
using doro::CommonConfigManagerWidget;
using net::GrpcInitErrorType;
using Reply = FakeManager::Reply;

namespace {

// Counts the calls made into the sign-in side and does nothing else. The counters are not reset
// during a test, so an expectation after a second switch is a running total.
class FakeSignIn : public doro::SignInManagerSwitch {
public:
    int cleared = 0;
    int switched = 0;
    void clearReconnectBeforeSignIn() override { ++cleared; }
    QCoro::Task<> handleManagerSwitched() override {
        ++switched;
        co_return;
    }
};

class ConfigManagerTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The login service takes raw pointers to this manager and to the client, so the manager
        // is built first. The members are declared in the same order, which destroys the service
        // before the manager it points to.
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        loginService = std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &fake,
                                                           nullptr, nullptr);
        // Joined before the page exists, so the plaintext manager is already the current address:
        // the field shows it on opening, and switching to it again is the "same manager" case.
        QCoro::waitFor(doroManager->joinManager(QString::fromStdString(manager->address())));
        events += doro::AppEventBus::instance().on<doro::LoginInitConfigRequestedEvent>(
            [this](const auto&) { ++initRequested; });
        events += doro::AppEventBus::instance().on<doro::ConfigManagerExitedEvent>([this](const auto&) { ++exited; });
    }
    void TearDown() override {
        // The handlers write to this fixture's counters through a captured this, while the bus is
        // a singleton that outlives the fixture. The subscriptions therefore end before anything
        // else is taken down.
        events.cancelAll();
        // Tests point the global root at a navigator in their own stack frame, which is gone by
        // the time this runs. Clearing the root keeps the next test from reaching it.
        kit::Navigator::setRoot(nullptr);
        SettingsFixture::TearDown();
    }

    CommonConfigManagerWidget* open(QWidget* parent = nullptr) {
        auto* page = new CommonConfigManagerWidget(*doroManager, *loginService, client.get(), *model, &signIn, {},
                                                   parent ? parent : window.get());
        if (!parent) {
            page->setGeometry(0, 0, 384, 732);
            page->mount();
            page->show();
        }
        settle();
        return page;
    }

    void storeSignIn() {
        doro::UserLoginStorage::setLastLoginMethod(QStringLiteral("password"));
        doro::UserLoginStorage::setLastLoginAccount(QStringLiteral("demo"));
        model->userName.set(QStringLiteral("demo"));
    }
    // Both keys must be present, so losing either one gives false. The name that storeSignIn()
    // puts into the live model is not covered, which is why the wipe tests check userName() as
    // well.
    bool signInKept() const {
        return doro::KvStore::instance().contains(QString::fromLatin1(doro::UserLoginStorage::kLastLoginMethod)) &&
               doro::KvStore::instance().contains(QString::fromLatin1(doro::UserLoginStorage::kLastLoginAccount));
    }
    // Port 0 lets the system pick a free port, and the server closes when it goes out of scope.
    // The number returned is one on which this process no longer listens, so a connection to it is
    // refused.
    static int closedPort() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    void render(const QString& name, CommonConfigManagerWidget* page) {
        for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            setLanguage(lang);
            page->setState();
            settle();
            savePng(QStringLiteral("manager"), name + QLatin1Char('_') + lang + QStringLiteral(".png"));
        }
        setLanguage(QStringLiteral("zh"));
    }

    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<net::LoginService> loginService;
    FakeSignIn signIn;
    kit::Subscriptions events;
    int initRequested = 0;
    int exited = 0;
};

}  // namespace

TEST_F(ConfigManagerTest, ADifferentManagerWipesTheSignInDataTheSameOneKeepsIt) {
    auto page = open();
    EXPECT_EQ(page->field()->text(), QString::fromStdString(manager->address()));
    render(QStringLiteral("manager_history"), page);
    auto* c = page->controller();

    storeSignIn();
    EXPECT_EQ(QCoro::waitFor(c->switchManager(QString::fromStdString(manager->address()))), GrpcInitErrorType::success);
    settle();
    EXPECT_TRUE(signInKept());
    EXPECT_EQ(model->userName(), QStringLiteral("demo"));
    EXPECT_EQ(signIn.switched, 0);
    ASSERT_FALSE(ui.toasts.empty());
    EXPECT_FALSE(ui.toasts.back().error);
    EXPECT_TRUE(page->switched());

    // A second manager over TLS, trusted through the test CA.
    auto tls = startTlsManager();
    const QString other = QString::fromStdString(tls->address());
    // Another host as far as the remembered TLS choice goes.
    app.tls.clear();
    client->resetTlsChoice();
    storeSignIn();
    EXPECT_EQ(QCoro::waitFor(c->switchManager(other)), GrpcInitErrorType::success);
    settle();
    EXPECT_FALSE(signInKept());
    EXPECT_TRUE(model->userName().isEmpty());
    EXPECT_EQ(signIn.switched, 1);
    // A running total over both switches. Unlike switched, the clear is not tied to a change of
    // manager, and the lower bound leaves room for more than one clear in a switch.
    EXPECT_GE(signIn.cleared, 2);
    EXPECT_TRUE(client->useTls());
    EXPECT_EQ(doroManager->address(), other);
    // The newest address comes first. value(0) returns an empty string for an empty history, so a
    // missing entry fails the comparison instead of reading out of range.
    EXPECT_EQ(doroManager->history().getConnectionHistory().value(0), other);
}

TEST_F(ConfigManagerTest, EachErrorHasItsToastAndAConnectionErrorResetsTls) {
    auto page = open();
    auto* c = page->controller();
    storeSignIn();

    // An empty address is an input error: errorText() holds a message key and the page's error
    // label becomes visible, with no toast. The failures of switchManager() below do raise one.
    QCoro::waitFor(c->setAddress(QString()));
    settle();
    EXPECT_EQ(c->errorText(), std::optional<QString>(QStringLiteral("addressEmpty")));
    auto* error = page->findChild<QLabel*>(QStringLiteral("config.address.error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    render(QStringLiteral("manager_error"), page);
    EXPECT_TRUE(ui.toasts.empty());

    struct Case {
        QString address;
        GrpcInitErrorType result;
        QString toastKey;
    };
    // The first address fails on its format. The second is well formed but has no listener, so it
    // gets as far as connecting. The toast key is kept beside the result because the names can
    // differ: connectionError is worded by connectionErrorManager.
    const std::vector<Case> cases{
        {QStringLiteral("bad host!!"), GrpcInitErrorType::invalidAddressFormat, QStringLiteral("invalidAddressFormat")},
        {QStringLiteral("127.0.0.1:%1").arg(closedPort()), GrpcInitErrorType::connectionError,
         QStringLiteral("connectionErrorManager")},
    };
    for (const Case& k : cases) {
        ui.toasts.clear();
        EXPECT_EQ(QCoro::waitFor(c->switchManager(k.address)), k.result) << k.address.toStdString();
        settle();
        ASSERT_EQ(ui.toasts.size(), 1u) << k.address.toStdString();
        EXPECT_EQ(ui.toasts[0].text, kit::tr(k.toastKey));
        EXPECT_TRUE(ui.toasts[0].error);
        EXPECT_FALSE(c->switching());
    }
    // After the failed connection the client is on TLS, whatever the earlier join had chosen. The
    // stored sign-in survives both failures, because the wipe belongs to a completed switch to
    // another manager.
    EXPECT_TRUE(client->useTls());
    EXPECT_TRUE(signInKept());

    // A version the manager refuses: its dialog speaks, this page shows nothing.
    app.limits = net::VersionLimits{QStringLiteral("9.0.0"), QStringLiteral("9.9.9"), QStringLiteral("9.0.0"), {}};
    app.verdict = GrpcInitErrorType::incompatible;
    app.dialogProceeds = false;
    ui.toasts.clear();
    const GrpcInitErrorType refused = QCoro::waitFor(c->switchManager(QString::fromStdString(manager->address())));
    settle();
    EXPECT_NE(refused, GrpcInitErrorType::success);
    EXPECT_TRUE(ui.toasts.empty());
    EXPECT_FALSE(page->switched());
    EXPECT_TRUE(signInKept());
}

TEST_F(ConfigManagerTest, ASecondSwitchDuringOneAnswersAtOnce) {
    auto page = open();
    auto* c = page->controller();
    manager->setReply("Ping", Reply::ok().after(std::chrono::milliseconds(300)));
    int joins = 0;
    // The coroutine uses the lambda's reference captures after it has suspended, so the lambda
    // object must live until the coroutine ends. It does as a named local that waitFor() runs to
    // completion; a temporary would be gone too early.
    auto both = [&]() -> QCoro::Task<GrpcInitErrorType> {
        // QCoro tasks start when called and run to their first suspension, so switching() is
        // already true on the next line without a co_await.
        auto first = c->switchManager(QString::fromStdString(manager->address()));
        EXPECT_TRUE(c->switching());
        EXPECT_FALSE(page->confirmButton()->isEnabled());
        // connectionError doubles as the busy answer here: the call is turned away because a
        // switch is running, and that first switch must still succeed afterwards.
        EXPECT_EQ(co_await c->switchManager(QStringLiteral("other.example")), GrpcInitErrorType::connectionError);
        ++joins;
        co_return co_await first;
    };
    EXPECT_EQ(QCoro::waitFor(both()), GrpcInitErrorType::success);
    EXPECT_EQ(joins, 1);
    EXPECT_EQ(ui.loadingShown, 1);
    EXPECT_FALSE(c->switching());
}

TEST_F(ConfigManagerTest, SuccessReturnsToTheSignInPageOrReplacesTheStack) {
    QStackedWidget stack(window.get());
    stack.setGeometry(0, 0, 384, 732);
    stack.show();
    kit::Navigator nav(&stack);
    kit::Navigator::setRoot(&nav);
    // The route builder stores each new page here, so after a push of /config_manager the pointer
    // names the newest page. Once the navigator has left the route, it must not be used until the
    // next push sets it again.
    CommonConfigManagerWidget* page = nullptr;
    auto blank = [](const QVariant&) -> QWidget* { return new QWidget(); };
    nav.setRoutes({{QStringLiteral("/login"), blank},
                   {QStringLiteral("/splash"), blank},
                   {QStringLiteral("/config_manager"), [&](const QVariant&) -> QWidget* {
                        page =
                            new CommonConfigManagerWidget(*doroManager, *loginService, client.get(), *model, &signIn);
                        return page;
                    }}});

    // Opened over the sign-in page: back to it.
    nav.offAll(QStringLiteral("/login"));
    nav.push(QStringLiteral("/config_manager"));
    settle();
    ASSERT_NE(page, nullptr);
    page->field()->setText(QString::fromStdString(manager->address()));
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return nav.currentRoute() == QStringLiteral("/login"); }));
    EXPECT_EQ(nav.routeNames(), QStringList{QStringLiteral("/login")});
    // The bus delivers on a later turn than the navigation.
    EXPECT_TRUE(waitFor([&] { return initRequested == 1; }));
    settle();
    EXPECT_EQ(exited, 0);

    // Opened over the splash page: the stack becomes the sign-in page.
    nav.offAll(QStringLiteral("/splash"));
    nav.push(QStringLiteral("/config_manager"));
    settle();
    page->field()->setText(QString::fromStdString(manager->address()));
    emit page->field()->returnPressed();
    ASSERT_TRUE(waitFor([&] { return nav.currentRoute() == QStringLiteral("/login"); }));
    // The stack held /splash and /config_manager with no sign-in page to go back to, so both
    // entries give way to a single new one.
    EXPECT_EQ(nav.routeNames(), QStringList{QStringLiteral("/login")});
    EXPECT_TRUE(waitFor([&] { return initRequested == 2; }));

    // Left without a switch: the sign-in page hears of it.
    nav.push(QStringLiteral("/config_manager"));
    settle();
    page->moreButton()->click();
    settle();
    EXPECT_TRUE(page->officialPopup()->isVisible());
    // Its wrapped text has the height of all its lines.
    QLabel* entry = page->officialEntry();
    EXPECT_GE(entry->height(), entry->heightForWidth(entry->width()));
    render(QStringLiteral("manager_popup"), page);
    nav.back();
    settle();
    EXPECT_EQ(exited, 1);
}

TEST_F(ConfigManagerTest, BlankTextKeepsConfirmOffAndAChipOnlyFillsTheField) {
    auto page = open();
    page->field()->setText(QStringLiteral("   "));
    // QLineEdit::setText() does not emit textEdited, so the signal is sent by hand to pass for
    // typing.
    emit page->field()->textEdited(QStringLiteral("   "));
    settle();
    EXPECT_FALSE(page->confirmButton()->isEnabled());
    // Enter does not go through the disabled button, so blank text has to be stopped on this path
    // too; no Ping may reach the manager.
    emit page->field()->returnPressed();
    settle();
    EXPECT_EQ(manager->callCount("Ping"), 0);
    // Set through the accessibility interface (a screen reader, voice input), it counts as typed.
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(page->field());
    ASSERT_TRUE(edit && edit->editableTextInterface());
    // Replaces the three blanks with an address of 11 characters, the same range that
    // deleteText(0, 11) empties afterwards. No signal is sent by hand this time: the page has to
    // notice these edits itself.
    edit->editableTextInterface()->replaceText(0, 3, QStringLiteral("127.0.0.1:1"));
    settle();
    EXPECT_TRUE(page->confirmButton()->isEnabled());
    edit->editableTextInterface()->deleteText(0, 11);
    settle();
    EXPECT_FALSE(page->confirmButton()->isEnabled());

    auto* chip = page->findChild<QPushButton*>(QStringLiteral("config.history.chip"));
    ASSERT_NE(chip, nullptr);
    manager->clearCalls();
    chip->click();
    settle();
    EXPECT_EQ(page->field()->text(), chip->text());
    EXPECT_TRUE(page->confirmButton()->isEnabled());
    EXPECT_EQ(manager->callCount("Ping"), 0);
}

TEST_F(ConfigManagerTest, TheRoutePageSwitchesFromSignInToASecondManagerAndTheSignInDataIsGone) {
    kit::Deps& deps = kit::Deps::instance();
    // Wraps an object the fixture owns in a shared_ptr whose deleter does nothing. Deps can hand
    // it out without deleting it, but does not keep it alive either, so the entries are removed
    // again at the end of the test.
    auto borrowed = [](auto* object) {
        return std::shared_ptr<std::remove_pointer_t<decltype(object)>>(object, [](auto*) {});
    };
    deps.put<doro::DoroManager>(borrowed(doroManager.get()));
    deps.put<net::LoginService>(borrowed(loginService.get()));
    deps.put<UserModel>(borrowed(model.get()));
    deps.put<doro::SignInManagerSwitch>(borrowed(static_cast<doro::SignInManagerSwitch*>(&signIn)));
    QStackedWidget stack(window.get());
    stack.setGeometry(0, 0, 384, 732);
    stack.show();
    kit::Navigator nav(&stack);
    kit::Navigator::setRoot(&nav);
    nav.setRoutes({{QStringLiteral("/login"), [](const QVariant&) -> QWidget* { return new QWidget(); }},
                   {QStringLiteral("/config_manager"),
                    [](const QVariant&) -> QWidget* { return new doro::DesktopConfigManagerPage(); }}});
    nav.offAll(QStringLiteral("/login"));
    nav.push(QStringLiteral("/config_manager"));
    settle();
    auto* page = stack.currentWidget()->findChild<CommonConfigManagerWidget*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget()->objectName(), QStringLiteral("page.config_manager.view"));

    auto tls = startTlsManager();
    app.tls.clear();
    client->resetTlsChoice();
    storeSignIn();
    page->field()->setText(QString::fromStdString(tls->address()));
    emit page->field()->textEdited(page->field()->text());
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return nav.currentRoute() == QStringLiteral("/login"); }));
    settle();
    EXPECT_FALSE(signInKept());
    EXPECT_TRUE(model->userName().isEmpty());
    EXPECT_EQ(signIn.switched, 1);
    EXPECT_EQ(nav.routeNames(), QStringList{QStringLiteral("/login")});
    // The root and the four entries refer to objects that end with this test or its fixture, so
    // they are dropped while those still exist, in the reverse order of registration.
    kit::Navigator::setRoot(nullptr);
    deps.remove<doro::SignInManagerSwitch>();
    deps.remove<UserModel>();
    deps.remove<net::LoginService>();
    deps.remove<doro::DoroManager>();
}

TEST(LoginManagerSwitch, ClearsTheOneShotReconnectAndNeedsNoLiveSignIn) {
    doro::LoginManagerSwitch sw;
    // The flag is static and outlasts the test. It is raised here so that clearing has something
    // to change, and it ends as false.
    doro::CommonLoginController::reconnectBeforeNextAction = true;
    sw.clearReconnectBeforeSignIn();
    EXPECT_FALSE(doro::CommonLoginController::reconnectBeforeNextAction);
    // No sign-in screen alive: nothing to reset.
    QCoro::waitFor(sw.handleManagerSwitched());
}
