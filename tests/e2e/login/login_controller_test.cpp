/*
 * Drives the sign-in controller against a fake manager and checks each action by its traces: the
 * UI actions it raised, the calls the manager received and what was stored about the login. The
 * fixture supplies the controller, client, manager, configuration and countdown; a test sets their
 * state, waits for a controller coroutine and then reads the traces. UI actions pile up until
 * actions.clear(), so counts of toasts and navigations cover everything since the last clear. Some
 * flags are static members of the controller class and outlive a single controller, so the order
 * of steps within a test matters.
 */
#include "login_fixture.h"

#include "shared/net/error_code_messages.h"

#include "kit/clock.h"

#include <QScopeGuard>

#include <future>

using namespace logintest;
using doro::CommonLoginController;
using doro::LoginStep;
using Reply = FakeManager::Reply;

namespace {

using LoginControllerTest = LoginFixture;

TEST_F(LoginControllerTest, OnlyTheNewestHeldActionRunsAndARefusalDropsIt) {
    EXPECT_FALSE(controller->agreed());
    // Two actions before the agreement: each raises the dialog, the second replaces the first.
    EXPECT_FALSE(QCoro::waitFor(controller->requestOpenConfigManager()).errorText);
    QCoro::waitFor(controller->requestForgotPassword(doro::ForgotPasswordPrefillData{"a@b.c", false, false, {}, {}}));
    EXPECT_EQ(of(UiActionType::loginShowPrivacyDialog).size(), 2);
    EXPECT_TRUE(navigations().isEmpty());

    // Agreement sets the controller's flag and the process-wide one and runs the held action
    // before the task ends, so the new step can be read right after the wait.
    QCoro::waitFor(controller->onPrivacyDialogAgreed());
    EXPECT_TRUE(controller->agreed());
    EXPECT_TRUE(CommonLoginController::agreedInProcess);
    EXPECT_EQ(controller->loginStep(), LoginStep::forgotPassword);
    ASSERT_TRUE(controller->forgotPasswordPrefill.has_value());
    EXPECT_EQ(controller->forgotPasswordPrefill->account, "a@b.c");
    EXPECT_TRUE(navigations().isEmpty());  // the replaced action never ran
    EXPECT_FALSE(controller->hasDeferredAction());
    controller->onForgotPasswordClosed();
    EXPECT_EQ(controller->loginStep(), LoginStep::login);

    // A refused dialog drops the held action; a later agreement runs nothing.
    controller->toggleAgree(false);
    QCoro::waitFor(controller->requestOpenConfigManager());
    // Stands for the refusal of the dialog. Without it the agreement on the next line would run
    // the held request and navigate.
    controller->_clearDeferredAction();
    QCoro::waitFor(controller->onPrivacyDialogAgreed());
    EXPECT_TRUE(navigations().isEmpty());

    // Agreed: actions run at once.
    QCoro::waitFor(controller->requestOpenConfigManager());
    // The list covers the whole test, so a single entry also shows that neither of the two earlier
    // requests ran late.
    EXPECT_EQ(navigations(), QStringList{"/config_manager"});
}

TEST_F(LoginControllerTest, WithoutConnectOnOpenThePrivacyDialogOpensWithTheScreen) {
    // A second controller with its own configuration, in which connecting on open is turned off.
    auto screen = make(doro::CommonLoginConfig{false});
    screen->onReady();
    pumpUntil([&] { return !of(UiActionType::loginShowPrivacyDialog).isEmpty(); });
    EXPECT_EQ(of(UiActionType::loginShowPrivacyDialog).size(), 1);
    EXPECT_TRUE(of(UiActionType::commonLoading).isEmpty());  // nothing was joined
    QCoro::waitFor(screen->onPrivacyDialogAgreed());
    // The join that opening had skipped starts with the agreement, and its two loading actions are
    // the sign of it.
    EXPECT_EQ(of(UiActionType::commonLoading).size(), 2);
}

TEST_F(LoginControllerTest, ConnectionErrorsShowTheirToastAndDoNotRunTheAction) {
    controller->toggleAgree(true);
    // With a live connection the action would go ahead without joining again, and the address
    // would never be looked at.
    QCoro::waitFor(client->shutdown(QStringLiteral("test"), std::chrono::milliseconds(500)));

    struct Case {
        QString address;
        QString toast;
    } const table[] = {
        {"", "Please enter the DORO Manager address."},
        {"not an address::", "Invalid Address Format"},
    };
    for (const Case& c : table) {
        actions.clear();
        // The result is not checked: the call makes this address the one that requestLogin then
        // tries. It comes after the clear, so both calls together may show only one toast.
        QCoro::waitFor(doroManager->joinManager(c.address));
        const auto result = QCoro::waitFor(controller->requestLogin("a@b.c", "pw"));
        EXPECT_FALSE(result.errorText);
        EXPECT_EQ(toasts(), QStringList{c.toast}) << c.address.toStdString();
        EXPECT_FALSE(controller->isLoginLoading());
        // No flow was opened, so the sign-in stopped at the failed connection.
        EXPECT_EQ(manager->callCount("AuthFlowInit"), 0);
    }

    // An unreachable manager.
    auto dead = std::make_unique<FakeManager>();
    // Starting a manager and then destroying it yields a well-formed address at which nothing
    // listens any more.
    ASSERT_TRUE(dead->start());
    const QString deadAddress = QString::fromStdString(dead->address());
    dead.reset();
    actions.clear();
    QCoro::waitFor(doroManager->joinManager(deadAddress));
    QCoro::waitFor(controller->requestLogin("a@b.c", "pw"));
    EXPECT_EQ(toasts(), QStringList{"The manager is unreachable. Check your network connection or contact the "
                                    "administrator."});
}

// The page's connect on open is still under way when a sign-in connects again: the newer attempt
// takes over, and the overtaken one is no reason to tell the user the manager is unreachable.
TEST_F(LoginControllerTest, AConnectOvertakenByANewerOneShowsNoError) {
    controller->toggleAgree(true);
    QCoro::waitFor(client->shutdown(QStringLiteral("test"), std::chrono::milliseconds(500)));
    actions.clear();
    // Holds the first connect in its ping for 400 ms, long enough for the sign-in to start its
    // own.
    manager->setReply("Ping", FakeManager::Reply::ok().after(std::chrono::milliseconds(400)));
    bool opened = false;
    // The captures live in the lambda object and not in the coroutine, so the lambda has to stay a
    // named local until the coroutine has ended.
    auto opening = [&]() -> QCoro::Task<> {
        auto connect = controller->connectAndLoadConfig();
        co_await std::move(connect);
        opened = true;
    };
    // A QCoro task runs at once up to its first suspension, so the connect is already under way
    // when the sign-in starts on the next line.
    auto first = opening();
    QCoro::waitFor(controller->requestUsernameLogin("demo", fake::FakeManager::kDemoPassword));
    pumpUntil([&] { return opened; });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(client->grpcConnected());
    // The overtaken connect has to finish too, but only the sign-in opens a flow.
    EXPECT_EQ(manager->callCount("AuthFlowInit"), 1);
    EXPECT_FALSE(
        toasts().contains("The manager is unreachable. Check your network connection or contact the administrator."))
        << toasts().join(" | ").toStdString();
}

TEST_F(LoginControllerTest, ReconnectBeforeNextActionJoinsAgainEvenWhenConnected) {
    controller->toggleAgree(true);
    // Static flag, used up by the next action. It forces a new join although the client is
    // connected.
    CommonLoginController::reconnectBeforeNextAction = true;
    net::CheckVersionCompatibility::skipNextVersionCheck = true;
    ASSERT_TRUE(client->grpcConnected());
    // The connection is up already, so pings are compared with this count and not with zero.
    const int pings = manager->callCount("Ping");
    QCoro::waitFor(controller->requestUsernameLogin("demo", fake::FakeManager::kDemoPassword));
    EXPECT_GT(manager->callCount("Ping"), pings);
    EXPECT_FALSE(CommonLoginController::reconnectBeforeNextAction);
    EXPECT_FALSE(net::CheckVersionCompatibility::skipNextVersionCheck);
    EXPECT_EQ(navigations(), QStringList{"/home"});

    // The flag is cleared even when the join fails.
    CommonLoginController::reconnectBeforeNextAction = true;
    // An empty address makes the next join fail.
    QCoro::waitFor(doroManager->joinManager(QString()));
    QCoro::waitFor(controller->requestUsernameLogin("demo", "x"));
    EXPECT_FALSE(CommonLoginController::reconnectBeforeNextAction);
}

// Walks through sets of offered methods and checks what follows from each: the tabs, whether the
// first tab starts with a code, the text of the switch and whether self-registration is on. Then
// it covers a change of tab and a repeated, unchanged set.
TEST_F(LoginControllerTest, MethodSetsGiveTabsTypeAndSwitch) {
    using M = pb::Auth;
    // Unknown methods and an empty list both fall back to all three tabs. A switch text needs a
    // first tab with both kinds: e-mail code plus e-mail password gives "passwordLogin", while
    // phone code alone or a password alone gives an empty text. Self-registration needs a
    // non-empty list as well as the flag, so the empty list with the flag set still yields false.
    struct Case {
        const char* label;
        std::optional<GlobalConfig_LoginMethods> methods;
        QList<QString> tabs;
        bool codeLogin;
        QString switchText;
        bool selfRegistration;
    } const table[] = {
        {"no methods known", std::nullopt, {"email", "phone", "username"}, true, "passwordLogin", false},
        {"empty list", methodsOf({}, true), {"email", "phone", "username"}, true, "passwordLogin", false},
        {"phone code only", methodsOf({M::CREDENTIAL_PHONE_CODE}, true), {"phone"}, true, "", true},
        {"e-mail both, phone password",
         methodsOf({M::CREDENTIAL_EMAIL_CODE, M::CREDENTIAL_EMAIL_PASSWORD, M::CREDENTIAL_PHONE_PASSWORD}),
         {"email", "phone"},
         true,
         "passwordLogin",
         false},
        {"e-mail password only", methodsOf({M::CREDENTIAL_EMAIL_PASSWORD}), {"email"}, false, "", false},
        {"user name only", methodsOf({M::CREDENTIAL_USERNAME_PASSWORD}), {"username"}, false, "", false},
    };
    for (const Case& c : table) {
        config->loginMethods = c.methods;
        // Replacing the methods in the configuration is not enough for the screen; this call
        // derives the tabs, type and switch from them.
        controller->applyLoginMethods(true);
        EXPECT_EQ(Config::instance().newLoginTabsText(), c.tabs) << c.label;
        EXPECT_EQ(controller->tabIndex(), 0) << c.label;
        EXPECT_EQ(controller->isCodeLogin(), c.codeLogin) << c.label;
        EXPECT_EQ(controller->rightPanelText(), c.switchText) << c.label;
        EXPECT_EQ(controller->selfRegistration(), c.selfRegistration) << c.label;
        const auto map = Config::instance().newLoginMethodResp();
        // The map has all 10 entries whatever is offered, with self-registration last.
        ASSERT_EQ(map.size(), 10) << c.label;
        EXPECT_EQ(map.last().first, "selfRegistration");
        EXPECT_FALSE(Config::instance().isLoginMethodOffered("wechat")) << c.label;
    }

    // On the phone tab of the mixed set the switch is hidden.
    config->loginMethods =
        methodsOf({M::CREDENTIAL_EMAIL_CODE, M::CREDENTIAL_EMAIL_PASSWORD, M::CREDENTIAL_PHONE_PASSWORD});
    controller->applyLoginMethods(true);
    // Index 1 is the phone tab, which has only a password in this set, so there is nothing to
    // switch to. The tab is set directly, hence the explicit update after it.
    controller->tabIndex = 1;
    controller->updateRightPanelText();
    EXPECT_EQ(controller->rightPanelText(), "");

    // An unchanged tab list is not replaced.
    int tabChanges = 0;
    // Counts from here on. The same methods give an equal list, so the listeners must not be
    // called.
    auto sub = Config::instance().newLoginTabsText.listen([&](const QList<QString>&) { ++tabChanges; });
    controller->applyLoginMethods(true);
    EXPECT_EQ(tabChanges, 0);
}

TEST_F(LoginControllerTest, CachedMethodsApplyBeforeTheConnectionAndAnotherAddressClearsThem) {
    // Written under the address in capitals with a trailing blank, yet found by the controller:
    // case and outer blanks do not matter in the cache key.
    LoginMethodsCacheStorage::write(address().toUpper() + " ", methodsOf({pb::Auth::CREDENTIAL_PHONE_CODE}));
    controller->_applyCachedLoginMethods();
    EXPECT_EQ(Config::instance().newLoginTabsText(), QList<QString>{"phone"});

    // Joining another address forgets the applied methods first.
    auto other = std::make_unique<FakeManager>();
    ASSERT_TRUE(other->start());
    const auto joined = QCoro::waitFor(controller->establishConnection(QString::fromStdString(other->address())));
    EXPECT_EQ(joined, net::GrpcInitErrorType::success);
    // The phone-only set belonged to the previous address. After the join no methods are known, so
    // the tabs fall back to all three.
    EXPECT_FALSE(config->loginMethods().has_value());
    EXPECT_EQ(Config::instance().newLoginTabsText(), (QList<QString>{"email", "phone", "username"}));
    // The client is still connected to `other`, which is destroyed at the end of this scope, so
    // the connection is closed first.
    QCoro::waitFor(client->shutdown(QStringLiteral("test"), std::chrono::milliseconds(500)));
}

// Follows one flow from the code request to the stored session. The countdown, the flow token and
// the dial code carry over from step to step, so the steps cannot be reordered.
TEST_F(LoginControllerTest, CodeFlowWaitsAndVerifies) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    // Runs on every way out, a failed ASSERT included, and before `clock` is destroyed, since it
    // is declared after it. Otherwise later tests would use a pointer to a dead object.
    const auto realClock = qScopeGuard([] { kit::Clock::setInstance(nullptr); });
    controller->toggleAgree(true);
    config->loginMethods = methodsOf({pb::Auth::CREDENTIAL_PHONE_CODE, pb::Auth::CREDENTIAL_EMAIL_CODE});
    controller->applyLoginMethods(true);
    selectTab("phone");
    controller->dialCode = "86";
    controller->isoCode = "CN";

