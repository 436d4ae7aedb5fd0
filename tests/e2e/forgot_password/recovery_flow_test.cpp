/*
 * Drives the recovery controller without widgets, from the identifier through the code to the new
 * password, and checks step, errors, countdowns and requests after each move. Answers come from
 * the demo manager unless a test queues a reply for one call, which has to happen before the
 * action that makes that call. Submitting an identifier both opens the flow and, with a single
 * channel, sends the code, so one await can cover two requests. Tests that start several
 * controllers close the old one first.
 */
#include "recovery_fixture.h"

#include "shared/modules/forgot_password/password_flow_session.h"
#include "shared/services/error_manager/error_manager.h"

#include "kit/translations.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace recoverytest;
using doro::PasswordFlowInitStatus;

namespace {

// An empty token leaves the field unset instead of setting it to an empty text. Method 3 gets a
// masked phone number, other methods a masked e-mail address.
std::shared_ptr<pb::Auth::PasswordFlowInitResult> initAnswer(qint64 state, const std::string& token,
                                                             std::initializer_list<qint64> methods) {
    auto r = std::make_shared<pb::Auth::PasswordFlowInitResult>();
    r->set_state(state);
    if (!token.empty()) r->set_flow_token(token);
    for (qint64 m : methods) {
        auto* x = r->add_methods();
        x->set_method(m);
        x->set_masked_target(m == 3 ? "138****0001" : "d***@example.com");
    }
    return r;
}

}  // namespace

// A session comes back only when state, token and channels are all usable. Methods 1 and 4 give no
// code channel, so the second row ends as noRecovery despite state 1 and a token.
TEST_F(RecoveryFixture, StartingAFlowTellsSuccessNoRecoveryAndApiError) {
    struct Row {
        const char* name;
        std::optional<FakeManager::Reply> reply;
        PasswordFlowInitStatus status;
    };
    const std::vector<Row> rows = {
        {"the demo account", std::nullopt, PasswordFlowInitStatus::success},
        {"only a TOTP method", FakeManager::Reply::ok(initAnswer(1, "t", {1, 4})), PasswordFlowInitStatus::noRecovery},
        {"state 1 without a token", FakeManager::Reply::ok(initAnswer(1, "", {2})), PasswordFlowInitStatus::noRecovery},
        {"another state", FakeManager::Reply::ok(initAnswer(2, "t", {2})), PasswordFlowInitStatus::noRecovery},
        {"a manager error", FakeManager::Reply::envelope("shared.system.internal"), PasswordFlowInitStatus::apiError},
    };
    for (const Row& r : rows) {
        // A row without a reply queues nothing, so the manager answers from its own demo account,
        // which offers two code channels for this e-mail address.
        if (r.reply) manager->queueReply("AuthPasswordFlowInit", *r.reply);
        doro::PasswordFlowIdentifier id;
        id.email = QStringLiteral("demo@example.com");
        const auto result = QCoro::waitFor(doro::requestPasswordFlowSession(*login, id));
        EXPECT_EQ(result.status, r.status) << r.name;
        EXPECT_EQ(result.session.has_value(), r.status == PasswordFlowInitStatus::success) << r.name;
        if (result.session) {
            EXPECT_FALSE(result.session->flowToken.isEmpty());
            EXPECT_EQ(result.session->codeChannels().size(), 2);
        }
    }
}

