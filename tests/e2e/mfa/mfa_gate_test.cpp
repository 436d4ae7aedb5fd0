/*
 * Checks how the gatekeeper turns the "MFA needed" code into a forced prompt. Most tests open a
 * session that the fake manager refuses until MFA is done, hand the code to the gatekeeper, then
 * compare the recorded prompts with the stored pending mode. The last test covers start-up, where
 * a mode left in storage leads to a sign-out. Gatekeeper and logout times are process-wide, so
 * SetUp and TearDown reset both.
 */
#include "mfa_fixture.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/modules/mfa_forced/mfa_gatekeeper.h"
#include "shared/services/logout/base_logout_handler.h"
#include "shared/services/logout/logout_locker.h"

#include "kit/async.h"

using namespace mfatest;
using doro::ForcedMfaMode;
using doro::MfaGatekeeper;
using doro::UserLoginStorage;

namespace {

const QString kGate = QStringLiteral("shared.auth.mfa.needed");

// Records each prompt and keeps it open until the test closes it.
class HeldPresenter : public doro::ForcedMfaPresenter {
public:
    QList<ForcedMfaMode> shown;
    std::optional<kit::Completer<void>> open;
    // Suspends until close is called, which keeps the gatekeeper busy for as long as the test
    // wants. The member is a copy that shares its state with the local completer, so completing
    // one wakes the other. Only the latest prompt can be closed.
    QCoro::Task<> present(ForcedMfaMode mode) override {
        shown << mode;
        kit::Completer<void> c;
        open = c;
        co_await c;
    }
    void close() {
        // Does nothing when no prompt is open, so TearDown can call it after any test.
        if (open) open->complete();
        open.reset();
    }
};

// A logout that only records, under the process-wide lock like the real one.
class RecordingLogout : public BaseLogoutHandler {
public:
    // Passes no collaborators to the base; the overrides below replace the steps with local ones.
    RecordingLogout() : BaseLogoutHandler(nullptr, nullptr) {}
    QStringList types;
    QString typeName() const override { return QStringLiteral("RecordingLogout"); }

protected:
    QCoro::Task<> performPreLogoutCleanup() override { co_return; }
    // Clears the stored login data, so a test also sees what a sign-out leaves behind.
    QCoro::Task<> performPostLogoutCleanup() override { co_await UserLoginStorage::removeAll(); }
    QCoro::Task<> showLogoutMessage(std::optional<LogoutReason>, bool) override { co_return; }
    QCoro::Task<> navigateToLogin() override {
        // One entry for each sign-out that got as far as the login page.
        types << QStringLiteral("navigated");
        co_return;
    }
};

class MfaGateTest : public MfaFixture {
protected:
    void SetUp() override {
        MfaFixture::SetUp();
        // Without this, a sign-out in an earlier test could still count as recent and silence the
        // gate.
        BaseLogoutHandler::resetTimes();
        MfaGatekeeper::instance().setPresenter(&presenter);
        MfaGatekeeper::instance().setRegistry(&kit::Deps::instance());
        // Needs the store that the base SetUp installed. A leftover mode would make the first
        // signal look already handled.
        QCoro::waitFor(MfaGatekeeper::clearPending());
    }
    void TearDown() override {
        // The held prompt is released first and the loop run, so the gatekeeper's coroutine ends
        // while presenter, registry and services are still in place.
        presenter.close();
        settle();
        MfaGatekeeper::instance().setPresenter(nullptr);
        MfaGatekeeper::instance().setRegistry(nullptr);
        BaseLogoutHandler::resetTimes();
        MfaFixture::TearDown();
    }
    void signInSession() {
        // The token goes to both places that hold it: the app state and the user model.
        app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
        model->updateToken(QString::fromLatin1(FakeManager::kDemoAccessToken), QStringLiteral("demo-refresh-token"));
        // Gives the demo user the methods of the "mfa" account, so the gate has something to
        // verify. Tests that need other methods overwrite this afterwards.
        mfa->setAccount(FakeManager::kDemoUser, mfa->account("mfa"));
        mfa->requireSessionMfa(true);
    }