    // A wait of 120 s: the countdown starts from it and the long-wait notice is shown.
    auto challenge = std::make_shared<pb::Auth::FlowChallengeResult>();
    challenge->set_result(1);
    challenge->set_next(120);
    // Serves one call; the later requests get the demo manager's own answer.
    manager->queueReply("AuthFlowGetChallenge", Reply::ok(challenge));
    auto sent = QCoro::waitFor(controller->requestVerificationCode(" 13800000000 "));
    EXPECT_FALSE(sent.errorText);
    EXPECT_TRUE(countdown.isCounting());
    // The countdown starts one below the wait: 120 gives 119. The demo's own answer gives 59
    // further down, from a wait of 60.
    EXPECT_EQ(countdown.remainingSeconds(), 119);
    // The notice gives the wait in minutes, 120 s as 2.
    EXPECT_EQ(toasts(), QStringList{"Verification code sent. You can request a new one in 2 minutes."});
    EXPECT_FALSE(controller->flowToken.isEmpty());
    // Requests are kept by their base type. The cast to a reference throws if the manager received
    // another message.
    const auto& init = dynamic_cast<const pb::Auth::FlowInitReq&>(*manager->calls("AuthFlowInit").back().requests[0]);
    EXPECT_EQ(init.method(), pb::Auth::CREDENTIAL_PHONE_CODE);
    EXPECT_EQ(init.phone().country_code(), "86");
    // The blanks around the typed number are gone before it is sent.
    EXPECT_EQ(init.phone().number(), "13800000000");
    EXPECT_FALSE(init.has_email());