TEST_F(RecoveryFixture, EmailAndPhoneTabsSendOnTheirOwnChannel) {
    auto& c = start(inputs());
    // One channel fits an e-mail identifier, so the code goes out within this await and no choice
    // is asked for.
    await(c.submitIdentifier(QStringLiteral("demo@example.com")));
    EXPECT_EQ(c.step(), ForgotPasswordStep::code);
    EXPECT_FALSE(c.needsChannelChoice);
    EXPECT_EQ(c.currentChannel()->method, doro::kPasswordFlowEmail);
    EXPECT_TRUE(c.codeSent());
    EXPECT_TRUE(c.countdown().isCounting());
    EXPECT_FALSE(c.submitting());

    // Going back also stops the e-mail countdown; otherwise the wait of the dropped flow would
    // still run when the next one begins.
    c.goBack();
    EXPECT_EQ(c.step(), ForgotPasswordStep::main);
    EXPECT_FALSE(c.countdownFor(doro::kPasswordFlowEmail).isCounting());
    c.changeIdentifierTab(1);
    await(c.submitIdentifier(QStringLiteral("13800000001")));
    EXPECT_EQ(c.step(), ForgotPasswordStep::code);
    EXPECT_TRUE(c.currentChannelIsPhone());
    // Method 2 is the e-mail send and 3 the SMS send, in the order of the two submits.
    EXPECT_EQ(sentMethods(), (QList<qint64>{2, 3}));
    // The log holds both flow starts; the last one belongs to the phone number.
    const auto init = manager->calls("AuthPasswordFlowInit").back();
    const auto& req = dynamic_cast<const pb::Auth::PasswordFlowInitReq&>(*init.requests.at(0));
    EXPECT_EQ(req.phone().number(), "13800000001");
    EXPECT_EQ(req.phone().country_code(), c.phoneCode().toStdString());
    // The optional field has to stay unset, which differs from being sent as false.
    EXPECT_FALSE(req.phone().has_send_only_when_exists());
}

// A user name does not say which channel is meant, so the code step opens with nothing sent and
// the user has to pick.
TEST_F(RecoveryFixture, AUserNameWithTwoChannelsWaitsForTheChoiceAndASendVoidsTheOther) {
    auto& c = start(inputs());
    c.changeIdentifierTab(2);
    await(c.submitIdentifier(QStringLiteral("demo")));
    EXPECT_EQ(c.step(), ForgotPasswordStep::code);
    EXPECT_TRUE(c.needsChannelChoice);
    EXPECT_EQ(manager->callCount("AuthPasswordFlowSendCode"), 0);

    // Refused inside the controller: six digits are complete, but no code was sent, so the error
    // lands on the field and no verify request leaves.
    await(c.submitCode(QStringLiteral("123456")));
    EXPECT_EQ(c.errors().getError("code")(), kit::tr("sendCodeBeforeVerify"));
    EXPECT_EQ(manager->callCount("AuthPasswordFlowVerify"), 0);

    await(c.sendCodeForCurrentChannel());  // e-mail, the first channel
    ASSERT_TRUE(c.codeSent());
    c.changeCodeChannel(1);
    // The flag speaks for the current channel: the e-mail code is out, yet after the switch to SMS
    // it reads false.
    EXPECT_FALSE(c.codeSent());
    await(c.sendCodeForCurrentChannel());  // SMS
    // The SMS send takes the e-mail channel out of the set and puts its countdown back to a full,
    // idle 60, so that channel can send again at once.
    EXPECT_EQ(c.sentChannels, (QSet<qint64>{doro::kPasswordFlowSms}));
    EXPECT_FALSE(c.countdownFor(doro::kPasswordFlowEmail).isCounting());
    EXPECT_EQ(c.countdownFor(doro::kPasswordFlowEmail).remainingSeconds(), 60);
    EXPECT_TRUE(c.countdownFor(doro::kPasswordFlowSms).isCounting());

    // A counting channel sends nothing; a channel index out of range or unchanged changes nothing.
    await(c.sendCodeForCurrentChannel());
    EXPECT_EQ(sentMethods(), (QList<qint64>{2, 3}));
    // The planted text works as a marker. Index 1 is already current and index 5 does not exist,
    // so both calls leave it; the real change to 0 clears it.
    c.errors().setError("code", {{"zh", "x"}, {"en", "x"}});
    c.changeCodeChannel(1);
    c.changeCodeChannel(5);
    EXPECT_EQ(c.channelIndex(), 1);
    EXPECT_EQ(c.errors().getError("code")(), "x");
    c.changeCodeChannel(0);
    EXPECT_TRUE(c.errors().getError("code")().isEmpty());
}

