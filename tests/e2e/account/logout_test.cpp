/*
 * Runs whole logouts through the fixture and checks their outward effects: recorded steps, server
 * calls, toast, window size, route, stored session and lock. Most tests arrange state, call
 * runLogout and read the results after queued work has settled. The tests for overlap and for the
 * server limit start the coroutines themselves, because they must act or compare while a logout is
 * still under way. Limits are crossed with the fake clock, one millisecond short first and then
 * exactly on the limit.
 */
#include "logout_fixture.h"

#include "shared/services/logout/logout_locker.h"

#include "kit/async.h"

using namespace logouttest;

namespace {

// One combination of reason and type with its expected effects. The error look is compared only
// when a toast is expected.
struct TypeRow {
    std::optional<LogoutReason> reason;
    LogoutType type;
    bool server;    // overlay and AuthLogout
    QString toast;  // "" for none
    bool errorStyle;
};

TEST_F(LogoutFixture, TheTypeDecidesOverlayServerCallAndMessageTheReasonItsText) {
    // Compare rows to see which input decides what. Two rows share the type tokenExpired but
    // differ in text because of the reason; "Logged out." appears with and without the error look
    // because of the type. The reason versionIncompatible silences the toast even with the normal
    // type.
    const QList<TypeRow> rows = {
        {std::nullopt, LogoutType::normal, true, "Logged out.", false},
        {LogoutReason::tokenExpired, LogoutType::tokenExpired, false, "Authentication has expired.", false},
        {LogoutReason::streamLogout, LogoutType::tokenExpired, false, "You have been logged out on this device.",
         false},
        {LogoutReason::tokenExpired, LogoutType::autoLoginFailed, false, "", false},
        {LogoutReason::deleteAccount, LogoutType::deleteAccount, false, "Account deleted.", false},
        {std::nullopt, LogoutType::forced, true, "Logged out.", true},
        {LogoutReason::modifyPassword, LogoutType::modifyPassword, true, "", false},
        {LogoutReason::versionIncompatible, LogoutType::versionIncompatible, true, "", false},
        {LogoutReason::versionIncompatible, LogoutType::normal, true, "", false},
        {LogoutReason::deviceUnbind, LogoutType::forced, true, "This device has been unbound.", true},
        {LogoutReason::managerUnavailable, LogoutType::normal, true, "DORO Manager Unavailable", false},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE((toString(row.reason) + " " + toString(row.type)).toStdString());
        // All rows share one fixture, so each starts from /home with cleared counters. The token
        // is stored again because the previous logout removed it.
        nextRound();
        doro::UserLoginStorage::setAccessToken(QStringLiteral("access-1"));
        ASSERT_TRUE(runLogout(row.reason, row.type));
        EXPECT_EQ(manager->callCount("AuthLogout"), row.server ? 1 : 0);
        // This must be a fatal check, since first() below may not be called on an empty list.
        ASSERT_FALSE(rec.steps.isEmpty());
        // The overlay shows from before the pre-cleanup and is gone at the end.
        EXPECT_TRUE(rec.steps.first().contains(QStringLiteral("overlay=%1").arg(int(row.server))));
        EXPECT_FALSE(doro::LoadingOverlay::isShowing());
        const auto [text, error] = shownToast();
        EXPECT_EQ(text, row.toast);
        if (!row.toast.isEmpty()) {
            EXPECT_EQ(error, row.errorStyle);
        }
        // Every type returns to sign-in with the stored session gone.
        EXPECT_EQ(navigator->currentRoute(), "/login");
        EXPECT_EQ(loginNavigations, 1);
        EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), QString());
        EXPECT_FALSE(LogoutLocker::locked());
    }
}