    // No request while counting.
    const int inits = manager->callCount("AuthFlowInit");
    // The request is dropped silently: no error text and no call to the manager.
    EXPECT_FALSE(QCoro::waitFor(controller->requestVerificationCode("13800000000")).errorText);
    EXPECT_EQ(manager->callCount("AuthFlowInit"), inits);

    // A refusal comes back as the action's error text (demo: a number ending in 3 hits the daily limit).
    countdown.stopCountdown();
    const auto limited = QCoro::waitFor(controller->requestVerificationCode("13800000003"));
    EXPECT_EQ(limited.errorText, kit::tr("smsDailyLimitExceeded"));
    // A refused request starts no countdown, so the user can try again at once.
    EXPECT_FALSE(countdown.isCounting());
    EXPECT_FALSE(controller->isSendingCode());

    // A fresh code request, then its verification signs in.
    QCoro::waitFor(controller->requestVerificationCode("13800000000"));
    EXPECT_EQ(countdown.remainingSeconds(), 59);
    // Uses the flow token left by the code request just before; without that token the sign-in
    // would end before any call.
    const auto signedIn = QCoro::waitFor(controller->requestLogin("13800000000", fake::DemoAccount::kCode));
    EXPECT_FALSE(signedIn.errorText);
    EXPECT_EQ(navigations(), QStringList{"/home"});
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), fake::FakeManager::kDemoAccessToken);
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginMethod(), "phone");
    // The stored account joins the plus sign, dial code, a blank and the number, while the country
    // code is stored without the plus sign.
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginAccount(), "+86 13800000000");
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginPhoneCountryCode(), "86");
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginPhoneIsoCode(), "CN");
    // A sign-in by code stores no account type; one by password stores "password".
    EXPECT_FALSE(doro::UserLoginStorage::getLastLoginAccountType().has_value());
    EXPECT_TRUE(controller->flowToken.isEmpty());
    // A completed sign-in uses up the agreement for the whole process, not just for this
    // controller.
    EXPECT_FALSE(CommonLoginController::agreedInProcess);
    EXPECT_FALSE(make()->agreed());  // the next sign-in screen starts without agreement

    // The flow calls carry no authorization.
    for (const auto& call : manager->calls()) {
        // rfind from position 0 compares the start of the name only, so this picks the calls that
        // begin with "AuthFlow".
        if (call.method.rfind("AuthFlow", 0) == 0) {
            EXPECT_EQ(call.metadata.count("authorization"), 0u) << call.method;
        }
    }
    // The code and the tokens reach no log line.
    for (const QString& line : allLog) {
        // Checks every line logged during the test, including those from the refused and repeated
        // requests.
        EXPECT_FALSE(line.contains(fake::DemoAccount::kCode)) << line.toStdString();
        EXPECT_FALSE(line.contains(fake::FakeManager::kDemoAccessToken)) << line.toStdString();
    }
}

