/*
 * Checks the wrapper that repositories send their calls through, and the version check made when
 * joining a manager. A repository method gives apiCall a rule and a lambda; apiCall runs the
 * lambda for each attempt and turns the outcome into an ApiResult, adding retries, reconnects,
 * token refresh, toasts and logout. Tests script the fake manager's replies by method name, then
 * judge by how often a method was called and by what the app object recorded. The app object and
 * the client come from the fixture and keep their state within a test, so later steps reset what
 * earlier ones changed.
 */
#include "net_fixture.h"

#include "shared/net/check_version_compatibility.h"
#include "shared/net/repositories/base_repository.h"

using namespace nettest;
using net::ApiResult;
using net::GrpcInitErrorType;

namespace {

// A repository as the real ones are written: options built inside each attempt.
class TestRepository : public net::BaseRepository {
public:
    using BaseRepository::BaseRepository;

    // maxRetries counts extra attempts after the first: 1 allows two calls in all, 0 allows one. A
    // call sent again after a token refresh is not charged to it.
    QCoro::Task<ApiResult<pb::User::Info>> userGet(int maxRetries = 1) {
        net::CallChoice choice;
        choice.maxRetries = maxRetries;
        return apiCall<pb::User::Info>(
            net::MethodRule::get("UserGet"),
            [](net::DoroClientStub& stub, net::CallOptions options) {
                // The options belong to this attempt alone and can be moved. Built anew for each
                // attempt, they carry the token stored at that time, which a retry after a refresh
                // depends on.
                return stub.userGet(pb::Empty(), std::move(options));
            },
            nullptr, choice);
    }
    // UserRename under its own API name, or DeviceRename (another API name, the same kind of call).
    QCoro::Task<ApiResult<pb::Empty>> rename(const char* method) {
        // The name picks the rule only. UserRename is what goes over the wire in both cases, so
        // replies are scripted under that name.
        return apiCall<pb::Empty>(net::MethodRule::get(method),
                                  [](net::DoroClientStub& stub, net::CallOptions options) {
                                      return stub.userRename(pb::User::RenameReq(), std::move(options));
                                  });
    }
};

class CallWrapperTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        manager = startManager();
        // The wrapper needs a joined client. A failed join ends SetUp here, before the repository
        // exists.
        ASSERT_EQ(join(*manager), GrpcInitErrorType::success);
        // Joining makes calls of its own, such as Ping, so the record is emptied to let each test
        // count from zero.
        manager->clearCalls();
        // The repository keeps a plain pointer to the client, so the fixture's client must not be
        // replaced while it is in use.
        repo = std::make_unique<TestRepository>(client.get());
    }

    std::shared_ptr<pb::User::Info> user(const std::string& name) {
        auto u = std::make_shared<pb::User::Info>();
        u->set_username(name);
        return u;
    }

    std::unique_ptr<FakeManager> manager;
    std::unique_ptr<TestRepository> repo;
};

TEST_F(CallWrapperTest, SuccessCarriesTheStoredToken) {
    manager->setReply("UserGet", FakeManager::Reply::ok(user("alice")));
    const auto r = QCoro::waitFor(repo->userGet());
    ASSERT_TRUE(r.isSuccess);
    EXPECT_EQ(r.data->username(), "alice");
    const auto calls = manager->calls("UserGet");
    ASSERT_EQ(calls.size(), 1u);
    // access-1 is the token held by the app object; the test did not pass it, so the wrapper must
    // have added it.
    EXPECT_EQ(metadataValue(calls[0], "authorization"), "access-1");
}