TEST_F(LogoutFixture, StepsRunInOrderAndAConnectedPanelIsDisconnectedBeforeTheServerCall) {
    // Both conditions are needed for a disconnect: the panel must be shown and the state
    // connected. The next test covers the connected state without a panel.
    connection->panel = true;
    connection->state = VpnDisplayState::connected;
    model->userName = QStringLiteral("erin");
    // The totals start above zero, so the "0.0" checked later proves a reset and not an untouched
    // default.
    TrafficStatsManager::instance().applyTotals(5e6, 7e6);
    ASSERT_TRUE(runLogout(std::nullopt, LogoutType::normal));
    // The server value places the AuthLogout call: userDisconnect still sees 0 and stopVpn sees 1,
    // so the call falls between them. Disposing the stream is expected twice, before the tunnel
    // steps and again after the selection is cleared.
    const QStringList expected = {
        "stream.removeListener overlay=1 server=0",
        "stream.dispose overlay=1 server=0",
        "tunnel.stopTrafficCounter overlay=1 server=0",
        "tunnel.clearPendingGrpcEvents overlay=1 server=0",
        "connection.clearSelection overlay=1 server=0",
        "stream.dispose overlay=1 server=0",
        "connection.userDisconnect overlay=1 server=0",
        "tunnel.stopVpn overlay=1 server=1",
        "tray.logout overlay=1 server=1",
    };
    EXPECT_EQ(rec.steps, expected);
    EXPECT_EQ(TrafficStatsManager::instance().recvTotalText.value(), "0.0");
    EXPECT_EQ(model->userName.value(), QString());
    EXPECT_EQ(doro::UserLoginStorage::getUser(), QString());
    // Narrowed, then the sign-in page.
    EXPECT_EQ(window.size(), QSize(384, 732));
    // Equal minimum and maximum sizes pin the window, so the user cannot resize it on the sign-in
    // page.
    EXPECT_EQ(window.minimumSize(), QSize(384, 732));
    EXPECT_EQ(window.maximumSize(), QSize(384, 732));
    EXPECT_EQ(navigator->currentRoute(), "/login");
    // A depth of 1 means the home page was replaced, leaving nothing to go back to.
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(LogoutFixture, WithoutAPanelNothingIsDisconnectedAndWithoutATrayNothingIsAsked) {
    connection->state = VpnDisplayState::connected;  // no connection panel: the home page is gone
    kit::Deps::instance().remove<LogoutTray>();
    ASSERT_TRUE(runLogout(std::nullopt, LogoutType::tokenExpired));
    // Each step carries the overlay and server suffix, so only the beginning of the text is
    // compared.
    for (const QString& step : rec.steps) {
        EXPECT_FALSE(step.startsWith("connection.userDisconnect")) << step.toStdString();
        EXPECT_FALSE(step.startsWith("tray.")) << step.toStdString();
    }
}

TEST_F(LogoutFixture, TwoLogoutsAtOnceRunOneAfterTheOtherAndNavigateOnce) {
    // QCoro tasks run from the call onwards, so both logouts are under way before the first
    // co_await and compete for the same lock.
    auto both = [&]() -> QCoro::Task<> {
        auto first = handler->performLogout(std::nullopt, LogoutType::normal);
        auto second = handler->performLogout(LogoutReason::streamLogout, LogoutType::tokenExpired);
        co_await first;
        co_await second;
    };
    QCoro::waitFor(both());
    settle();
    // The second started its pre-cleanup only after the first had run its post-cleanup.
    const int firstEnd = rec.steps.indexOf(QRegularExpression("tray\\.logout.*"));
    // indexOf and lastIndexOf with an expression need the whole string to match, hence the
    // trailing ".*" for the suffix. filter accepts a partial match, so its pattern is anchored at
    // the start instead.
    const int secondStart = rec.steps.lastIndexOf(QRegularExpression("stream\\.removeListener.*"));
    ASSERT_GE(firstEnd, 0);
    EXPECT_GT(secondStart, firstEnd);
    // The second logout is not dropped: it repeats the clean-up, giving two tray steps. Its type
    // makes no server call, and it adds no second navigation to /login.
    EXPECT_EQ(rec.steps.filter(QRegularExpression("^tray.logout")).size(), 2);
    EXPECT_EQ(manager->callCount("AuthLogout"), 1);
    EXPECT_EQ(loginNavigations, 1);
    EXPECT_FALSE(LogoutLocker::locked());
    EXPECT_EQ(LogoutLocker::waiting(), 0);
}

TEST_F(LogoutFixture, AManagerThatNeverAnswersIsGivenUpAfterTwentySeconds) {
    // The delayed reply arrives during the last pump of this test, long after the fake clock has
    // passed the limit.
    manager->setReply("AuthLogout", FakeManager::Reply::ok().after(std::chrono::milliseconds(400)));
    QStringList lines;
    // The sink writes to a local list by reference, so it has to be cleared before the test
    // returns.
    kit::setLogSink([&](kit::LogLevel, const QString&, const QString& m) { lines << m; });
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await handler->logout();
        done = true;
    };
    auto task = run();
    // The clock stands still until the call has reached the manager, so the limit is measured on a
    // request that is really waiting.
    pumpUntil([&] { return manager->callCount("AuthLogout") == 1; });
    // One millisecond below the limit the logout is still waiting; the single millisecond added
    // afterwards ends the wait.
    clock.advance(BaseLogoutHandler::kServerLogoutLimitMs - 1);
    settle();
    EXPECT_FALSE(done);
    clock.advance(1);
    pumpUntil([&] { return done; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(lines.filter("BaseLogoutHandler userLogout 异常: ").size() == 1) << lines.join('\n').toStdString();
    EXPECT_EQ(navigator->currentRoute(), "/login");
    kit::setLogSink({});
    // The late answer changes nothing.
    pump(600);
    // A reply that arrives after the logout gave up must not take the lock again or leave it held.
    EXPECT_FALSE(LogoutLocker::locked());
}

TEST_F(LogoutFixture, AFailingStepIsLoggedAndTheRestRuns) {
    tunnel.failStop = true;
    QStringList lines;
    kit::setLogSink([&](kit::LogLevel, const QString&, const QString& m) { lines << m; });
    ASSERT_TRUE(runLogout(std::nullopt, LogoutType::normal));
    kit::setLogSink({});
    EXPECT_EQ(lines.filter("Logout VPN service stop failed: ").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), QString());
    // The tray step comes after stopVpn in the normal order, so finding it last shows that the
    // failure did not cut the sequence short.
    EXPECT_TRUE(rec.steps.last().startsWith("tray.logout"));
    EXPECT_EQ(shownToast().first, "Logged out.");
    EXPECT_EQ(navigator->currentRoute(), "/login");

    // Without a window manager the narrowing fails: logged, and the logout still ends unlocked.
    nextRound();
    doro::WindowManager::setInstance(nullptr);
    lines.clear();
    kit::setLogSink([&](kit::LogLevel, const QString&, const QString& m) { lines << m; });
    ASSERT_TRUE(runLogout(std::nullopt, LogoutType::normal));
    kit::setLogSink({});
    // The same failure is reported at two levels, once by the desktop service and once by the base
    // handler, and neither lets it escape from logout().
    EXPECT_EQ(lines.filter("Logout navigation to login failed: ").size(), 1);
    EXPECT_EQ(lines.filter("BaseLogoutHandler navigateToLogin 异常: ").size(), 1);
    EXPECT_TRUE(lines.contains("BaseLogoutHandler 登出完成"));
    EXPECT_FALSE(LogoutLocker::locked());
    EXPECT_FALSE(doro::LoadingOverlay::isShowing());
}

TEST_F(LogoutFixture, OnTheSignInPageNothingNavigatesOrResizes) {
    navigator->offAll(QStringLiteral("/login"));
    // The listener has just counted the arrival made by this test, so the counter is set back
    // before the logout.
    loginNavigations = 0;
    ASSERT_TRUE(runLogout(std::nullopt, LogoutType::normal));
    EXPECT_EQ(loginNavigations, 0);
    EXPECT_EQ(window.size(), QSize(640, 732));
}

TEST_F(LogoutFixture, RecentLogoutAndNavigationWindowsFollowTheClock) {
    // SetUp cleared the static times, so no earlier logout is known at this point.
    EXPECT_FALSE(BaseLogoutHandler::hasRecentLogout());
    ASSERT_TRUE(runLogout(std::nullopt, LogoutType::autoLoginFailed));
    EXPECT_TRUE(BaseLogoutHandler::hasRecentLogout());
    // The window excludes its end: after kRecentLogoutMs - 1 the logout is still recent, and at
    // exactly kRecentLogoutMs it no longer is.
    clock.advance(BaseLogoutHandler::kRecentLogoutMs - 1);
    EXPECT_TRUE(BaseLogoutHandler::hasRecentLogout());
    clock.advance(1);
    EXPECT_FALSE(BaseLogoutHandler::hasRecentLogout());

    // The navigation just made blocks another within 800 ms.
    BaseLogoutHandler::markLoginNavigationAttempt();
    clock.advance(BaseLogoutHandler::kLoginNavigationDedupMs - 1);
    EXPECT_TRUE(BaseLogoutHandler::shouldSkipLoginNavigation());
    clock.advance(1);
    // Asking has a side effect. The query that lets a navigation through also records it as an
    // attempt, so the same question a moment later, with the clock unmoved, answers true.
    EXPECT_FALSE(BaseLogoutHandler::shouldSkipLoginNavigation());
    EXPECT_TRUE(BaseLogoutHandler::shouldSkipLoginNavigation());
}

TEST_F(LogoutFixture, WithoutALogoutServiceTheSeamRefusesAndAnswersFalse) {
    LogoutSeam seam;
    // The refusal must leave the session alone, which the unchanged token confirms.
    EXPECT_FALSE(QCoro::waitFor(seam.logout("tokenExpired", "tokenExpired")));
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), "access-1");

    // With one, the seam's names choose reason and type.
    seam.follow(handler.get());
    // The two names pick the tokenExpired reason and type, which explains the results below: the
    // type makes no server call and the reason supplies the toast text.
    EXPECT_TRUE(QCoro::waitFor(seam.logout("tokenExpired", "tokenExpired")));
    settle();
    EXPECT_EQ(manager->callCount("AuthLogout"), 0);
    EXPECT_EQ(shownToast().first, "Authentication has expired.");
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), QString());
}

}  // namespace
