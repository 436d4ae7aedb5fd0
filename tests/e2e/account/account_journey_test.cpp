// A signed-in user on the account page against the demo manager, with the real desktop logout,
// store, overlay and navigator: unbind the e-mail, bind another with a code, change the password
// of the password session, and end on the sign-in page signed out.
#include "logout_fixture.h"
#include "pump.h"

#include "demo_account.h"

#include "doro/bindings/registered_account_setting_services.h"
#include "shared/base/common_ui.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/models/manager_config.h"
#include "shared/modules/account_setting/common_account_setting_dialog.h"
#include "shared/modules/account_setting/common_account_setting_widget.h"
#include "shared/net/repositories/config_mapping.h"
#include "shared/net/services/login_service.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

using namespace logouttest;

namespace {

// Wraps an object in a shared_ptr whose deleter does nothing. The registry wants shared pointers,
// but the fixture keeps ownership, so an entry must be removed before its object is destroyed.
template <class T>
std::shared_ptr<T> borrowed(T* object) {
    return std::shared_ptr<T>(object, [](T*) {});
}

// Registers the fixture's services in the global dependency registry and lets the navigator build
// the account page from them, so that a test drives the page by control names, as a user would.
class AccountJourney : public LogoutFixture {
protected:
    void SetUp() override {
        LogoutFixture::SetUp();
        demo = manager->installDemoAccount();
        app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
        // The token is put both in the app object and in the login storage; the journey later
        // checks that signing out has emptied the storage.
        doro::UserLoginStorage::setAccessToken(QString::fromLatin1(FakeManager::kDemoAccessToken));

        // Password and e-mail code are the two allowed login methods. Unbinding the e-mail
        // therefore leaves 2 - 1 = 1 method, the password, and is not refused.
        pb::GlobalConfig_LoginMethods methods;
        for (auto m : {pb::Auth::CREDENTIAL_USERNAME_PASSWORD, pb::Auth::CREDENTIAL_EMAIL_CODE}) methods.add_methods(m);
        config.loginMethods = net::toLoginMethods(methods);
        kit::Deps& deps = kit::Deps::instance();
        deps.put<UserModel>(borrowed(model.get()));
        deps.put<net::UserService>(borrowed(userService.get()));
        deps.put<ManagerConfig>(borrowed(&config));
        deps.put<doro::CommonUi>(std::make_shared<doro::AppCommonUi>());
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        // The login service receives raw pointers and references to the objects above, so it is
        // built after them and released before the DoroManager.
        loginService = std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &fake,
                                                           nullptr, &config);
        deps.put<net::LoginService>(borrowed(loginService.get()));
        deps.put<AccountSecurityDialogs>(std::make_shared<CommonAccountSettingDialogs>(accountServices));

        // The home route shows the account page in the side panel's place.
        stack->setGeometry(43, 0, 256, 732);
        // The sign-in route is an empty widget: the tests check that the app arrives there, not
        // what the page shows.
        navigator->setRoutes(
            {{QStringLiteral("/home"),
              [this](const QVariant&) -> QWidget* { return new CommonAccountSettingWidget(accountServices); }},
             {QStringLiteral("/login"), [](const QVariant&) -> QWidget* { return new QWidget; }}});
        // Navigating comes after the registrations, since the route builds the account page with
        // services that look into the registry.
        navigator->offAll(QStringLiteral("/home"));
        window.show();
        layer->raise();
    }

    void TearDown() override {
        // Replaces the account page with the empty sign-in page, and the pump then runs its
        // deferred deletion. The page must be gone before the services it uses leave the registry.
        navigator->offAll(QStringLiteral("/login"));
        pump();
        kit::Deps& deps = kit::Deps::instance();
        deps.remove<AccountSecurityDialogs>();
        deps.remove<net::LoginService>();
        // The registry entry above did not own the service, so it is destroyed here, ahead of the
        // DoroManager whose raw pointer it holds.
        loginService.reset();
        doroManager.reset();
        deps.remove<doro::CommonUi>();
        deps.remove<ManagerConfig>();
        deps.remove<net::UserService>();
        deps.remove<UserModel>();
        LogoutFixture::TearDown();
    }

    static void pump() { dorotest::settle(30, {.deferredDeletes = true}); }