TEST_F(CallWrapperTest, RetryRulesPerStatus) {
    struct Case {
        grpc::StatusCode code;
        std::string message;
        int expectedAttempts;
    };
    // With a budget of one retry the count is 1 or 2. INTERNAL is retried only when its message
    // speaks of a connection reset, so the two INTERNAL rows differ by text alone.
    const Case cases[] = {
        {grpc::StatusCode::NOT_FOUND, "gone", 1},
        {grpc::StatusCode::UNIMPLEMENTED, "no such method", 1},
        {grpc::StatusCode::INVALID_ARGUMENT, "bad", 1},
        {grpc::StatusCode::INTERNAL, "boom", 1},
        {grpc::StatusCode::INTERNAL, "upstream: connection reset by peer", 2},  // after 1 s
        {grpc::StatusCode::UNAVAILABLE, "backend down", 2},                     // reconnect, then at once
    };
    for (const Case& c : cases) {
        manager->clearCalls();
        // A standing reply answers every attempt with the same error, so the count shows how far
        // the wrapper went before giving up.
        manager->setReply("UserGet", FakeManager::Reply::error(c.code, c.message));
        const auto r = QCoro::waitFor(repo->userGet());
        EXPECT_FALSE(r.isSuccess);
        EXPECT_EQ(manager->callCount("UserGet"), c.expectedAttempts) << c.message;
        EXPECT_EQ(r.message, QString::fromStdString(c.message));
    }
}

TEST_F(CallWrapperTest, UnavailableReconnectsOnceThenSucceeds) {
    // A queued reply is used once and before the standing one: the first attempt fails and the
    // second finds bob.
    manager->queueReply("UserGet", FakeManager::Reply::error(grpc::StatusCode::UNAVAILABLE, "backend down"));
    manager->setReply("UserGet", FakeManager::Reply::ok(user("bob")));
    const auto r = QCoro::waitFor(repo->userGet());
    ASSERT_TRUE(r.isSuccess);
    EXPECT_EQ(manager->callCount("UserGet"), 2);
    EXPECT_EQ(manager->callCount("Ping"), 1);  // the reconnect's connect
    EXPECT_TRUE(client->grpcConnected());
}

TEST_F(CallWrapperTest, ZeroBudgetNeverReconnectsOrRetries) {
    manager->setReply("UserGet", FakeManager::Reply::error(grpc::StatusCode::UNAVAILABLE, "backend down"));
    const auto r = QCoro::waitFor(repo->userGet(0));
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(manager->callCount("UserGet"), 1);
    // No Ping means no reconnect: with nothing left to spend, the wrapper does not repair the
    // connection for a call it will not repeat.
    EXPECT_EQ(manager->callCount("Ping"), 0);
}

TEST_F(CallWrapperTest, ManagerRestartIsSurvived) {
    manager->setReply("UserGet", FakeManager::Reply::ok(user("carol")));
    // This call leaves a working connection behind, so the restart breaks one in use and the next
    // call has to recover from it.
    ASSERT_TRUE(QCoro::waitFor(repo->userGet()).isSuccess);
    manager->restart();
    const auto r = QCoro::waitFor(repo->userGet());
    EXPECT_TRUE(r.isSuccess) << r.message.value_or("").toStdString();
}

TEST_F(CallWrapperTest, TenCallsShareOneRefresh) {
    // Answers by token, so a call succeeds only when sent again with the new one. The old token
    // keeps failing however often it is tried.
    manager->setHandler("UserGet", [this](const FakeManager::Call& call) {
        if (metadataValue(call, "authorization") == "access-2") return FakeManager::Reply::ok(user("dave"));
        return FakeManager::Reply::envelope("shared.auth.access_token_expired");
    });
    auto tokens = std::make_shared<pb::Auth::Tokens>();
    tokens->set_access_token("access-2");
    tokens->set_refresh_token("refresh-2");
    // The 200 ms keep the refresh open while the other calls fail with the old token, so they have
    // to join it instead of starting their own.
    manager->setReply("AuthRefreshToken", FakeManager::Reply::ok(tokens).after(std::chrono::milliseconds(200)));

    auto ten = [this]() -> QCoro::Task<int> {
        std::vector<QCoro::Task<ApiResult<pb::User::Info>>> calls;
        // All ten are started before the first is awaited, which makes them overlap.
        for (int i = 0; i < 10; ++i) calls.push_back(repo->userGet());
        int ok = 0;
        for (auto& c : calls) ok += (co_await c).isSuccess ? 1 : 0;
        co_return ok;
    };
    EXPECT_EQ(QCoro::waitFor(ten()), 10);
    EXPECT_EQ(manager->callCount("AuthRefreshToken"), 1);
    const auto refresh = manager->calls("AuthRefreshToken");
    // The refresh goes out with no authorization entry at all, unlike a call made without a stored
    // token, where the entry is there but empty. The refresh token travels in the message instead.
    EXPECT_EQ(metadataValue(refresh[0], "authorization"), "<absent>");
    auto* sent = dynamic_cast<pb::Auth::Tokens*>(refresh[0].requests[0].get());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->refresh_token(), "refresh-1");
    EXPECT_EQ(app.accessToken, "access-2");
    EXPECT_EQ(app.logouts, 0);
}