    HeldPresenter presenter;
};

TEST_F(MfaGateTest, TwoSignalsGiveOnePromptAndThePendingGateBlocksTheNext) {
    signInSession();
    // The session's own calls meet the gate code; the manager client would start the gate from it.
    EXPECT_FALSE(QCoro::waitFor(userService->getUserInfo()));
    EXPECT_TRUE(app.mfaCodes.contains(kGate));
    // Spawned and not awaited, because the call ends only after the prompt is closed; waiting here
    // would hang.
    kit::spawn(MfaGatekeeper::instance().handleErrorCode(kGate));
    kit::spawn(MfaGatekeeper::instance().handleErrorCode(kGate));  // the control stream's, at once
    ASSERT_TRUE(eventually([&] { return !presenter.shown.isEmpty(); }));
    // Gives a wrong second prompt time to appear before the list is compared.
    settle();
    EXPECT_EQ(presenter.shown, (QList<ForcedMfaMode>{ForcedMfaMode::verify}));
    EXPECT_EQ(UserLoginStorage::getPendingMfaGate(), "verify");
    EXPECT_TRUE(MfaGatekeeper::instance().busy());
    presenter.close();
    settle();
    // From here on the busy flag no longer holds back a signal; only the stored "verify" does.
    EXPECT_FALSE(MfaGatekeeper::instance().busy());
    // Pending (the forced page is open): ignored.
    QCoro::waitFor(MfaGatekeeper::instance().handleErrorCode(kGate));
    EXPECT_EQ(presenter.shown.size(), 1);
}

TEST_F(MfaGateTest, GuardsStoreAndShowNothing) {
    signInSession();
    QCoro::waitFor(MfaGatekeeper::instance().handleErrorCode(QStringLiteral("shared.auth.access_token_invalid")));
    // An unrelated code is dropped before the flow is even resumed.
    EXPECT_EQ(manager->callCount("AuthFlowResume"), 0);

    // A sign-out running, then one that started less than 3 s ago.
    QCoro::waitFor(LogoutLocker::acquire());
    QCoro::waitFor(MfaGatekeeper::instance().handleErrorCode(kGate));
    LogoutLocker::release();
    RecordingLogout logout;
    // A complete sign-out, which releases the lock but leaves a recent start time, so the next
    // signal meets the second guard alone.
    QCoro::waitFor(logout.logout());
    ASSERT_TRUE(BaseLogoutHandler::hasRecentLogout());
    QCoro::waitFor(MfaGatekeeper::instance().handleErrorCode(kGate));
    // Covers both signals above, as neither may leave a prompt or a stored mode.
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(UserLoginStorage::getPendingMfaGate().isEmpty());

    // No presenter: logged, nothing stored, not busy.
    BaseLogoutHandler::resetTimes();
    // The logout times were just reset, so the missing presenter is the only thing left to stop
    // this signal.
    MfaGatekeeper::instance().setPresenter(nullptr);
    QCoro::waitFor(MfaGatekeeper::instance().handleErrorCode(kGate));
    EXPECT_TRUE(UserLoginStorage::getPendingMfaGate().isEmpty());
    EXPECT_FALSE(MfaGatekeeper::instance().busy());
    EXPECT_TRUE(allLog.join('\n').contains("MFA gate presenter missing for ForcedMfaMode.verify"));
}

TEST_F(MfaGateTest, ASignOutDuringTheResumeStopsTheGate) {
    signInSession();
    RecordingLogout logout;
    // The 300 ms delay keeps the resume open long enough for the sign-out to start. A failed
    // resume normally still leads to a verify prompt, so the empty list below can only come from
    // the sign-out.
    manager->queueReply(
        "AuthFlowResume",
        FakeManager::Reply::error(grpc::StatusCode::UNAVAILABLE, "slow").after(std::chrono::milliseconds(300)));
    // The task runs up to its first suspension right here, so the gate is under way before the
    // sign-out begins.
    auto gate = MfaGatekeeper::instance().handleErrorCode(kGate);
    kit::spawn(logout.logout());
    QCoro::waitFor(std::move(gate));
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(UserLoginStorage::getPendingMfaGate().isEmpty());
}

TEST_F(MfaGateTest, AFailedResumeAsksForVerificationAndAnUnknownStoredValueDoesNotBlock) {
    signInSession();
    // Names neither mode, so it must not count as a pending gate, unlike a stored "verify" or
    // "setup".
    UserLoginStorage::setPendingMfaGate(QStringLiteral("bind-later"));
    manager->queueReply("AuthFlowResume", FakeManager::Reply::error(grpc::StatusCode::INTERNAL, "broken"));
    kit::spawn(MfaGatekeeper::instance().handleErrorCode(kGate));
    ASSERT_TRUE(eventually([&] { return !presenter.shown.isEmpty(); }));
    // With no answer about the account's methods, verification is the fallback.
    EXPECT_EQ(presenter.shown[0], ForcedMfaMode::verify);
    // The unknown value has been replaced by the mode actually shown.
    EXPECT_EQ(UserLoginStorage::getPendingMfaGate(), "verify");
}

TEST_F(MfaGateTest, AnAccountWithoutMethodsIsAskedToBindOne) {
    signInSession();
    // Must follow signInSession, which gave this user bound methods. TOTP is merely on offer here,
    // so the resume leads to set-up.
    mfa->setAccount(FakeManager::kDemoUser, {{}, {}, {}, {}, {pb::Auth::MFA_METHOD_TOTP}});  // nothing bound
    kit::spawn(MfaGatekeeper::instance().handleErrorCode(kGate));
    ASSERT_TRUE(eventually([&] { return !presenter.shown.isEmpty(); }));
    EXPECT_EQ(presenter.shown[0], ForcedMfaMode::setup);
    EXPECT_EQ(UserLoginStorage::getPendingMfaGate(), "setup");
}

TEST_F(MfaGateTest, StartUpSignsOutOnlyAPendingGateWithAStoredToken) {
    using Outcome = MfaGatekeeper::PendingGateOutcome;
    RecordingLogout logout;
    // Adapts the recording logout to the handler type that the start-up check takes.
    LogoutSeam seam(&logout);
    auto run = [&](net::LogoutHandler* handler) {
        return QCoro::waitFor(MfaGatekeeper::logoutIfPendingOnStartup(handler));
    };
    // Nothing pending, or without a token: nothing happens.
    EXPECT_EQ(run(&seam), Outcome::none);
    // Empty tokens mean no session is left to end, even though a valid mode is stored next.
    model->updateToken({}, {});
    UserLoginStorage::setPendingMfaGate(QStringLiteral("verify"));
    EXPECT_EQ(run(&seam), Outcome::none);
    EXPECT_TRUE(logout.types.isEmpty());
    // A stored value naming no mode is cleared and signs no one out.
    model->updateToken(QStringLiteral("t"), QStringLiteral("r"));
    // The capital letter matters: matching is exact, so "Verify" is not the mode "verify".
    UserLoginStorage::setPendingMfaGate(QStringLiteral("Verify"));
    EXPECT_EQ(run(&seam), Outcome::none);
    EXPECT_TRUE(logout.types.isEmpty());
    EXPECT_TRUE(UserLoginStorage::getPendingMfaGate().isEmpty());
    // With a token: cleared, signed out.
    UserLoginStorage::setPendingMfaGate(QStringLiteral("setup"));
    EXPECT_EQ(run(&seam), Outcome::signedOut);
    // Exactly one sign-out over all the runs so far.
    EXPECT_EQ(logout.types, QStringList{"navigated"});
    EXPECT_TRUE(UserLoginStorage::getPendingMfaGate().isEmpty());
    // Without a handler only a line is written, and the gate is still cleared.
    model->updateToken(QStringLiteral("t"), QStringLiteral("r"));
    UserLoginStorage::setPendingMfaGate(QStringLiteral("verify"));
    // The missing handler is reported as its own outcome, so the caller can tell it from nothing
    // pending.
    EXPECT_EQ(run(nullptr), Outcome::handlerMissing);
    EXPECT_TRUE(UserLoginStorage::getPendingMfaGate().isEmpty());
    EXPECT_TRUE(allLog.join('\n').contains("MFA pending logout skipped: global handler missing"));
}

}  // namespace