    template <class T = QWidget>
    T* find(const QString& name) {
        // Pumps first, so that widgets closed by the previous step are deleted and cannot be found
        // by name.
        pump();
        return window.findChild<T*>(name);
    }

    bool click(const QString& name) {
        // Moves the fake clock by 400 ms so that a dialog's opening animation is over before the
        // press lands.
        clock.advance(400);
        QWidget* w = find(name);
        if (!w) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        pump();
        return true;
    }

    // Replaces the text of a field with real key events. The name may belong to a line edit or to
    // an input that contains one, so both are tried.
    void type(const QString& field, const QString& text) {
        QWidget* w = find(field);
        QLineEdit* edit = qobject_cast<QLineEdit*>(w);
        if (!edit && w) edit = w->findChild<QLineEdit*>();
        // A failed assertion leaves this helper, not the calling test.
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->clear();
        QTest::keyClicks(edit, text);
        pump();
    }

    std::shared_ptr<fake::DemoAccount> demo;
    ManagerConfig config;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<net::LoginService> loginService;
    doro::RegisteredAccountSettingServices accountServices{kit::Deps::instance()};
};

// Runs the whole path in one session: the e-mail is unbound and a new one bound, then the password
// change signs the user out. The order matters, because the last step ends the session that the
// others need.
TEST_F(AccountJourney, BindAnEmailWithACodeThenAPasswordChangeEndsOnTheSignInPage) {
    pumpUntil([&] { return model->userName.value() == "demo" && find("account.email.unbind.entry"); });
    ASSERT_NE(find("account.email.unbind.entry"), nullptr);

    // The old address goes (the password keeps a way to sign in), a new one is bound by its code.
    ASSERT_TRUE(click("account.email.unbind.entry"));
    ASSERT_TRUE(click("account.unbind.confirm"));
    pumpUntil([&] { return find("account.email.bind.entry") != nullptr; });
    ASSERT_TRUE(click("account.email.bind.entry"));
    type(QStringLiteral("account.email.input"), QStringLiteral("erin@example.com"));
    ASSERT_TRUE(click("account.email.code.send"));
    // Waits for the request and for the running countdown, since the dialog starts its countdown
    // after the call and a check on the count alone could come too early.
    pumpUntil([&] {
        return manager->callCount("AuthSendCodeToEmail") == 1 &&
               find<CommonAccountSettingDialog>("account.bind.content")->controller()->countdown.isCounting();
    });
    type(QStringLiteral("account.email.code.input"), QString::fromLatin1(fake::DemoAccount::kCode));
    ASSERT_TRUE(click("account.email.bind.submit"));
    pumpUntil([&] { return find("account.email.bind.dialog") == nullptr; });
    // Waits for both sides: the manager's account has the new address, and the page has gone back
    // to offering an unbind.
    pumpUntil([&] { return demo->user().email() == "erin@example.com" && find("account.email.unbind.entry"); });
    EXPECT_EQ(model->mfaMethods.value().email, "erin@example.com");

    // A password session changes its password: signed out, on the sign-in page.
    ASSERT_TRUE(click("account.password.change.entry.action"));
    type(QStringLiteral("account.password.old.input"), QString::fromLatin1(FakeManager::kDemoPassword));
    ASSERT_TRUE(click("account.password.submit"));
    pumpUntil([&] { return find("account.password.new.input") != nullptr; });
    type(QStringLiteral("account.password.new.input"), QStringLiteral("erin$pass1"));
    type(QStringLiteral("account.password.confirm.input"), QStringLiteral("erin$pass1"));
    // The same submit button serves both steps of the dialog: first it checks the old password,
    // now it sends the new one.
    ASSERT_TRUE(click("account.password.submit"));
    pumpUntil([&] { return navigator->currentRoute() == "/login"; });
    EXPECT_EQ(navigator->currentRoute(), "/login");
    EXPECT_EQ(manager->callCount("AuthPasswordFlowComplete"), 1);
    // The sign-out must reach the manager once and also clear the local token and user name, which
    // the next two lines check.
    EXPECT_EQ(manager->callCount("AuthLogout"), 1);
    EXPECT_TRUE(doro::UserLoginStorage::getAccessToken().isEmpty());
    EXPECT_TRUE(model->userName.value().isEmpty());
}

}  // namespace