TEST_F(CallWrapperTest, SecondExpiredTokenErrorIsNotRefreshedAgain) {
    // The error stays even after the refresh, so without a limit the wrapper would go on
    // refreshing and sending.
    manager->setReply("UserGet", FakeManager::Reply::envelope("shared.auth.access_token_expired"));
    auto tokens = std::make_shared<pb::Auth::Tokens>();
    tokens->set_access_token("access-2");
    tokens->set_refresh_token("refresh-2");
    manager->setReply("AuthRefreshToken", FakeManager::Reply::ok(tokens));
    // Even with a budget of 0 the call is sent twice: once with the old token and once after the
    // refresh.
    const auto r = QCoro::waitFor(repo->userGet(0));
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(r.errorCode, "shared.auth.access_token_expired");
    EXPECT_EQ(manager->callCount("AuthRefreshToken"), 1);
    EXPECT_EQ(manager->callCount("UserGet"), 2);
}

TEST_F(CallWrapperTest, DisabledAccountLogsOutOnceWithoutRefresh) {
    manager->setReply("UserGet",
                      FakeManager::Reply::envelope("shared.account.disabled", "", grpc::StatusCode::PERMISSION_DENIED));
    auto three = [this]() -> QCoro::Task<> {
        // Three overlapping calls get the same verdict, but the user must be logged out only once.
        // No refresh is tried, since a new token would not enable the account.
        auto a = repo->userGet();
        auto b = repo->userGet();
        auto c = repo->userGet();
        co_await a;
        co_await b;
        co_await c;
    };
    QCoro::waitFor(three());
    EXPECT_EQ(app.logouts, 1);
    EXPECT_EQ(manager->callCount("AuthRefreshToken"), 0);
    EXPECT_TRUE(app.toasts.contains("Account disabled."));
}