TEST_F(LoginControllerTest, CodeVerificationWithoutAFlowFailsWithoutACall) {
    controller->toggleAgree(true);
    selectTab("email");
    // Code sign-in is chosen, but no code was requested, so there is no flow token to verify
    // against.
    controller->isCodeLogin = true;
    const auto result = QCoro::waitFor(controller->requestLogin("a@b.c", "123456"));
    EXPECT_EQ(result.errorText, "The session has expired. Please try again.");
    // The code input is closed as well, since the code typed there has no flow to belong to.
    EXPECT_EQ(of(UiActionType::loginExitCodeInput).size(), 1);
    EXPECT_EQ(manager->callCount("AuthFlowVerify"), 0);
    EXPECT_FALSE(controller->isLoginLoading());
}

TEST_F(LoginControllerTest, WrongPasswordTextsPerChannel) {
    controller->toggleAgree(true);
    struct Case {
        const char* tab;
        const char* account;
        const char* text;
    } const table[] = {
        {"phone", "13800000000", "Login failed. The phone number or password is incorrect."},
        {"email", "a@b.c", "Login failed. The email address or password is incorrect."},
        {"username", "demo", "Login failed. The username or password is incorrect."},
    };
    // No methods are set in the configuration, so all three tabs are there to select.
    controller->applyLoginMethods(true);
    for (const Case& c : table) {
        selectTab(c.tab);
        // Set for every case after the tab, because code sign-in is the default with this set of
        // methods.
        controller->isCodeLogin = false;
        const auto result = QCoro::waitFor(controller->requestLogin(c.account, "wrong"));
        EXPECT_EQ(result.errorText, c.text) << c.tab;
        EXPECT_FALSE(controller->isLoginLoading());
    }
    // The separate entry point for user names must give the same text as the user name tab.
    const auto byName = QCoro::waitFor(controller->requestUsernameLogin("demo", "wrong"));
    EXPECT_EQ(byName.errorText, "Login failed. The username or password is incorrect.");
    EXPECT_TRUE(navigations().isEmpty());

    // A time-out adds its toast to the text.
    // Queued for every retry of the call.
    for (int i = 0; i < 5; ++i)
        manager->queueReply("AuthFlowInit", Reply::error(grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline exceeded"));
    actions.clear();
    const auto late = QCoro::waitFor(controller->requestUsernameLogin("demo", "pw"));
    EXPECT_TRUE(late.errorText.has_value());
    // A time-out must not be reported as a wrong password.
    EXPECT_NE(late.errorText, "Login failed. The username or password is incorrect.");
    EXPECT_TRUE(toasts().contains("The connection timed out. Please check your network."));
}

TEST_F(LoginControllerTest, FlowFatalCodesResetTheFlow) {
    controller->toggleAgree(true);
    config->loginMethods = methodsOf({pb::Auth::CREDENTIAL_EMAIL_CODE});
    controller->applyLoginMethods(true);
    // Both codes end the flow for good: nothing the user types can continue it, so the token is
    // dropped and the screen goes back to its first step.
    struct Case {
        const char* code;
        QString toast;
    } const table[] = {
        {"shared.auth.verification.attempts_exhausted",
         net::ErrorCodeMessages::localize("shared.auth.verification.attempts_exhausted", "en")},
        {"shared.auth.flow_token_expired", "The session has expired. Please try again."},
    };
    for (const Case& c : table) {
        // The code sent in the previous round left the countdown running, and a request made while
        // it counts is ignored.
        countdown.stopCountdown();
        actions.clear();
        QCoro::waitFor(controller->requestVerificationCode("a@b.c"));
        ASSERT_FALSE(controller->flowToken.isEmpty());
        // Moves the step away from login so that the return to it can be seen.
        controller->loginStep = LoginStep::mfaVerify;
        // Both cases carry the same gRPC status, so the treatment has to come from the code in the
        // envelope.
        manager->queueReply("AuthFlowVerify", Reply::envelope(c.code, "", grpc::StatusCode::INVALID_ARGUMENT));
        const auto result = QCoro::waitFor(controller->requestLogin("a@b.c", "000000"));
        // The message goes into a toast and not into the result, so it is not shown twice.
        EXPECT_FALSE(result.errorText) << c.code;
        EXPECT_TRUE(controller->flowToken.isEmpty()) << c.code;
        EXPECT_EQ(controller->loginStep(), LoginStep::login) << c.code;
        EXPECT_EQ(of(UiActionType::loginExitCodeInput).size(), 1) << c.code;
        const auto shown = of(UiActionType::commonShowToast);
        ASSERT_EQ(shown.size(), 1) << c.code;
        EXPECT_EQ(shown[0].data1.toString(), c.toast);
        EXPECT_EQ(shown[0].data2, QVariant(true));
        EXPECT_EQ(shown[0].data3.toString(), "login.error.toast");
    }
}

TEST_F(LoginControllerTest, MfaResultsGoToTheirStepsAndCancelReturns) {
    controller->toggleAgree(true);
    // The password is still accepted, but the flow then asks for a second factor instead of
    // signing in.
    demo->setMfaEnabled(true);
    const auto result = QCoro::waitFor(controller->requestUsernameLogin("demo", fake::FakeManager::kDemoPassword));
    EXPECT_FALSE(result.errorText);
    EXPECT_EQ(controller->loginStep(), LoginStep::mfaVerify);
    ASSERT_TRUE(controller->mfaFlowResult.has_value());
    // The second step continues the same flow, so the controller has to keep that token.
    EXPECT_EQ(controller->flowToken, controller->mfaFlowResult->flowToken);
    EXPECT_TRUE(navigations().isEmpty());
    // The last login is written only when a sign-in completes, and this one is still waiting.
    EXPECT_FALSE(doro::UserLoginStorage::getLastLoginMethod().has_value());

    // Built by hand with only the state set, which is enough to choose the step.
    AuthFlowResult setup;
    setup.state = LoginFlowState::mfaSetup;
    QCoro::waitFor(controller->onMfaResult(setup));
    EXPECT_EQ(controller->loginStep(), LoginStep::mfaSetup);

    controller->onMfaCancel();
    EXPECT_EQ(controller->loginStep(), LoginStep::login);
    EXPECT_TRUE(controller->flowToken.isEmpty());
    EXPECT_FALSE(controller->mfaFlowResult.has_value());
    // A plain cancel is silent. This has to be checked before the next call, which does raise a
    // toast.
    EXPECT_TRUE(toasts().isEmpty());

    controller->onMfaCancel(QString("shared.auth.flow_token_invalid"));
    EXPECT_EQ(toasts(), QStringList{"The session has expired. Please try again."});
}

// Needs a precise order: the sign-in stores its session and asks for the user, the session is
// cleared while that call hangs, and only then does the call return. The controller must notice
// the change and stay where it is.
TEST_F(LoginControllerTest, HomeIsSkippedWhenTheSessionIsClearedDuringTheUserFetch) {
    controller->toggleAgree(true);
    config->loginMethods = methodsOf({pb::Auth::CREDENTIAL_USERNAME_PASSWORD, pb::Auth::CREDENTIAL_PASSKEY});
    controller->applyLoginMethods(true);
    app.accessToken = fake::FakeManager::kDemoAccessToken;

    // The user fetch waits until the test has cleared the session.
    auto release = std::make_shared<std::promise<void>>();
    // A shared future can be copied into the handler and waited on more than once; after set_value
    // each wait returns at once.
    std::shared_future<void> released = release->get_future().share();
    // The handler blocks the manager's side of the call while the test goes on turning its event
    // loop.
    manager->setHandler("UserGet", [released](const FakeManager::Call&) {
        released.wait();
        return Reply::error(grpc::StatusCode::UNAVAILABLE, "gone");
    });
    auto task = controller->requestUsernameLogin("demo", fake::FakeManager::kDemoPassword);
    bool done = false;
    // The lambda captures nothing and takes its state as parameters. Parameters are kept in the
    // coroutine's frame, whereas captures would be lost with this temporary lambda at the first
    // suspension.
    kit::spawn([](QCoro::Task<doro::NewLoginActionResult> t, bool* flag) -> QCoro::Task<> {
        co_await t;
        *flag = true;
    }(std::move(task), &done));
    pumpUntil([&] { return manager->callCount("UserGet") > 0; });
    ASSERT_EQ(manager->callCount("UserGet"), 1);
    // Has to come before the release, or the fetch could end with the session still in place.
    doro::UserLoginStorage::setAccessToken(QString());
    release->set_value();
    pumpUntil([&] { return done; });
    ASSERT_TRUE(done);
    EXPECT_TRUE(navigations().isEmpty());
    // The log line pins down the reason: the session was cleared, and the manager did not change.
    EXPECT_TRUE(allLog.join('\n').contains(
        "Login navigate home skipped: session changed during getUserInfo managerChanged=false sessionCleared=true"));
}

TEST_F(LoginControllerTest, PhoneSnapshotRestoresAgainstTheCountryList) {
    // The region name must be a known one, because the lookup result is dereferenced without a
    // check.
    auto entity = [](const char* dial, const char* iso) {
        return CountryCodeEntity{dial, *IsoCode::fromName(iso), "", ""};
    };
    doro::UserLoginStorage::setLastLoginMethod("phone");
    doro::UserLoginStorage::setLastLoginAccount("+44 7700900000");
    doro::UserLoginStorage::setLastLoginPhoneCountryCode("44");
    doro::UserLoginStorage::setLastLoginPhoneIsoCode("GB");

    // With an empty list the stored dial code and region are restored but no country is selected,
    // which fails if a selection is required. A list with +44 GB restores and selects. A list
    // without it restores nothing, even where no selection is required.
    struct Case {
        const char* label;
        QList<CountryCodeEntity> list;
        bool require;
        bool restored;
        bool selected;
    } const table[] = {
        {"empty list", {}, false, true, false},
        {"empty list, selection required", {}, true, false, false},
        {"matching list", {entity("+86", "CN"), entity("+44", "GB")}, true, true, true},
        {"other list", {entity("+86", "CN"), entity("+1", "US")}, false, false, false},
    };
    for (const Case& c : table) {
        controller->countryCodes.update([&](QList<CountryCodeEntity>& l) { l = c.list; });
        // Forgets the source set by the previous case, so each case starts from the same point.
        controller->resetPhoneCountrySource();
        EXPECT_EQ(controller->restorePhoneLastLoginSnapshot(c.require), c.restored) << c.label;
        EXPECT_EQ(controller->selectedCountry().has_value(), c.selected) << c.label;
        if (c.restored) {
            // The dial code is held without the plus sign, although the list entries carry one.
            EXPECT_EQ(controller->dialCode(), "44") << c.label;
            EXPECT_EQ(controller->isoCode, "GB") << c.label;
            EXPECT_EQ(controller->phoneCountrySource, doro::PhoneCountrySource::lastLoginSnapshot) << c.label;
        }
    }

    // An unknown region never restores; a picker choice survives a refresh.
    doro::UserLoginStorage::setLastLoginPhoneIsoCode("XX");
    // From here on the list holds one country, which makes the fallback choice certain.
    controller->countryCodes.update([&](QList<CountryCodeEntity>& l) { l = {entity("+86", "CN")}; });
    EXPECT_FALSE(controller->hasValidPhoneLastLoginSnapshot());
    controller->resetPhoneCountrySource();
    // False means that neither a user choice nor a snapshot was kept: the source becomes the
    // locale default, and with this list that selects CN.
    EXPECT_FALSE(controller->refreshPhoneCountryState());
    EXPECT_EQ(controller->phoneCountrySource, doro::PhoneCountrySource::localeDefault);
    ASSERT_TRUE(controller->selectedCountry().has_value());
    EXPECT_EQ(controller->selectedCountry()->isoCode.name(), "CN");
    controller->applyUserSelectedPhoneCountry(entity("+1", "US"));
    // The chosen +1 US is not in the list, yet the refresh keeps it and returns true.
    EXPECT_TRUE(controller->refreshPhoneCountryState());
    EXPECT_EQ(controller->dialCode(), "1");
}

TEST_F(LoginControllerTest, PasswordSignInWritesTheSnapshot) {
    controller->toggleAgree(true);
    controller->applyLoginMethods(true);
    selectTab("email");
    controller->isCodeLogin = false;
    // A leftover from an earlier phone sign-in; the e-mail sign-in below has to clear it.
    doro::UserLoginStorage::setLastLoginPhoneIsoCode("CN");
    QCoro::waitFor(controller->requestLogin(" demo@example.com ", fake::FakeManager::kDemoPassword));
    EXPECT_EQ(navigations(), QStringList{"/home"});
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginMethod(), "email");
    // Stored without the blanks that were typed around it.
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginAccount(), "demo@example.com");
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginAccountType(), "password");
    EXPECT_FALSE(doro::UserLoginStorage::getLastLoginPhoneIsoCode().has_value());
    EXPECT_EQ(doro::UserLoginStorage::getRefreshToken(), fake::DemoAccount::kRefreshToken);
}

