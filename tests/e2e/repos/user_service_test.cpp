/*
 * Runs the user service against the fake manager and checks how refreshes of the user record
 * behave: which calls share a request, how often a refused token is renewed, and what ends up in
 * the model and the login storage. Timing cases use a delayed reply, so that a second action can
 * start while the first request is still open. Failure callbacks are collected in vectors, which
 * shows how often they ran as well as with which flag. A last test checks how a port is cut from
 * an address.
 */
#include "service_fakes.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/net/services/web_authn_util.h"

using namespace repostest;
using doro::UserLoginStorage;
using Reply = FakeManager::Reply;

namespace {

class UserServiceTest : public ServicesFixture {};

// Starts a refresh with default options apart from the callback. The flag handed to onFailure is
// true when the session was refused and false for the other failures tested here, such as a
// missing token.
QCoro::Task<bool> run(net::UserService& s, std::function<void(bool)> onFailure = {}) {
    net::UserInfoOptions o;
    o.onFailure = std::move(onFailure);
    co_return co_await s.getUserInfo(o);
}

TEST_F(UserServiceTest, SharedCallsSendOneRequestAndANonSharedOneGoesBeside) {
    // The 300 ms delay keeps the first request open while the other two calls start.
    manager->setReply("UserGet", Reply::ok(user("alice")).after(std::chrono::milliseconds(300)));
    auto all = [&]() -> QCoro::Task<std::vector<bool>> {
        // Tasks start when they are created, so all three calls are under way before the first
        // co_await.
        auto a = run(*userService);
        auto b = run(*userService);
        net::UserInfoOptions gate;
        gate.maxRetries = 0;
        gate.timeout = std::chrono::milliseconds(5000);
        auto c = userService->getUserInfo(gate);
        std::vector<bool> out;
        out.push_back(co_await a);
        out.push_back(co_await b);
        out.push_back(co_await c);
        co_return out;
    };
    EXPECT_EQ(QCoro::waitFor(all()), (std::vector<bool>{true, true, true}));
    const auto calls = manager->calls("UserGet");
    ASSERT_EQ(calls.size(), 2u);
    // The connect gate's own call carries its 5 s deadline.
    std::vector<long> deadlines{long(calls[0].deadline->count()), long(calls[1].deadline->count())};
    // The order of arrival isn't fixed, so the smaller deadline is taken as the gate's: at most
    // 5000 plus 5 percent, while the shared call must show more than 8000 of its 10000.
    std::sort(deadlines.begin(), deadlines.end());
    EXPECT_LE(deadlines[0], 5250);
    EXPECT_GT(deadlines[1], 8000);
    EXPECT_EQ(model->userName(), "alice");
    EXPECT_EQ(UserLoginStorage::getUser(), "alice");
    // Three callers but two requests: the record is applied once for each answer, not once for
    // each caller.
    EXPECT_EQ(access.updates, 2);
}

TEST_F(UserServiceTest, AJoinerOfAFailedRefreshHearsItsFailureKind) {
    // The session is gone: the refresh token is refused too.
    manager->setReply("UserGet",
                      Reply::envelope("shared.auth.access_token_expired").after(std::chrono::milliseconds(200)));
    manager->setReply("AuthRefreshToken", Reply::envelope("shared.auth.refresh_token_invalid"));
    std::vector<bool> first, joiner;
    auto both = [&]() -> QCoro::Task<std::pair<bool, bool>> {
        auto a = run(*userService, [&](bool auth) { first.push_back(auth); });
        // Joins the request already open; its callback must run even though the request isn't its
        // own.
        auto b = run(*userService, [&](bool auth) { joiner.push_back(auth); });
        const bool ra = co_await a;
        const bool rb = co_await b;
        co_return std::pair{ra, rb};
    };
    EXPECT_EQ(QCoro::waitFor(both()), std::pair(false, false));
    // The token refresh was refused, so UserGet isn't repeated, and the joiner sent none.
    EXPECT_EQ(manager->callCount("UserGet"), 1);
    EXPECT_EQ(first, std::vector<bool>{true});
    EXPECT_EQ(joiner, std::vector<bool>{true});
}

TEST_F(UserServiceTest, AnAuthFailureRefreshesOnceMoreAndTriesOnceMore) {
    auto tokens = std::make_shared<pb::Auth::Tokens>();
    tokens->set_access_token("access-2");
    tokens->set_refresh_token("refresh-2");
    manager->setReply("AuthRefreshToken", Reply::ok(tokens));

    // Still refused after the call wrapper's own refresh: this refresh asks for one more, and
    // the next answer is taken.
    manager->queueReply("UserGet", Reply::envelope("shared.auth.access_token_expired"));
    manager->queueReply("UserGet", Reply::envelope("shared.auth.access_token_expired"));
    manager->setReply("UserGet", Reply::ok(user("bob")));
    std::vector<bool> failures;
    EXPECT_TRUE(QCoro::waitFor(run(*userService, [&](bool a) { failures.push_back(a); })));
    // Refused, refused again after the wrapper's refresh, then answered with bob after the
    // service's own: three requests and no failure reported.
    EXPECT_EQ(manager->callCount("UserGet"), 3);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(model->userName(), "bob");

    // Refused every time: two calls of the wrapper, each with its own refresh, then false.
    manager->clearCalls();
    // The good reply to AuthRefreshToken set above still holds after clearCalls, so the token
    // refreshes succeed and UserGet alone is refused.
    manager->setReply("UserGet", Reply::envelope("shared.auth.access_token_expired"));
    EXPECT_FALSE(QCoro::waitFor(run(*userService, [&](bool a) { failures.push_back(a); })));
    // Two wrapper calls with two attempts each make 4, and the callback still runs once.
    EXPECT_EQ(manager->callCount("UserGet"), 4);
    EXPECT_EQ(failures, std::vector<bool>{true});

    // A failing token refresh ends it: no further UserGet.
    manager->clearCalls();
    failures.clear();
    manager->setReply("AuthRefreshToken", Reply::envelope("shared.auth.refresh_token_invalid"));
    EXPECT_FALSE(QCoro::waitFor(run(*userService, [&](bool a) { failures.push_back(a); })));
    EXPECT_EQ(manager->callCount("UserGet"), 1);
    EXPECT_EQ(failures, std::vector<bool>{true});
}

TEST_F(UserServiceTest, NoTokenOrNoConnectionSendsNothing) {
    app.accessToken.clear();
    std::vector<bool> failures;
    EXPECT_FALSE(QCoro::waitFor(run(*userService, [&](bool a) { failures.push_back(a); })));
    // A missing token is reported as false, not as a refused session.
    EXPECT_EQ(failures, std::vector<bool>{false});
    EXPECT_EQ(manager->callCount("UserGet"), 0);

    // Not connected, endpoint known: one reconnect, after which the call goes out.
    app.accessToken = QStringLiteral("access-1");
    client->markTransportGone();
    manager->setReply("UserGet", Reply::ok(user("carol")));
    EXPECT_TRUE(QCoro::waitFor(run(*userService)));
    EXPECT_EQ(manager->callCount("UserGet"), 1);

    // A non-auth failure reports false.
    failures.clear();
    manager->setReply("UserGet", Reply::envelope("shared.device.not_found", "", grpc::StatusCode::NOT_FOUND));
    EXPECT_FALSE(QCoro::waitFor(run(*userService, [&](bool a) { failures.push_back(a); })));
    EXPECT_EQ(failures, std::vector<bool>{false});
}

TEST_F(UserServiceTest, ALocalRenameDuringARefreshWins) {
    // The refresh starts first and gets old-name after 400 ms, which leaves time for the rename to
    // finish; the late answer must not bring the old name back.
    manager->setReply("UserGet", Reply::ok(user("old-name")).after(std::chrono::milliseconds(400)));
    manager->setReply("UserRename", Reply::ok());
    auto flow = [&]() -> QCoro::Task<bool> {
        auto refresh = run(*userService);
        auto renamed = co_await userService->renameUsernameWithResult(QStringLiteral("new-name"));
        EXPECT_TRUE(renamed.isSuccess);
        co_return co_await refresh;
    };
    EXPECT_TRUE(QCoro::waitFor(flow()));
    EXPECT_EQ(model->userName(), "new-name");
    EXPECT_EQ(UserLoginStorage::getUser(), "new-name");
    // The rest of the record is applied.
    EXPECT_EQ(model->displayName(), "Display old-name");
}

TEST_F(UserServiceTest, LastLoginKeysFollowTheMethod) {
    struct Case {
        const char* method;
        std::optional<QString> account;
    };
    const Case table[] = {
        {"passkey", QStringLiteral("Display dave")},
        {"apple", QStringLiteral("dave")},
        {"username", QStringLiteral("dave")},
        {"email", std::nullopt},
    };
    // One record serves all rows; just the stored method changes, so the differing accounts come
    // from it alone.
    auto u = user("dave");
    auto* pk = u->add_passkeys();
    pk->set_passkey_id("pk-1");
    pk->set_credential_id("cred-1");
    u->add_passkeys()->set_credential_id("cred-2");
    manager->setReply("UserGet", Reply::ok(u));
    passkeys.local = QSet<QString>{QStringLiteral("cred-2")};
    for (const Case& c : table) {
        SCOPED_TRACE(c.method);
        // Keeps what the row before stored from passing for this row's result.
        QCoro::waitFor(doro::UserLoginStorage::clearLastLoginSnapshot());
        UserLoginStorage::setLastLoginMethod(QString::fromLatin1(c.method));
        ASSERT_TRUE(QCoro::waitFor(run(*userService)));
        EXPECT_EQ(UserLoginStorage::getLastLoginAccount(), c.account);
        EXPECT_EQ(UserLoginStorage::getLastLoginAccountId(), QStringLiteral("acc-1"));
        const auto local = UserLoginStorage::getLastLoginLocalPasskeys();
        ASSERT_TRUE(local.has_value());
        // The record lists cred-1 and cred-2 and the local store has cred-2, so the overlap is
        // what gets stored.
        EXPECT_EQ(local->value("credentialIds").toStringList(), QStringList{"cred-2"});
    }
    EXPECT_EQ(passkeys.renames.last(), "Display dave");

    // No method stored: no lookup and no account written. A record without phone keeps the
    // country code; an empty account id keeps the stored one.
    QCoro::waitFor(doro::UserLoginStorage::clearLastLoginSnapshot());
    UserLoginStorage::setLastLoginAccountId(QStringLiteral("kept"));
    model->phoneCountryCode.set(QStringLiteral("44"));
    auto bare = std::make_shared<pb::User::Info>();
    bare->set_username("");
    manager->setReply("UserGet", Reply::ok(bare));
    model->userName.set(QStringLiteral("before"));
    ASSERT_TRUE(QCoro::waitFor(run(*userService)));
    EXPECT_FALSE(UserLoginStorage::getLastLoginLocalPasskeys().has_value());
    EXPECT_EQ(UserLoginStorage::getLastLoginAccountId(), QStringLiteral("kept"));
    EXPECT_EQ(model->phoneCountryCode(), "44");
    // An empty username does replace the old one, unlike the empty account id above.
    EXPECT_EQ(model->userName(), "");
    EXPECT_EQ(UserLoginStorage::getUser(), "");
}

// A colon alone isn't enough to cut at: :443 is dropped, while :abc stays because it isn't a
// number. An empty input gives an empty result.
TEST(WebAuthnUtil, DomainDropsOnlyANumericPort) {
    const std::pair<const char*, const char*> table[] = {
        {"manager.example:443", "manager.example"},
        {"manager.example", "manager.example"},
        {"manager.example:abc", "manager.example:abc"},
        {"10.0.0.1:50051", "10.0.0.1"},
        {"", ""},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(net::WebAuthnUtil::domain(QString::fromLatin1(in)), out) << in;
}

}  // namespace
