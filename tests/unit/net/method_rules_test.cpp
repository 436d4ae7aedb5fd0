/*
 * Holds the MethodRule rows against the service descriptor and checks what a call takes from its
 * row. The first test goes through the methods of the service, finds each row by name and compares
 * streaming kind and path. The others sample rows for deadline, authorization header, retry count,
 * API name and log treatment. TestServices supplies the token, so the expected header is known
 * exactly.
 */
#include "shared/net/doro_client_methods.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/base_repository.h"
#include "test_services.h"

#include "manager/v25/client.grpc.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

using net::MethodRule;

namespace {

TEST(MethodRules, CoverTheServiceExactly) {
    const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
        manager::v25::client::DoroClient::service_full_name());
    ASSERT_TRUE(service);
    ASSERT_EQ(service->method_count(), 54);
    // Equal counts close the gap that the loop leaves open: it finds a row for each method, and
    // with 54 on both sides there is no room for a row without a method.
    ASSERT_EQ(MethodRule::all().size(), 54u);
    for (int i = 0; i < service->method_count(); ++i) {
        const auto* m = service->method(i);
        const MethodRule* rule = MethodRule::find(QString::fromStdString(m->name()));
        ASSERT_TRUE(rule) << m->name();
        // Server streaming is tested first, so a method that streams both ways would be expected
        // as ServerStream.
        const auto expected = m->server_streaming()   ? MethodRule::Kind::ServerStream
                              : m->client_streaming() ? MethodRule::Kind::ClientStream
                                                      : MethodRule::Kind::Unary;
        EXPECT_EQ(rule->kind, expected) << m->name();
        // The path has the form "/package.Service/Method", as in
        // "/manager.v25.client.DoroClient/UserGet".
        EXPECT_EQ(rule->path().toStdString(), "/" + service->full_name() + "/" + m->name());
    }
}

TEST(MethodRules, DeadlinesAndMetadata) {
    nettest::TestServices tokens;
    // Rows with auth send this token bare, without a scheme word such as Bearer in front.
    tokens.access = QStringLiteral("tok");
    struct Case {
        const char* method;
        // Empty means the row's own deadline applies. UserGet shows both cases: 5000 from the
        // caller gives 5000, and nothing gives 10000.
        std::optional<int> callerMs;
        // Nullopt expects no timeout at all, as for ClientConnectTunnel, which differs from a
        // timeout of zero.
        std::optional<int> deadlineMs;
        // The name prefix does not decide this: AuthFlowInit goes out without the token,
        // AuthFlowResume with it.
        bool auth;
    };
    const Case cases[] = {
        {"UserRename", {}, 10000, true},
        {"AuthFlowInit", {}, 10000, false},
        {"AuthSendCodeToPhone", {}, 20000, false},
        {"AuthLogout", {}, 5000, true},
        {"UserGet", 5000, 5000, true},
        {"UserGet", {}, 10000, true},
        {"AuthRefreshToken", {}, 15000, false},
        {"ClientReport", {}, 3000, true},
        {"ClientConnectTunnel", {}, std::nullopt, false},
        {"DownloadFile", {}, 60000, true},
        {"UploadFile", {}, 30000, true},
        {"GetGlobalConfiguration", {}, 10000, false},
        {"AuthFlowResume", {}, 10000, true},
    };
    for (const Case& c : cases) {
        const MethodRule* rule = MethodRule::find(c.method);
        ASSERT_TRUE(rule) << c.method;
        std::optional<std::chrono::milliseconds> caller;
        if (c.callerMs) caller = std::chrono::milliseconds(*c.callerMs);
        const auto o = rule->callOptions(tokens, caller);
        // Presence is compared first, so a missing deadline is reported here and the values are
        // read only when both exist.
        EXPECT_EQ(o.timeout.has_value(), c.deadlineMs.has_value()) << c.method;
        if (o.timeout && c.deadlineMs) {
            EXPECT_EQ(o.timeout->count(), *c.deadlineMs) << c.method;
        }
        EXPECT_EQ(!o.metadata.empty(), c.auth) << c.method;
        if (c.auth) {
            EXPECT_EQ(o.metadata, (std::vector<std::pair<std::string, std::string>>{{"authorization", "tok"}}));
        }
    }
    EXPECT_EQ(MethodRule::find("ClientListNetworks")->maxRetries, 2);
    EXPECT_EQ(QString(MethodRule::find("UserUpdateMfa")->apiName), "enableMfa|disableMfa");
    // A method name without a row is a programming error, so get throws instead of returning a
    // default row.
    EXPECT_THROW(MethodRule::get("NoSuchMethod"), std::logic_error);
}

}  // namespace

namespace {

// The call wrapper's settings come from the row: the API name (the caller picks only among the
// names a row offers) and what the log shows of the request.
TEST(MethodRules, ApiNamesAndLogTreatment) {
    using net::CallRules;
    EXPECT_EQ(CallRules::apiNameOf(MethodRule::get("UserRename"), ""), "renameUser");
    // A row with a single name ignores what the caller passes.
    EXPECT_EQ(CallRules::apiNameOf(MethodRule::get("UserRename"), "somethingElse"), "renameUser");
    EXPECT_EQ(CallRules::apiNameOf(MethodRule::get("UserUpdateMfa"), "disableMfa"), "disableMfa");
    // Where a row offers several names, one that is not among them falls back to the method name,
    // so arbitrary caller text does not become an API name.
    EXPECT_EQ(CallRules::apiNameOf(MethodRule::get("UserUpdateMfa"), "dropTables"), "UserUpdateMfa");
    EXPECT_EQ(CallRules::apiNameOf(MethodRule::get("Ping"), ""), "Ping");
    EXPECT_EQ(MethodRule::get("AuthFlowVerify").logParams, MethodRule::LogParams::Hidden);
    EXPECT_EQ(MethodRule::get("AuthGenerateTotpQrCode").logParams, MethodRule::LogParams::None);
}

}  // namespace
