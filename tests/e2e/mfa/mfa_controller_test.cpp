/*
 * Drives the MFA verify and set-up controllers through the real login service against a fake
 * manager. A test signs in to get a flow result, builds a controller from it with verifier or
 * setup, and awaits the controller's calls. Results, cancel codes and toasts land in the shared
 * outcome, while the manager's call counts show what really went out. Both keep growing through a
 * test unless cleared, so later counts include earlier steps.
 */
#include "mfa_fixture.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/modules/mfa_setup/common_mfa_setup_controller.h"
#include "shared/modules/mfa_verify/common_mfa_verify_controller.h"

#include "kit/clock.h"

#include <QList>
#include <QVariant>

using namespace mfatest;
using doro::UiActionType;

namespace {

struct Outcome {
    QList<AuthFlowResult> results;
    QList<std::optional<QString>> cancels;
    QStringList toasts;
    QStringList errorToasts;
};

// The error flag sends a toast to exactly one of the two lists. The handler holds out by
// reference, so out must live as long as the subscription can fire.
template <class C>
void listen(C& c, Outcome& out, QObject* context) {
    c.uiActionBus.on(
        UiActionType::commonShowToast,
        [&out](const QVariant& text, const QVariant& error, const QVariant&) {
            (error.toBool() ? out.errorToasts : out.toasts) << text.toString();
        },
        context);
}

class MfaControllerTest : public MfaFixture {
protected:
    // The callbacks capture the fixture, so the controller must not outlive the test body. Toasts
    // are recorded only from listen onwards, not during construction.
    std::unique_ptr<doro::CommonMfaVerifyController> verifier(const AuthFlowResult& r) {
        auto c = std::make_unique<doro::CommonMfaVerifyController>(
            *login, r.flowToken, r, [this](const AuthFlowResult& next) { outcome.results << next; },
            [this](const std::optional<QString>& code) { outcome.cancels << code; });
        listen(*c, outcome, &context);
        return c;
    }
    // Leaves onInit to the test, because that call starts the first TOTP fetch and some tests
    // prepare or check things around it.
    std::unique_ptr<doro::CommonMfaSetupController> setup(const AuthFlowResult& r) {
        auto c = std::make_unique<doro::CommonMfaSetupController>(
            *login, *model, r.flowToken, r, [this](const AuthFlowResult& next) { outcome.results << next; },
            [this](const std::optional<QString>& code) { outcome.cancels << code; });
        listen(*c, outcome, &context);
        return c;
    }
    // Gives the index that changeTab expects, since tabs follow the order of factors; -1 means the
    // method is not offered.
    int tabOf(const doro::CommonMfaVerifyController& c, MfaMethod m) {
        for (int i = 0; i < c.factors.size(); ++i)
            if (c.factors[i].method == m) return i;
        return -1;
    }