TEST_F(CallWrapperTest, RefreshOutcomes) {
    // Refresh token expired: one logout.
    manager->setReply("UserGet", FakeManager::Reply::envelope("shared.auth.access_token_expired"));
    manager->setReply("AuthRefreshToken", FakeManager::Reply::envelope("shared.auth.refresh_token_expired"));
    QCoro::waitFor(repo->userGet());
    EXPECT_EQ(app.logouts, 1);

    // A refresh that times out leaves the user signed in.
    net::TokenRefreshInterceptor::instance().reset();
    app.logouts = 0;
    app.accessToken = "access-1";
    app.refreshToken = "refresh-1";
    // A timeout says nothing about whether the refresh token is still good, so it must not end the
    // session. UserGet still answers with the expired-token error set at the top.
    manager->setReply("AuthRefreshToken",
                      FakeManager::Reply::error(grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded"));
    QCoro::waitFor(repo->userGet(0));
    EXPECT_EQ(app.logouts, 0);
    EXPECT_EQ(app.accessToken, "access-1");

    // A refresh answered after a logout cleared the token stores nothing.
    auto tokens = std::make_shared<pb::Auth::Tokens>();
    tokens->set_access_token("access-9");
    tokens->set_refresh_token("refresh-9");
    manager->setReply("AuthRefreshToken", FakeManager::Reply::ok(tokens).after(std::chrono::milliseconds(300)));
    // The token is cleared at 100 ms and the answer comes at 300 ms, so the logout falls while the
    // refresh is waiting. Storing access-9 then would sign the user in again.
    QTimer::singleShot(100, client.get(), [this] { app.accessToken.clear(); });
    const bool renewed = QCoro::waitFor(net::TokenRefreshInterceptor::instance().refreshTokenForAuthFailure());
    EXPECT_FALSE(renewed);
    EXPECT_TRUE(app.accessToken.isEmpty());
}

TEST_F(CallWrapperTest, NoStoredTokenIsNotRetried) {
    app.accessToken.clear();
    manager->setReply("UserGet", FakeManager::Reply::error(grpc::StatusCode::UNAVAILABLE, "backend down"));
    QCoro::waitFor(repo->userGet());
    // The same error is tried twice when a token is stored; without one the wrapper stops after
    // the first attempt.
    EXPECT_EQ(manager->callCount("UserGet"), 1);
    const auto calls = manager->calls("UserGet");
    EXPECT_EQ(metadataValue(calls[0], "authorization"), "");
}

TEST_F(CallWrapperTest, LogoutDuringRetryDelayAborts) {
    manager->setReply("UserGet", FakeManager::Reply::error(grpc::StatusCode::INTERNAL, "connection reset"));
    // 300 ms falls inside the one-second wait before the retry. The wrapper must notice the logout
    // when the wait ends and report "aborted" in place of the manager's message.
    QTimer::singleShot(300, client.get(), [this] { client->invalidatePendingApiRequests("logout"); });
    const auto r = QCoro::waitFor(repo->userGet());
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(r.message, "aborted");
    EXPECT_EQ(manager->callCount("UserGet"), 1);
}

TEST_F(CallWrapperTest, EnvelopeToasts) {
    // The envelope's code gives the message shown to the user, while the manager's own text is
    // kept apart as the reason.
    manager->setReply("UserRename", FakeManager::Reply::envelope("shared.device.not_found", "no device",
                                                                 grpc::StatusCode::NOT_FOUND));
    const auto quiet = QCoro::waitFor(repo->rename("UserRename"));
    EXPECT_EQ(quiet.message, "Device not found.");
    EXPECT_EQ(quiet.reason, "no device");
    EXPECT_TRUE(app.toasts.isEmpty());
    // Same call and same error, but this rule shows a toast where UserRename's leaves the message
    // to the caller.
    QCoro::waitFor(repo->rename("DeviceRename"));
    EXPECT_EQ(app.toasts, QStringList{"Device not found."});

    app.toasts.clear();
    manager->setReply("UserGet",
                      FakeManager::Reply::envelope("shared.auth.mfa.needed", "", grpc::StatusCode::PERMISSION_DENIED));
    const auto mfa = QCoro::waitFor(repo->userGet());
    EXPECT_EQ(mfa.errorCode, "shared.auth.mfa.needed");
    EXPECT_TRUE(app.toasts.isEmpty());
    // An MFA code goes to the app's MFA handling and raises no toast, as the user is going to be
    // asked for a factor.
    EXPECT_EQ(app.mfaCodes, QStringList{"shared.auth.mfa.needed"});
}

TEST_F(CallWrapperTest, CallersDeadlineIsTheCallsDeadline) {
    manager->setReply("UserGet", FakeManager::Reply::ok(user("x")).after(std::chrono::milliseconds(1500)));
    // Uses the stub directly, so neither retries nor refresh can hide which deadline applied.
    net::DoroClientStub& stub = client->stub();
    net::CallOptions options = net::MethodRule::get("UserGet").callOptions(fake, std::chrono::milliseconds(300));
    const auto error = waitError(stub.userGet(pb::Empty(), options));
    ASSERT_TRUE(error);
    // 4 is gRPC's DEADLINE_EXCEEDED.
    EXPECT_EQ(error->code(), 4);  // without the caller's deadline the slow answer would arrive
}

// Does not join in advance, because here the outcome of the join is what is tested.
class VersionCheckTest : public NetFixture {};

TEST_F(VersionCheckTest, Outcomes) {
    auto m = startManager();

    // No limits at all: no dialog.
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::success);
    // Limits that are present but have nothing filled in must count the same as no limits.
    app.limits = net::VersionLimits{};
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::success);
    EXPECT_EQ(app.dialogs, 0);

    // A filled limit brings the check into play. The verdict is scripted through the app object
    // and does not come from comparing 1.3.0 with a real version.
    app.limits->latest = "1.3.0";
    app.verdict = GrpcInitErrorType::hasNewVersion;
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::success);  // the check answered compatible
    EXPECT_EQ(app.dialogs, 1);
    EXPECT_TRUE(client->grpcConnected());

    app.verdict = GrpcInitErrorType::forceUpdate;
    // The user declines in the dialog, so the join reports the verdict itself and leaves no
    // connection or channel behind.
    app.dialogProceeds = false;
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::forceUpdate);
    EXPECT_FALSE(client->grpcConnected());
    EXPECT_EQ(client->liveChannel(), nullptr);

    // Skipped once after the user chose to switch managers.
    net::CheckVersionCompatibility::skipNextVersionCheck = true;
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::success);
    // The skip is used up by one join, so the next one meets the same blocking verdict again.
    EXPECT_FALSE(net::CheckVersionCompatibility::skipNextVersionCheck);
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::forceUpdate);
}

