/*
 * Signs in to the built-in demo account and walks through devices, MFA, code sends and deletion,
 * with the account's own state deciding the answers where other tests script them. A sign-in goes
 * through flowInit and flowVerify, and its tokens are put into the app state that later calls
 * depend on. Tests change the account through demo before the call that should notice, then
 * compare the client's model with it.
 */
#include "service_fakes.h"

#include "demo_account.h"

#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"

using namespace repostest;

namespace {

// Translation returns the key itself, so the tests can compare looked-up texts by key; texts the
// service composes itself still come out as English sentences.
class EnglishLanguage : public net::LanguageInfo {
public:
    QString setting() const override { return QStringLiteral("en"); }
    bool appIsChinese() const override { return false; }
    QString deviceLanguage() const override { return QStringLiteral("en"); }
    QString translate(const QString& key) const override { return key; }
};

// The client against the demo manager as `fake_manager --demo` serves it.
class DemoManagerTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        demo = manager->installDemoAccount();
        // Tests begin signed out, so a token left by the fixture cannot make the first refusal
        // pass as a success.
        app.accessToken.clear();
        app.refreshToken.clear();
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        login =
            std::make_unique<net::LoginService>(doroManager.get(), *model, *logins, client.get(), &language, &dialog);
    }
    void TearDown() override {
        // The login service was given raw pointers to doroManager and to the fixture's client, so
        // it goes before both.
        login.reset();
        doroManager.reset();
        ServicesFixture::TearDown();
    }

    // Password sign-in; the answer's tokens are stored as the sign-in screen does.
    AuthFlowResult signIn(const QString& password) {
        auto init = QCoro::waitFor(login->flowInit(CredentialMethod::usernamePassword, QString("demo")));
        EXPECT_TRUE(init.isSuccess);
        // ASSERT_TRUE cannot be used in a function that returns a value. The failure is recorded
        // above and the caller gets a default result, whose state is unspecified.
        if (!init.isSuccess) return {};
        auto verify = QCoro::waitFor(login->flowVerify(init.data->flowToken, password));
        if (!verify.isSuccess) return {};
        // An answer without tokens leaves the stored ones as they are instead of blanking them.
        if (verify.data->tokens != AuthTokens()) {
            app.accessToken = verify.data->tokens.accessToken;
            app.refreshToken = verify.data->tokens.refreshToken;
        }
        return *verify.data;
    }

    EnglishLanguage language;
    FakeTestCodeDialog dialog;
    std::shared_ptr<fake::DemoAccount> demo;
    std::unique_ptr<doro::DoroManager> doroManager;
    std::unique_ptr<net::LoginService> login;
};

TEST_F(DemoManagerTest, SignInRefreshAndDevices) {
    // Before sign-in the account is refused.
    EXPECT_FALSE(QCoro::waitFor(userService->getUserInfo()));
    // The refused password comes back as the default result of signIn, hence the unspecified
    // state.
    EXPECT_EQ(signIn("wrong").state, LoginFlowState::unspecified);

    const auto result = signIn(QString::fromLatin1(FakeManager::kDemoPassword));
    ASSERT_EQ(result.state, LoginFlowState::authenticated);
    ASSERT_TRUE(QCoro::waitFor(userService->getUserInfo()));
    EXPECT_EQ(model->userName(), "demo");
    EXPECT_EQ(model->displayName(), "Demo");
    // Exactly one update: the read refused before sign-in did not reach the access state.
    EXPECT_EQ(access.updates, 1);
    EXPECT_GT(access.trafficUsed, 0);

    // This device signed in and is listed first.
    ASSERT_FALSE(model->deviceModel.deviceId.isEmpty());
    ASSERT_EQ(QCoro::waitFor(deviceService->getBindingDeviceList()), std::optional<qint64>(3));
    ASSERT_EQ(model->deviceModel.deviceList.size(), 3);
    const auto self = model->deviceModel.deviceList.at(0);
    // The manager knows this device by its serial number, which is the client's deviceId; the
    // entry's id is a different value.
    EXPECT_EQ(self.serialNumber, model->deviceModel.deviceId);

    const QString laptop = QStringLiteral("demo-device-laptop");
    ASSERT_TRUE(QCoro::waitFor(deviceService->renameDevice(laptop, "Desk")));
    bool renamed = false;
    // Looks the entry up by id, so the check does not depend on list order, and a missing laptop
    // fails it as well.
    for (const auto& d : model->deviceModel.deviceList())
        if (d.id == "demo-device-laptop") renamed = d.name == "Desk";
    EXPECT_TRUE(renamed);

    ASSERT_TRUE(QCoro::waitFor(deviceService->unbindDevice(laptop)));
    EXPECT_EQ(model->deviceModel.deviceList.size(), 2);
    // Checked on the manager's side too, since removing the entry from the client's list alone
    // would satisfy the line above.
    EXPECT_EQ(demo->devices().size(), 2u);
    EXPECT_EQ(model->onlineDevicesCount(), 0);
}

TEST_F(DemoManagerTest, MfaAccountAndCodeSends) {
    // This has to come before the sign-in, whose password step then ends in mfaVerify instead of
    // authenticated.
    demo->setMfaEnabled(true);
    const auto first = signIn(QString::fromLatin1(FakeManager::kDemoPassword));
    ASSERT_EQ(first.state, LoginFlowState::mfaVerify);
    // The MFA step continues with the flow token from the password answer, not the one flowInit
    // gave.
    auto done = QCoro::waitFor(login->flowMfaVerify(fake::DemoAccount::kCode, first.flowToken));
    ASSERT_TRUE(done.isSuccess);
    EXPECT_EQ(done.data->state, LoginFlowState::authenticated);

    // The target picks the answer.
    EXPECT_TRUE(QCoro::waitFor(login->authSendCodeToPhone("86", "13800000002")).isSuccess);
    // The number used above is answered with a test code, which goes to the dialog while the send
    // still counts as successful.
    EXPECT_EQ(dialog.shown, QStringList{fake::DemoAccount::kCode});
    const auto limited = QCoro::waitFor(login->authSendCodeToPhone("86", "13800000003"));
    EXPECT_EQ(limited.message, "smsDailyLimitExceeded");
    const auto often = QCoro::waitFor(login->authSendCodeToEmail("nanos@example.com"));
    // This sentence is built with its number of minutes and not looked up, so it shows in full
    // although translate only returns keys.
    EXPECT_EQ(often.message, "Too many requests. Please request again in 2 minutes.");

    // Deleting with a subscription is refused with the manager's "in use".
    app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
    demo->setHasSubscription(true);
    EXPECT_FALSE(QCoro::waitFor(userService->userDelete()).success);
}

}  // namespace