namespace {

// Presses the `index`-th button inside `w` (a design-system button or a side of a pair).
void pressInside(QWidget* w, int index) {
    // Stops here when the control was not found, before its children are read.
    ASSERT_NE(w, nullptr);
    QList<QWidget*> buttons;
    // Matches by class name, so the design-system button's header is not needed here.
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->inherits("vexa::MButtonItem") || child->inherits("QAbstractButton")) buttons << child;
    if (buttons.isEmpty()) buttons << w;
    // An index out of range falls back to the first button. With two buttons, index 1 presses the
    // second; with one, it presses that one. The list cannot be empty, because the widget itself
    // was added above.
    QWidget* target = buttons.value(index, buttons.first());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

// Recovers the password from inside the change dialog. Typing the full code moves on to the
// new-password step without a press on a button.
TEST_F(AccountJourney, AForgottenPasswordIsRecoveredByCodeInsideThePasswordDialog) {
    pumpUntil([&] { return model->userName.value() == "demo" && find("account.password.change.entry.action"); });
    ASSERT_TRUE(click("account.password.change.entry.action"));
    ASSERT_NE(find("account.recovery.entry"), nullptr);
    ASSERT_TRUE(click("account.recovery.entry"));

    // The flow opens for the signed-in account at the code step; the e-mail code goes out at once.
    pumpUntil([&] { return find("account.recovery.code.input") != nullptr; });
    ASSERT_NE(find("account.recovery.code.input"), nullptr);
    EXPECT_EQ(find("account.password.old.input"), nullptr);
    pumpUntil([&] { return manager->callCount("AuthPasswordFlowSendCode") == 1; });
    EXPECT_EQ(manager->callCount("AuthPasswordFlowSendCode"), 1);
    type(QStringLiteral("account.recovery.code.input"), QString::fromLatin1(fake::DemoAccount::kCode));
    pumpUntil([&] { return find("forgot.password.input") != nullptr; });
    type(QStringLiteral("forgot.password.input"), QStringLiteral("erin$pass2"));
    type(QStringLiteral("forgot.password.repeat"), QStringLiteral("erin$pass2"));
    // pressInside does not move the clock as click does, so the animation time is passed by hand.
    clock.advance(400);
    pressInside(find("forgot.password.confirm"), 1);

    // A password session ends signed out on the sign-in page; the new password signs in.
    pumpUntil([&] { return navigator->currentRoute() == "/login"; });
    EXPECT_EQ(navigator->currentRoute(), "/login");
    EXPECT_EQ(manager->callCount("AuthPasswordFlowComplete"), 1);
    EXPECT_EQ(find("account.password.form"), nullptr);
    EXPECT_TRUE(doro::UserLoginStorage::getAccessToken().isEmpty());
}

// An expired flow token closes the dialog with a toast but does not end the session: the user is
// still on the home route.
TEST_F(AccountJourney, AnExpiredRecoveryFlowClosesThePasswordDialogWithItsToast) {
    pumpUntil([&] { return model->userName.value() == "demo" && find("account.password.change.entry.action"); });
    ASSERT_TRUE(click("account.password.change.entry.action"));
    ASSERT_TRUE(click("account.recovery.entry"));
    pumpUntil([&] { return find("account.recovery.code.input") != nullptr; });
    ASSERT_NE(find("account.recovery.code.input"), nullptr);
    pumpUntil([&] { return manager->callCount("AuthPasswordFlowSendCode") == 1; });

    // Installed after the code was sent, so the flow starts normally and only its verification is
    // answered as expired.
    manager->setHandler("AuthPasswordFlowVerify", [](const FakeManager::Call&) {
        return FakeManager::Reply::envelope("shared.auth.flow_token_expired");
    });
    type(QStringLiteral("account.recovery.code.input"), QString::fromLatin1(fake::DemoAccount::kCode));
    pumpUntil([&] { return find("account.password.form") == nullptr; });
    EXPECT_EQ(find("account.password.form"), nullptr);
    pumpUntil([&] { return !shownToast().first.isEmpty(); });
    EXPECT_EQ(shownToast(), std::make_pair(QStringLiteral("The session has expired. Please try again."), true));
    EXPECT_EQ(navigator->currentRoute(), "/home");
}

}  // namespace
