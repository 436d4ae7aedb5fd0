/*
 * Checks the account settings controller against the fake manager of ServicesFixture: when a login
 * or MFA channel may be unbound, how many login methods count, what a confirmed unbind toasts, and
 * how a rename ends. The fixture subscribes to the controller's action bus and collects dialogs
 * and toasts in lists. A test shapes the user with setUser and the permitted methods with allow,
 * calls the controller, then reads those lists, the model or the manager's call counts. Where the
 * controller returns a QCoro task, QCoro::waitFor runs it to its end before the checks.
 */
#include "service_fakes.h"

#include "shared/models/manager_config.h"
#include "shared/modules/account_setting/common_account_setting_controller.h"
#include "shared/net/repositories/config_mapping.h"

using namespace repostest;
using Reply = FakeManager::Reply;

namespace {

// 1 password, 4 phone code, 5 e-mail code, 7 Apple, 8 Google.
void allow(ManagerConfig& config, const QList<pb::Auth::CredentialMethod>& methods) {
    pb::GlobalConfig_LoginMethods m;
    for (auto method : methods) m.add_methods(method);
    config.loginMethods = net::toLoginMethods(m);
}

// SetUp wires the bus before a test runs, so a dialog or toast asked for by the first call is
// already recorded.
class AccountControllerTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // The controller is built on the fixture's own model, user service and config, so a test
        // changes these objects in place between calls instead of building a new controller.
        controller = std::make_unique<CommonAccountSettingController>(*model, *userService, &config);
        controller->uiActionBus.on(
            doro::UiActionType::commonShowDialog,
            [this](const QVariant& d1, const QVariant&, const QVariant&) { dialogs << d1.toMap(); }, this);
        controller->uiActionBus.on(
            doro::UiActionType::commonShowToast,
            [this](const QVariant& d1, const QVariant& d2, const QVariant& d3) {
                // Flattens the three payload values into one list of strings: the message key, the
                // error flag as a word, and the third value, for example account.error.toast.
                // Whole toasts can then be compared with a literal list.
                toasts << QStringList{d1.toString(), d2.toBool() ? "error" : "normal", d3.toString()};
            },
            this);
    }
    void TearDown() override {
        // The controller was built on the model and user service of the base fixture, so it has to
        // go before that fixture cleans up.
        controller.reset();
        ServicesFixture::TearDown();
    }

    void setUser(bool mfa, bool totp, QString phone, QString email, bool password, bool apple = false,
                 bool google = false) {
        model->mfaEnabled = mfa;
        // Mind the order: MfaMethods takes totp, e-mail, phone, while the parameters of this
        // helper run phone, then e-mail. Both are strings, so a swap would compile and bind the
        // wrong channel.
        model->mfaMethods = MfaMethods{totp, std::move(email), std::move(phone)};
        model->hasPassword = password;
        model->appleBound = apple;
        model->googleBound = google;
    }

    ManagerConfig config;
    std::unique_ptr<CommonAccountSettingController> controller;
    QList<QVariantMap> dialogs;
    QList<QStringList> toasts;
};

using CM = pb::Auth;