// A client without a version dialog: a blocking verdict refuses the join, an update notice does not.
TEST_F(VersionCheckTest, WithoutADialogBlockingVerdictsRefuse) {
    auto m = startManager();
    net::NetServices services = servicesOver(fake, nullptr);
    // Replaces the fixture's client with one whose services have no dialog to show; the joins
    // below go through it.
    client = std::make_unique<net::GrpcClient>(services);
    app.limits = net::VersionLimits{};
    // The limit stays the same for all rows; only the scripted verdict changes, so it alone
    // explains the outcomes.
    app.limits->minimum = "9.0.0";
    struct Case {
        GrpcInitErrorType verdict;
        GrpcInitErrorType join;
    };
    const Case cases[] = {
        {GrpcInitErrorType::forceUpdate, GrpcInitErrorType::forceUpdate},
        {GrpcInitErrorType::incompatible, GrpcInitErrorType::incompatible},
        {GrpcInitErrorType::hasNewVersion, GrpcInitErrorType::success},
        {GrpcInitErrorType::compatible, GrpcInitErrorType::success},
    };
    for (const Case& c : cases) {
        app.verdict = c.verdict;
        EXPECT_EQ(join(*m, true), c.join) << net::toString(c.verdict).toStdString();
        // A refused join must also leave the client disconnected, and an accepted one connected,
        // even right after a refusal in an earlier row.
        EXPECT_EQ(client->grpcConnected(), c.join == GrpcInitErrorType::success);
    }
    EXPECT_EQ(app.dialogs, 0);
}

// A dialog that fails to show refuses a blocking verdict too.
TEST_F(VersionCheckTest, AFailingDialogRefusesABlockingVerdict) {
    class ThrowingDialog : public net::VersionDialog {
    public:
        QCoro::Task<bool> show(std::function<void()>, GrpcInitErrorType) override {
            throw std::runtime_error("no window");
            // Not reached, but it makes the function a coroutine. The exception is therefore kept
            // in the task and comes out where the client awaits it, not at the call to show.
            co_return true;
        }
    } throwing;
    auto m = startManager();
    client = std::make_unique<net::GrpcClient>(servicesOver(fake, &throwing));
    app.limits = net::VersionLimits{};
    app.limits->minimum = "9.0.0";
    app.verdict = GrpcInitErrorType::forceUpdate;
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::forceUpdate);
    EXPECT_EQ(client->liveChannel(), nullptr);
    // With the same failing dialog, a mere update notice must not keep the user out.
    app.verdict = GrpcInitErrorType::hasNewVersion;
    EXPECT_EQ(join(*m, true), GrpcInitErrorType::success);
}

}  // namespace