// A wait of 0 or none falls back to 60 seconds and shows 59. A wait of 120 is taken as given,
// shows 119 and is announced by an info toast. The huge last value is not used as a length in
// seconds: the countdown shows 1 and no toast appears.
TEST_F(RecoveryFixture, TheServerWaitSetsTheCountdown) {
    // `seconds`: what the countdown shows right after its start, one below the wait.
    struct Row {
        std::optional<qint64> next;
        int seconds;
        bool infoToast;
    };
    const std::vector<Row> rows = {
        {0, 59, false}, {std::nullopt, 59, false}, {120, 119, true}, {1'500'000'000, 1, false}};
    for (const Row& r : rows) {
        auto code = std::make_shared<pb::Auth::Code>();
        code->set_result(1);
        if (r.next) code->set_next(*r.next);
        // Queued before the submit, because submitting the e-mail address sends the code in the
        // same go.
        manager->queueReply("AuthPasswordFlowSendCode", FakeManager::Reply::ok(code));
        auto& c = start(inputs());
        await(c.submitIdentifier(QStringLiteral("demo@example.com")));
        ASSERT_EQ(c.step(), ForgotPasswordStep::code);
        EXPECT_EQ(c.countdown().remainingSeconds(), r.seconds) << r.seconds;
        EXPECT_EQ(infoToasts().size(), r.infoToast ? 1 : 0) << r.seconds;
        recovery->onClose();
    }
}

// The code step opens only after a successful send. The first three rows fail for want of a
// recovery channel, with a text chosen by tab; the last two carry the error text of the send
// itself. Either way one toast appears and the step does not change.
TEST_F(RecoveryFixture, RefusedIdentifiersAndSendsStayOnTheIdentifierStep) {
    struct Row {
        int tab;
        const char* identifier;
        const char* toastKey;  // none: the send's own text
    };
    const std::vector<Row> rows = {
        {0, "nobody@example.com", "emailNoRecovery"},
        {1, "13900000009", "phoneNoRecovery"},
        {2, "nobody", "noRecoveryChannel"},
        {0, "limit@example.com", nullptr},
        {0, "often@example.com", nullptr},
    };
    for (const Row& r : rows) {
        auto& c = start(inputs());
        c.changeIdentifierTab(r.tab);
        await(c.submitIdentifier(QString::fromLatin1(r.identifier)));
        EXPECT_EQ(c.step(), ForgotPasswordStep::main) << r.identifier;
        EXPECT_FALSE(c.submitting());
        // One per row, not a running total, since start() empties the recorded actions.
        ASSERT_EQ(errorToasts().size(), 1) << r.identifier;
        if (r.toastKey) {
            EXPECT_EQ(errorToasts().first(), kit::tr(QString::fromLatin1(r.toastKey))) << r.identifier;
        }
        // A refused send must leave no trace: a channel marked as sent or a running countdown
        // would hold up the next try.
        EXPECT_TRUE(c.sentChannels.isEmpty());
        EXPECT_FALSE(c.countdown().isCounting());
        recovery->onClose();
    }
}

TEST_F(RecoveryFixture, AFlowEndingErrorResetsOrClosesByTheSetting) {
    // From the sign-in screen: back to the identifier step with the flow reset.
    auto& c = start(inputs());
    await(c.submitIdentifier(QStringLiteral("demo@example.com")));
    ASSERT_EQ(c.step(), ForgotPasswordStep::code);
    // Stands in for the manager's verdict on the next verify, so the otherwise right code 123456
    // meets an expired flow.
    manager->queueReply("AuthPasswordFlowVerify", FakeManager::Reply::envelope("shared.auth.flow_token_expired"));
    await(c.submitCode(QStringLiteral("123456")));
    EXPECT_EQ(c.step(), ForgotPasswordStep::main);
    // Token and methods go together; keeping either would tie the next identifier to the ended
    // flow.
    EXPECT_TRUE(c.flowToken.isEmpty());
    EXPECT_TRUE(c.methods.isEmpty());
    EXPECT_EQ(errorToasts(), QStringList{kit::tr("flowExpired")});
    EXPECT_EQ(closed, 0);
    recovery->onClose();

    // With a ready session: the embedding surface closes, then the toast.
    doro::PasswordFlowIdentifier id;
    id.accountId = QStringLiteral("demo-account");
    auto session = QCoro::waitFor(doro::requestPasswordFlowSession(*login, id)).session;
    ASSERT_TRUE(session);
    // Has to be queued before start(), because this session has one channel and the controller
    // sends without being asked.
    manager->queueReply("AuthPasswordFlowSendCode",
                        FakeManager::Reply::envelope("shared.auth.verification.attempts_exhausted"));
    auto& embedded = start(inputs(session, std::nullopt, false));
    // Nobody awaits the send begun by onInit(), so the event loop has to run until the close
    // callback arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 10000));
    EXPECT_EQ(errorToasts().size(), 1);
    EXPECT_EQ(embedded.step(), ForgotPasswordStep::code);

    // A plain wrong code is shown and the step stays.
    recovery->onClose();
    auto& again = start(inputs());
    await(again.submitIdentifier(QStringLiteral("demo@example.com")));
    // Six digits pass the local check and the manager refuses them, which costs a verify call but
    // keeps the flow alive.
    await(again.submitCode(QStringLiteral("000000")));
    EXPECT_EQ(again.step(), ForgotPasswordStep::code);
    EXPECT_EQ(errorToasts().size(), 1);
    // Five digits stop at the local check and set a field error. The verify count therefore stays
    // at 2: the expired flow above and the wrong code 000000.
    await(again.submitCode(QStringLiteral("12345")));
    EXPECT_EQ(again.errors().getError("code")(), kit::tr("enterCode"));
    EXPECT_EQ(manager->callCount("AuthPasswordFlowVerify"), 2);
}

TEST_F(RecoveryFixture, ANewPasswordEndsWithTheSuccessCountdownAndSignsIn) {
    auto& c = start(inputs());
    await(c.submitIdentifier(QStringLiteral("demo@example.com")));
    await(c.submitCode(QStringLiteral("123456")));
    ASSERT_EQ(c.step(), ForgotPasswordStep::newPassword);
    // A verified code ends the resend wait, so no countdown runs on behind the password step.
    EXPECT_FALSE(c.countdown().isCounting());
    await(c.submitNewPassword(QStringLiteral("New.pass_1")));
    ASSERT_EQ(c.step(), ForgotPasswordStep::success);
    EXPECT_TRUE(c.flowToken.isEmpty());
    EXPECT_EQ(c.successCountdown(), 3);
    // The count goes 3, 2, 1, and done fires on the third second, not when 1 is first shown.
    clock.advance(1000);
    EXPECT_EQ(c.successCountdown(), 2);
    clock.advance(1000);
    EXPECT_EQ(c.successCountdown(), 1);
    EXPECT_EQ(done, 0);
    clock.advance(1000);
    EXPECT_EQ(done, 1);
    // Back after the end and five more seconds must not report done again: the callback fires once
    // per flow.
    c.handleBack();
    clock.advance(5000);
    EXPECT_EQ(done, 1);
    const auto& req = dynamic_cast<const pb::Auth::PasswordFlowCompleteReq&>(
        *manager->calls("AuthPasswordFlowComplete").back().requests.at(0));
    EXPECT_EQ(req.new_password(), "New.pass_1");

    // The next sign-in checks the new password.
    EXPECT_FALSE(QCoro::waitFor(controller->loginWithUsernamePwd("demo", FakeManager::kDemoPassword)).success);
    EXPECT_TRUE(QCoro::waitFor(controller->loginWithUsernamePwd("demo", "New.pass_1")).success);
}

TEST_F(RecoveryFixture, BackOnTheSuccessStepFiresDoneOnceAndNoSuccessStepFiresAtOnce) {
    auto& c = start(inputs());
    await(c.submitIdentifier(QStringLiteral("demo@example.com")));
    await(c.submitCode(QStringLiteral("123456")));
    await(c.submitNewPassword(QStringLiteral("New.pass_1")));
    // Back cuts the countdown short and reports done immediately. The 5 seconds after it outlast
    // the 3 of the countdown, which shows that the timer was stopped as well.
    c.handleBack();
    EXPECT_EQ(done, 1);
    clock.advance(5000);
    EXPECT_EQ(done, 1);
    recovery->onClose();

    // The counter lives in the fixture and still holds 1 from the first controller.
    done = 0;
    auto& d = start(inputs(std::nullopt, std::nullopt, false));
    await(d.submitIdentifier(QStringLiteral("demo@example.com")));
    await(d.submitCode(QStringLiteral("123456")));
    await(d.submitNewPassword(QStringLiteral("Other.pass_2")));
    // Without a success step, done fires inside the submit, with no clock movement, and the step
    // stays where it was.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(d.step(), ForgotPasswordStep::newPassword);
}

// Dial code 1 is shared by several countries, so the ISO code decides: CA stays CA, and an empty
// one falls back to US. The plus sign is dropped, which is why both rows give the phone code 1.
TEST_F(RecoveryFixture, APrefillPicksTheTabTheTextAndTheCountry) {
    struct Row {
        const char* dial;
        const char* iso;
        const char* expectIso;
    };
    for (const Row& r : std::vector<Row>{{"+1", "CA", "CA"}, {"1", "", "US"}}) {
        doro::ForgotPasswordPrefillData prefill;
        prefill.account = QStringLiteral("4165550100");
        prefill.isPhone = true;
        prefill.dialCode = QString::fromLatin1(r.dial);
        prefill.isoCode = QString::fromLatin1(r.iso);
        auto& c = start(inputs(std::nullopt, prefill));
        EXPECT_EQ(c.identifierTabIndex(), 1);
        EXPECT_EQ(c.account, prefill.account);
        EXPECT_TRUE(c.countryChosen);
        EXPECT_EQ(c.phoneCode(), "1");
        ASSERT_TRUE(c.selectedCountry().has_value()) << r.dial;
        EXPECT_EQ(c.selectedCountry()->isoCode.name(), QString::fromLatin1(r.expectIso)) << r.dial;
        recovery->onClose();
    }
    doro::ForgotPasswordPrefillData name;
    name.account = QStringLiteral("demo");
    name.isUsername = true;
    auto& c = start(inputs(std::nullopt, name));
    EXPECT_EQ(c.identifierTabIndex(), 2);
    EXPECT_FALSE(c.countryChosen);
    // Text belongs to its tab: a user name is not carried over into the e-mail field.
    c.changeIdentifierTab(0);
    EXPECT_TRUE(c.account.isEmpty());
}

// Looked up by account id, the demo account offers one channel, not the two it has by e-mail
// address, so there is nothing to choose and the send starts from onInit().
TEST_F(RecoveryFixture, AReadySessionWithOneChannelSendsAtOnce) {
    doro::PasswordFlowIdentifier id;
    id.accountId = QStringLiteral("demo-account");
    auto session = QCoro::waitFor(doro::requestPasswordFlowSession(*login, id)).session;
    ASSERT_TRUE(session);
    ASSERT_EQ(session->codeChannels().size(), 1);
    auto& c = start(inputs(session, std::nullopt, false));
    EXPECT_EQ(c.step(), ForgotPasswordStep::code);
    // Waits for both conditions, since the code can count as sent while the submit is still
    // winding up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.codeSent() && !c.submitting(); }, 10000));
    EXPECT_EQ(sentMethods(), QList<qint64>{2});
}