// Each row describes an account, one unbind request and the single dialog it must raise. The MFA
// rule asks whether another MFA channel remains, the login rule whether an allowed login method
// remains. For the row with a phone and a password but only the phone code allowed, removing the
// phone leaves 1 - 1 = 0 usable methods, since the password does not count, and the request is
// refused.
TEST_F(AccountControllerTest, UnbindRulesInTheirOrder) {
    struct Row {
        const char* name;
        bool mfa, totp;
        QString phone, email;
        bool password, apple, google;
        QList<pb::Auth::CredentialMethod> allowed;  // a list of its own: a row outlives its braces
        void (CommonAccountSettingController::*request)();
        QString expectInfo;    // refusal text, or "" for a confirmation
        QString expectAction;  // the confirmation's action
    };
    // This is an initializer list, whose backing array lives as long as the variable. The rows
    // convert it to a QList, so each row holds its own copy.
    const auto all = {CM::CREDENTIAL_USERNAME_PASSWORD, CM::CREDENTIAL_PHONE_CODE, CM::CREDENTIAL_EMAIL_CODE,
                      CM::CREDENTIAL_APPLE, CM::CREDENTIAL_GOOGLE};
    const QList<Row> rows = {
        {"mfa on, only totp", true, true, "", "", true, false, false, all,
         &CommonAccountSettingController::requestUnbindTotp, "disableMfaErrorInfo", ""},
        {"mfa on, totp and phone", true, true, "138", "", true, false, false, all,
         &CommonAccountSettingController::requestUnbindTotp, "", "unbindTotp"},
        {"mfa off, single channel", false, true, "", "", true, false, false, all,
         &CommonAccountSettingController::requestUnbindTotp, "", "unbindTotp"},
        {"only google, no password", false, false, "", "", false, false, true, all,
         &CommonAccountSettingController::requestUnbindGoogle, "disableUnbindWarning", ""},
        {"phone and password, password not allowed",
         false,
         false,
         "138",
         "",
         true,
         false,
         false,
         {CM::CREDENTIAL_PHONE_CODE},
         &CommonAccountSettingController::requestUnbindPhone,
         "disableUnbindWarning",
         ""},
        {"phone only MFA channel: MFA rule first", true, false, "138", "", false, false, false, all,
         &CommonAccountSettingController::requestUnbindPhone, "disableMfaErrorInfo", ""},
        {"email with password", false, false, "", "a@b.co", true, false, false, all,
         &CommonAccountSettingController::requestUnbindEmail, "", "unbindEmail"},
        {"apple with phone", false, false, "138", "", false, true, false, all,
         &CommonAccountSettingController::requestUnbindApple, "", "unbindApple"},
        {"apple, phone not allowed",
         false,
         false,
         "138",
         "",
         false,
         true,
         false,
         {CM::CREDENTIAL_APPLE},
         &CommonAccountSettingController::requestUnbindApple,
         "disableUnbindWarning",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, the dialogs of earlier rows would still be in the list and the size check
        // below would fail from the second row on.
        dialogs.clear();
        setUser(row.mfa, row.totp, row.phone, row.email, row.password, row.apple, row.google);
        allow(config, row.allowed);
        (controller.get()->*row.request)();
        // An assertion rather than an expectation, because first() on an empty list would be
        // invalid.
        ASSERT_EQ(dialogs.size(), 1);
        const QVariantMap& p = dialogs.first();
        if (!row.expectInfo.isEmpty()) {
            EXPECT_EQ(p.value("dialog"), "warning");
            // Both kinds of refusal carry the same title, so the info text is what tells the MFA
            // rule from the login rule.
            EXPECT_EQ(p.value("title"), "disableMfaError");
            EXPECT_EQ(p.value("info"), row.expectInfo);
            EXPECT_FALSE(p.contains("action"));
        } else {
            EXPECT_EQ(p.value("dialog"), "confirmUnbind");
            EXPECT_EQ(p.value("action"), row.expectAction);
            // The confirmation has to be answered by one of its buttons, not by a click beside it.
            EXPECT_FALSE(p.value("barrierDismissible").toBool());
        }
    }
    // Nothing reached the manager before a confirmation.
    for (const char* m :
         {"AuthUnbindPhone", "AuthUnbindEmail", "AuthUnbindTotp", "AuthUnbindAppleId", "AuthUnbindGoogleId"})
        EXPECT_EQ(manager->callCount(m), 0) << m;
}

// All five login methods are bound here, and the authenticator as well. The expected counts of 0,
// 2 and 5 show that a method counts when it is both bound and allowed, and that the authenticator
// adds nothing, or the last count would be 6.
TEST_F(AccountControllerTest, LoginMethodCountCountsOnlyAllowedMethods) {
    setUser(false, true, "138", "a@b.co", true, true, true);
    EXPECT_EQ(controller->loginMethodCount(), 0);  // configuration not loaded
    allow(config, {CM::CREDENTIAL_PHONE_CODE, CM::CREDENTIAL_GOOGLE});
    EXPECT_EQ(controller->loginMethodCount(), 2);
    allow(config, {CM::CREDENTIAL_USERNAME_PASSWORD, CM::CREDENTIAL_PHONE_CODE, CM::CREDENTIAL_EMAIL_CODE,
                   CM::CREDENTIAL_APPLE, CM::CREDENTIAL_GOOGLE});
    EXPECT_EQ(controller->loginMethodCount(), 5);
}

// Goes straight to the step after the confirmation dialog. A success and a manager error each
// yield one toast, in the order of the calls.
TEST_F(AccountControllerTest, ConfirmedUnbindCallsOnceAndToastsItsResult) {
    manager->setReply("UserGet", Reply::ok(user("erin")));
    manager->setReply("AuthUnbindPhone", Reply::ok());
    manager->setReply("AuthUnbindTotp", Reply::envelope("shared.internal", "", grpc::StatusCode::INTERNAL));
    QCoro::waitFor(controller->handleConfirmedAction("unbindPhone"));
    EXPECT_EQ(manager->callCount("AuthUnbindPhone"), 1);
    QCoro::waitFor(controller->handleConfirmedAction("unbindTotp"));
    EXPECT_EQ(manager->callCount("AuthUnbindTotp"), 1);
    // An empty and an unknown action add no toast, so the expected list below still has two
    // entries for four calls.
    QCoro::waitFor(controller->handleConfirmedAction(""));
    QCoro::waitFor(controller->handleConfirmedAction("unbindPasskey"));
    const QList<QStringList> expected = {{"unbindSuccess", "normal", "account.success.toast"},
                                         {"unbindFailed", "error", "account.error.toast"}};
    EXPECT_EQ(toasts, expected);
}

// The name is trimmed before it is judged. Three blanks become empty and are refused, the current
// name between blanks succeeds without a request, and only the last row reaches the manager.
TEST_F(AccountControllerTest, RenameRules) {
    model->userName = QStringLiteral("erin");
    manager->setReply("UserRename", Reply::ok());
    struct Row {
        QString name;
        bool allowRename;
        bool success;
        QString message;
        int requests;
    };
    const QList<Row> rows = {
        {"a", true, false, "enterCorrectUserName", 0},
        {QString(37, QLatin1Char('x')), true, false, "enterCorrectUserName", 0},
        {"   ", true, false, "enterCorrectUserName", 0},
        {"bad name", true, false, "enterCorrectUserName", 0},
        {"  erin  ", true, true, "", 0},
        {"frank", false, false, "renameFailed", 0},
        {" 小明_1 ", true, true, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // Clearing per row keeps the counts independent. It also means that the calls read after
        // the loop are those of the last row.
        manager->clearCalls();
        model->allowRename = row.allowRename;
        const auto r = QCoro::waitFor(controller->renameUsernameWithResult(row.name));
        EXPECT_EQ(r.isSuccess, row.success);
        // A missing message reads as an empty string here, which is what the successful rows
        // expect.
        EXPECT_EQ(r.message.value_or(QString()), row.message);
        EXPECT_EQ(manager->callCount("UserRename"), row.requests);
    }
    const auto sent = manager->calls("UserRename");
    ASSERT_EQ(sent.size(), 1u);
    // The model holds the trimmed name, without the blanks typed around it.
    EXPECT_EQ(model->userName.value(), "小明_1");
}

// Sets an answered refusal against no answer at all. The first keeps the manager's error code, the
// second becomes the network message, and neither changes the name in the model.
TEST_F(AccountControllerTest, RenameFailuresOfAnUnreachableManagerReadAsNetworkDelay) {
    model->userName = QStringLiteral("erin");
    // A manager error keeps its text and code.
    manager->setReply("UserRename", Reply::envelope("shared.resource.conflict", "", grpc::StatusCode::ALREADY_EXISTS));
    auto r = QCoro::waitFor(controller->renameUsernameWithResult("frank"));
    EXPECT_FALSE(r.isSuccess);
    EXPECT_NE(r.message.value_or(""), "networkSlowRetryLater");
    EXPECT_EQ(r.errorCode.value_or(""), "shared.resource.conflict");

    // The port closed: what the client really reports is read as a network problem.
    manager->stop();
    r = QCoro::waitFor(controller->renameUsernameWithResult("frank"));
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(r.message.value_or(""), "networkSlowRetryLater");
    EXPECT_FALSE(r.reason.has_value());
    EXPECT_EQ(model->userName.value(), "erin");
}

// Feeds error texts straight to the static classifier. Transport wording counts as a network
// problem, while a refusal in Chinese and an empty text do not.
TEST_F(AccountControllerTest, NetworkLikeRenameTexts) {
    const QList<std::pair<QString, bool>> rows = {
        {"Deadline Exceeded", true},
        {"failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1: Connection refused", true},
        {"Socket closed", true},
        {"Error connecting to manager", true},
        {"gRPC client is not ready", true},
        {"DNS resolution failed for nowhere.invalid", true},
        {"用户名已存在", false},
        {"", false},
    };
    for (const auto& [text, network] : rows)
        EXPECT_EQ(CommonAccountSettingController::isNetworkRenameError(text), network) << text.toStdString();
}

}  // namespace