// Both external sign-ins wait for an answer that the test supplies by request id. The Google half
// ends its wait from outside, and the Apple half answers it.
TEST_F(LoginControllerTest, ManagerSwitchEndsGoogleAndAppleWaitsWithoutSignIn) {
    controller->toggleAgree(true);
    bool googleDone = false;
    // Runs in the background because the task does not end until its request is answered or given
    // up. The state is passed as parameters so that it outlives the temporary lambda.
    kit::spawn([](QCoro::Task<doro::NewLoginActionResult> t, bool* flag) -> QCoro::Task<> {
        co_await t;
        *flag = true;
    }(controller->googleLogin(), &googleDone));
    pumpUntil([&] { return !of(UiActionType::loginRequestGoogleSignIn).isEmpty(); });
    // A second press while the first waits raises no second request.
    QCoro::waitFor(controller->googleLogin());
    ASSERT_EQ(of(UiActionType::loginRequestGoogleSignIn).size(), 1);
    const int googleId = of(UiActionType::loginRequestGoogleSignIn)[0].data1.toInt();
    EXPECT_TRUE(controller->googleRequestIds().contains(googleId));

    // Leaving the manager settings ends the wait without a token, so the task finishes and no flow
    // is opened.
    controller->handleConfigManagerExited();
    pumpUntil([&] { return googleDone; });
    EXPECT_TRUE(googleDone);
    EXPECT_EQ(of(UiActionType::loginManagerChange).size(), 1);
    EXPECT_EQ(manager->callCount("AuthFlowInit"), 0);
    EXPECT_TRUE(controller->googleRequestIds().isEmpty());
    // The id was removed when the wait ended, so an answer that comes afterwards finds no request.
    controller->completeGoogleIdToken(googleId, QString("late-token"));  // ignored
    EXPECT_EQ(manager->callCount("AuthFlowInit"), 0);

    // Apple: a newer request ends the older wait; the answer to the active id signs in.
    bool appleDone = false;
    kit::spawn([](QCoro::Task<doro::NewLoginActionResult> t, bool* flag) -> QCoro::Task<> {
        co_await t;
        *flag = true;
    }(controller->appleLogin(), &appleDone));
    pumpUntil([&] { return !of(UiActionType::loginRequestAppleSignIn).isEmpty(); });
    const int appleId = of(UiActionType::loginRequestAppleSignIn)[0].data1.toInt();
    EXPECT_EQ(controller->activeAppleRequestId(), appleId);
    // An id other than the active one is ignored. The manager therefore receives "apple-identity"
    // and not the token sent first.
    controller->completeAppleIdentityToken(appleId + 7, QString("wrong-id"));
    controller->completeAppleIdentityToken(appleId, QString("apple-identity"));
    pumpUntil([&] { return appleDone; });
    EXPECT_EQ(navigations(), QStringList{"/home"});
    const auto& verify =
        dynamic_cast<const pb::Auth::FlowVerifyReq&>(*manager->calls("AuthFlowVerify").back().requests[0]);
    EXPECT_EQ(verify.apple_id_token(), "apple-identity");
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginMethod(), "apple");
    const auto loading = of(UiActionType::loginShowCancelableLoading);
    // One pair for the whole test: on when the wait begins and off when it ends.
    ASSERT_EQ(loading.size(), 2);
    EXPECT_EQ(loading[0].data1, QVariant(true));
    EXPECT_EQ(loading[1].data1, QVariant(false));
    // Released at the end, or the next external sign-in would be taken for a second press.
    EXPECT_FALSE(controller->externalSignInInProgress);
}

}  // namespace