    QObject context;
    Outcome outcome;
};

TEST_F(MfaControllerTest, ATotpCodeIsChallengedThenVerifiedEvenWhenTheChallengeFails) {
    for (bool challengeFails : {false, true}) {
        // Both passes share one fixture, so the second must not see the first pass's result.
        outcome = {};
        const AuthFlowResult flow = signIn(QStringLiteral("mfa"));
        ASSERT_EQ(flow.state, LoginFlowState::mfaVerify);
        auto c = verifier(flow);
        ASSERT_EQ(c->factors.size(), 3);
        EXPECT_TRUE(c->currentIsTotp());  // offered e-mail, SMS, TOTP; TOTP comes first
        // Drops the sign-in calls, so that indexes 0 and 1 below belong to submit.
        manager->clearCalls();
        if (challengeFails)
            manager->queueReply("AuthFlowGetChallenge", FakeManager::Reply::error(grpc::StatusCode::INTERNAL, "down"));
        QCoro::waitFor(c->submit(totpNow(fake::MfaFlows::kDemoTotpSecretBase32)));
        const auto calls = manager->calls();
        // Guards the two index reads, and a lower bound leaves room for calls made after the
        // verification.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].method, "AuthFlowGetChallenge");
        EXPECT_EQ(calls[1].method, "AuthFlowMfaVerify");
        if (challengeFails) {
            // The failed challenge left the flow without a TOTP challenge: the manager refuses.
            EXPECT_TRUE(outcome.results.isEmpty());
            // Two calls failed, the challenge and the verification, yet the user sees a single
            // toast.
            EXPECT_EQ(outcome.errorToasts.size(), 1);
        } else {
            ASSERT_EQ(outcome.results.size(), 1);
            EXPECT_EQ(outcome.results[0].state, LoginFlowState::authenticated);
        }
        // The flag must drop on the failing path too, or the form would stay locked.
        EXPECT_FALSE(c->isSubmitting());
    }
}

TEST_F(MfaControllerTest, CodesAreCheckedBeforeAnyCallAndSentCodesSurviveTabSwitches) {
    kit::FakeClock clock;
    dorotest::ScopedRegistry clockScope;
    // Registered before the controller exists, so its countdowns run on a clock that this test
    // never advances. On real time, a slow run could end a countdown between two checks.
    clockScope.setInstance<kit::Clock>(&clock);
    const AuthFlowResult flow = signIn(QStringLiteral("mfa"));
    auto c = verifier(flow);
    manager->clearCalls();
    // Five digits fail the length check on the TOTP tab, so the error lands on the field.
    QCoro::waitFor(c->submit(QStringLiteral("12345")));
    EXPECT_EQ(c->errorManager.getError("code")(), kit::tr("enterCode"));
    const int sms = tabOf(*c, MfaMethod::sms), email = tabOf(*c, MfaMethod::email);
    c->changeTab(sms);
    EXPECT_TRUE(c->errorManager.getError("code")().isEmpty());  // another tab clears the field error
    // Six digits pass the length check, but SMS also needs a code that was sent first, hence the
    // different message.
    QCoro::waitFor(c->submit(QStringLiteral("123456")));
    EXPECT_EQ(c->errorManager.getError("code")(), kit::tr("sendCodeBeforeVerify"));
    c->changeTab(sms);  // the same tab keeps it
    EXPECT_FALSE(c->errorManager.getError("code")().isEmpty());
    // Zero for both methods together shows that the two refusals above were decided locally.
    EXPECT_EQ(manager->callCount("AuthFlowMfaVerify") + manager->callCount("AuthFlowGetChallenge"), 0);

    QCoro::waitFor(c->sendCode());
    EXPECT_TRUE(c->currentCodeSent());
    EXPECT_TRUE(c->countdownFor(MfaMethod::sms).isCounting());
    // Read from the fake manager's own record, which stands in for the user's phone.
    const std::string smsCode = mfa->lastSentCode(pb::Auth::MFA_METHOD_SMS);
    ASSERT_FALSE(smsCode.empty());
    QCoro::waitFor(c->sendCode());  // counting: nothing sent
    EXPECT_EQ(manager->callCount("AuthFlowGetChallenge"), 1);

    // Sent state and countdown belong to each method: e-mail starts fresh while SMS goes on
    // counting.
    c->changeTab(email);
    EXPECT_FALSE(c->currentCodeSent());
    EXPECT_FALSE(c->currentCountdown().isCounting());
    // Indexes just outside the range, -1 and the size itself, must neither crash nor lose the SMS
    // state.
    c->changeTab(-1);
    c->changeTab(int(c->factors.size()));
    c->changeTab(sms);
    EXPECT_TRUE(c->currentCodeSent());
    EXPECT_TRUE(c->currentCountdown().isCounting());
    // The last challenge went to SMS, so the SMS code passes.
    QCoro::waitFor(c->submit(QString::fromStdString(smsCode)));
    ASSERT_EQ(outcome.results.size(), 1);
    EXPECT_EQ(outcome.results[0].state, LoginFlowState::authenticated);
    // Ends the override while the clock it points to still exists.
    clockScope.restore();
}

TEST_F(MfaControllerTest, RepeatedWrongCodesEndTheFlowThroughCancelButAFatalSendOnlyToasts) {
    const AuthFlowResult flow = signIn(QStringLiteral("mfa"));
    auto c = verifier(flow);
    // Six zeros pass the local length check, so each round reaches the manager and uses up an
    // attempt. With a limit of 5, this loop would make four attempts and leave one.
    for (int i = 0; i < fake::MfaFlows::kMaxAttempts - 1; ++i) QCoro::waitFor(c->submit(QStringLiteral("000000")));
    EXPECT_EQ(outcome.errorToasts.size(), fake::MfaFlows::kMaxAttempts - 1);
    EXPECT_TRUE(outcome.cancels.isEmpty());
    QCoro::waitFor(c->submit(QStringLiteral("000000")));
    ASSERT_EQ(outcome.cancels.size(), 1);
    EXPECT_EQ(outcome.cancels[0], QStringLiteral("shared.auth.mfa.attempts_exhausted"));
    // The last attempt is reported through cancel alone: the toast count stays where the loop left
    // it.
    EXPECT_EQ(outcome.errorToasts.size(), fake::MfaFlows::kMaxAttempts - 1);

    // The flow is gone now: a send meets a flow-fatal code and only shows it.
    c->changeTab(tabOf(*c, MfaMethod::email));
    QCoro::waitFor(c->sendCode());
    // Still the one cancel from the exhausted attempts; the failed send adds a toast instead,
    // which brings the toast count up to kMaxAttempts.
    EXPECT_EQ(outcome.cancels.size(), 1);
    EXPECT_EQ(outcome.errorToasts.size(), fake::MfaFlows::kMaxAttempts);
    EXPECT_EQ(c->factors.size(), 3);
    EXPECT_FALSE(c->isSendingCode());
}

TEST_F(MfaControllerTest, NoOfferedMethodMeansNothingToSendOrSubmit) {
    AuthFlowResult flow;
    flow.state = LoginFlowState::mfaVerify;
    // The list is not empty, but its only entry names no usable method, so the controller must
    // filter it out and end up without a current factor.
    flow.mfaMethods.append({MfaMethod::unspecified, {}, {}});
    auto c = verifier(flow);
    EXPECT_FALSE(c->currentFactor());
    manager->clearCalls();
    QCoro::waitFor(c->sendCode());
    QCoro::waitFor(c->submit(QStringLiteral("123456")));
    EXPECT_TRUE(manager->calls().empty());
    // Submit returns before any field check, so not even a request to send a code first appears.
    EXPECT_TRUE(c->errorManager.getError("code")().isEmpty());
}

TEST_F(MfaControllerTest, TotpSetupFetchesTheEnrolmentAtStartAndConfirmsWithTheAppsCode) {
    const AuthFlowResult flow = signIn(QStringLiteral("mfa-setup"));
    ASSERT_EQ(flow.state, LoginFlowState::mfaSetup);
    auto c = setup(flow);
    // The tab order is fixed here: 0 is TOTP, 1 is SMS and 2 is e-mail. The refetch test below
    // relies on it when it switches by number.
    ASSERT_EQ(c->factors, (QList<MfaMethod>{MfaMethod::totp, MfaMethod::sms, MfaMethod::email}));
    // Starts the enrolment fetch without waiting for it, which is why the QR image is polled for.
    c->onInit();
    ASSERT_TRUE(eventually([&] { return !c->qrImage().isEmpty(); }));
    // Decoding the bytes proves that they form a real image and not just some non-empty reply.
    EXPECT_FALSE(QImage::fromData(c->qrImage()).isNull());
    const std::string secret = mfa->lastSetupSecret();
    EXPECT_EQ(model->totpSecret(), QString::fromStdString(secret));
    EXPECT_EQ(model->totpIssuer, QStringLiteral("Doro Demo"));
    // SMS is offered: the countries were loaded and the locale default applied.
    EXPECT_FALSE(c->isCountryLoading());

    // Too short, so it is stopped on the field and the flow stays usable for the real code below.
    QCoro::waitFor(c->confirm(QStringLiteral("12")));
    EXPECT_EQ(c->errorManager.getError("code")(), kit::tr("enterCode"));
    QCoro::waitFor(c->confirm(totpNow(secret)));
    ASSERT_EQ(outcome.results.size(), 1);
    EXPECT_EQ(outcome.results[0].state, LoginFlowState::authenticated);
    // Checks the manager's side as well: the secret is now bound to the account, not merely
    // accepted by the flow.
    EXPECT_FALSE(mfa->account("mfa-setup").totpSecret.empty());
    c->onClose();
}

TEST_F(MfaControllerTest, EmailSetupMovesToTheCodeStepAndBackKeepsThePendingSend) {
    kit::FakeClock clock;
    dorotest::ScopedRegistry clockScope;
    clockScope.setInstance<kit::Clock>(&clock);
    // Only the last field is filled: e-mail may be set up and nothing is bound yet.
    mfa->setAccount("mail-only", {{}, {}, {}, {}, {pb::Auth::MFA_METHOD_EMAIL}});
    const AuthFlowResult flow = signIn(QStringLiteral("mail-only"));
    auto c = setup(flow);
    c->onInit();
    EXPECT_EQ(c->dialCode(), "86");  // no SMS: no countries, the defaults stay
    EXPECT_EQ(c->isoCode, "CN");
    EXPECT_TRUE(c->countryCodes.isEmpty());
    EXPECT_EQ(manager->callCount("AuthFlowMfaSetupInitiate"), 0);  // no TOTP tab: nothing fetched

    // A refused first send lands on the field and keeps the step.
    manager->queueReply("AuthFlowMfaSetupInitiate",
                        FakeManager::Reply::envelope("shared.auth.verification.target_invalid", "email invalid",
                                                     grpc::StatusCode::INVALID_ARGUMENT));
    QCoro::waitFor(c->sendBindCode(QStringLiteral("me@example.com")));
    EXPECT_EQ(c->step(), doro::MfaSetupStep::main);
    EXPECT_TRUE(c->pendingTarget.isEmpty());
    // The refusal concerns the address, so it belongs to the input field and must not show up as a
    // toast as well.
    EXPECT_TRUE(outcome.errorToasts.isEmpty());

    QCoro::waitFor(c->sendBindCode(QStringLiteral("me@example.com")));
    EXPECT_EQ(c->step(), doro::MfaSetupStep::code);
    EXPECT_EQ(c->pendingTarget, "me@example.com");
    EXPECT_TRUE(c->canGoBack());
    c->goBack();
    EXPECT_EQ(c->step(), doro::MfaSetupStep::main);
    // Going back changes the step only. Method, target and countdown stay, so leaving and
    // returning cannot be used to send again early.
    EXPECT_EQ(c->pendingMethod, MfaMethod::email);
    EXPECT_TRUE(c->pendingCountdown().isCounting());
    QCoro::waitFor(c->sendBindCode(QStringLiteral("me@example.com")));  // still counting
    // The refused send and the accepted one make 2; the send during the countdown adds none.
    EXPECT_EQ(manager->callCount("AuthFlowMfaSetupInitiate"), 2);

    // The value is in milliseconds: 61 seconds carry the fake clock past the countdown without any
    // real waiting.
    clock.advance(61'000);
    // Takes no address, so it works only because the pending target survived goBack.
    QCoro::waitFor(c->resendCode());
    EXPECT_EQ(manager->callCount("AuthFlowMfaSetupInitiate"), 3);
    // Read after the resend, so it is the code from the latest message.
    QCoro::waitFor(c->confirm(QString::fromStdString(mfa->lastSentCode(pb::Auth::MFA_METHOD_EMAIL))));
    ASSERT_EQ(outcome.results.size(), 1);
    EXPECT_EQ(mfa->account("mail-only").emailMasked, "me@example.com");
    clockScope.restore();
}

TEST_F(MfaControllerTest, TheTotpFetchRunsAgainOnEveryReturnToItsTab) {
    const AuthFlowResult flow = signIn(QStringLiteral("mfa-setup"));
    auto c = setup(flow);
    c->onInit();
    ASSERT_TRUE(eventually([&] { return !c->isTotpLoading(); }));
    c->changeTab(1);
    c->changeTab(0);
    ASSERT_TRUE(eventually([&] { return !c->isTotpLoading() && !c->qrImage().isEmpty(); }));
    // One fetch from onInit and one from the return to tab 0; opening the SMS tab adds none.
    EXPECT_EQ(manager->callCount("AuthFlowMfaSetupInitiate"), 2);
    // A flow-fatal answer ends the set-up through cancel.
    manager->queueReply("AuthFlowMfaSetupInitiate", FakeManager::Reply::envelope("shared.auth.flow_token_invalid", "",
                                                                                 grpc::StatusCode::INVALID_ARGUMENT));
    // The earlier fetches have finished, so the queued refusal meets this call and no other.
    QCoro::waitFor(c->refreshTotp());
    ASSERT_EQ(outcome.cancels.size(), 1);
    EXPECT_EQ(outcome.cancels[0], QStringLiteral("shared.auth.flow_token_invalid"));
}

}  // namespace
