/*
 * Checks what the repository methods put on the wire. A table holds one row per call, with the
 * request, metadata, deadline and log lines expected from it; a single test walks the rows, runs
 * each call against the fake manager and compares what arrived. Each row starts with cleared call
 * and log records, so its counts are its own. A second test counts the attempts made under a retry
 * budget of 0.
 */
#include "repos_fixture.h"

#include "shared/common/attribution/registration_attribution.h"

#include <google/protobuf/descriptor.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace repostest;

namespace {

// How a call's parameters appear in the API log. None expects neither a Params nor a Response
// line, Hidden a Params line that carries a placeholder, and Shown the bare Params line. Hidden
// and Shown both expect a Response line.
enum class Log { None, Hidden, Shown };

// One repository method: how to call it, and what must reach the manager.
struct WireCase {
    const char* label;
    const char* method;  // manager method
    std::function<QCoro::Task<bool>(net::UserRepository&, net::LoginRepository&)> invoke;
    std::shared_ptr<google::protobuf::Message> expected;  // the request, field presence included
    // Whether the access token must go along as metadata. Among the UserRepository rows
    // getStripeInfo alone goes without it, and among the LoginRepository rows authFlowResume alone
    // sends it. The false rows matter as much as the true ones, since a token sent there fails the
    // test.
    bool authorization;
    // The deadline in milliseconds the manager should see: 10000 for most rows, 20000 for the
    // three that send a code, 5000 for userLogout and for the rows that pass their own timeout.
    int deadlineMs;
    // The name in the log header, which may differ from the method's own: getServiceNodeList logs
    // as getSNList and mfaQRGet as mfaGetQR.
    const char* apiName;
    // Can't be derived from the request type: mfaUnbind and authFlowResume send pb::Empty and
    // still expect Hidden, while the other pb::Empty rows expect None.
    Log log;
};

// Builds an expected request and lets fill set its fields. Callers must name T, since it can't be
// deduced from a lambda. Without fill no field is set and the message serializes to zero bytes,
// which is what the rows without parameters compare against.
template <class T>
std::shared_ptr<T> msg(std::function<void(T&)> fill = {}) {
    auto m = std::make_shared<T>();
    if (fill) fill(*m);
    return m;
}

// Turns a task of any result type into one of bool, so that rows with different replies fit one
// std::function signature. The payload is dropped here; the table checks what was sent, not what
// came back.
template <class R>
QCoro::Task<bool> ok(QCoro::Task<R> task) {
    auto r = co_await std::move(task);
    co_return r.isSuccess;
}

// Used in expected messages and, for authFlowMfaSetupInitiate, as the argument too. It leaves
// send_only_when_exists unset, unlike the authSendCodeToPhone row, so the two kinds of expected
// phone are not interchangeable.
pb::Auth::Phone phone(const char* cc, const char* number) {
    pb::Auth::Phone p;
    p.set_country_code(cc);
    p.set_number(number);
    return p;
}

// Serves as both the argument of authFlowInit and the device_info expected from it, so a field
// lost on the way shows up as a byte difference.
pb::Device::Info device() {
    pb::Device::Info d;
    d.set_serial_number("serial-1");
    d.set_name("Laptop");
    d.set_category(7);
    return d;
}

using U = net::UserRepository;
using L = net::LoginRepository;

// Each row reads label, manager method, call, expected request, authorization, deadline, log name,
// log mode. A row for a manager method not yet in the table also raises the count checked at the
// end of the test. The expected messages are built with the table, before any call runs.
std::vector<WireCase> cases() {
    // Asked of the repository and not written out, so the getStripeLink row proves that this URL
    // is sent, whatever its text is.
    const std::string checkout = U::checkoutReturnUrl().toStdString();
    return {
        {"userGet", "UserGet", [](U& u, L&) { return ok(u.userGet()); }, msg<pb::Empty>(), true, 10000, "userGet",
         Log::None},
        {"userGet with the caller's timeout", "UserGet",
         [](U& u, L&) { return ok(u.userGet(0, std::chrono::milliseconds(5000))); }, msg<pb::Empty>(), true, 5000,
         "userGet", Log::None},
        {"userLogout", "AuthLogout", [](U& u, L&) { return ok(u.userLogout()); }, msg<pb::Empty>(), true, 5000,
         "userLogout", Log::None},
        {"getNetworkList", "ClientListNetworks", [](U& u, L&) { return ok(u.getNetworkList()); }, msg<pb::Empty>(),
         true, 10000, "getNetworkList", Log::None},
        {"getServiceNodeList", "ClientListServiceNodes",
         [](U& u, L&) { return ok(u.getServiceNodeList("net-1", 0, std::chrono::milliseconds(5000))); },
         msg<pb::Network::Id>([](auto& m) { m.set_id("net-1"); }), true, 5000, "getSNList", Log::Shown},
        {"getDeviceList", "DeviceList", [](U& u, L&) { return ok(u.getDeviceList()); }, msg<pb::Empty>(), true, 10000,
         "getDeviceList", Log::None},
        {"deviceUpdateInfo", "DeviceUpdateInfo",
         [](U& u, L&) {
             pb::Device::UpdateInfoReq r;
             r.set_device_id("d1");
             r.set_version("2.0");
             return ok(u.deviceUpdateInfo(r));
         },
         msg<pb::Device::UpdateInfoReq>([](auto& m) {
             m.set_device_id("d1");
             m.set_version("2.0");
         }),
         true, 10000, "deviceUpdateInfo", Log::Hidden},
        {"renameDevice", "DeviceRename", [](U& u, L&) { return ok(u.renameDevice("d1", "Desk")); },
         msg<pb::Device::RenameReq>([](auto& m) {
             m.set_device_id("d1");
             m.set_new_name("Desk");
         }),
         true, 10000, "renameDevice", Log::Shown},
        {"unbindDevice", "DeviceUnbind", [](U& u, L&) { return ok(u.unbindDevice("d1")); },
         msg<pb::Device::UnbindReq>([](auto& m) { m.set_device_id("d1"); }), true, 10000, "unbindDevice", Log::Shown},
        {"renameUser", "UserRename", [](U& u, L&) { return ok(u.renameUser("bob")); },
         msg<pb::User::RenameReq>([](auto& m) { m.set_new_username("bob"); }), true, 10000, "renameUser", Log::Shown},
        {"setPassword", "UserSetPassword", [](U& u, L&) { return ok(u.setPassword("s3cret!")); },
         msg<pb::User::SetPasswordReq>([](auto& m) { m.set_password("s3cret!"); }), true, 10000, "userSetPassword",
         Log::Hidden},
        {"userDelete", "UserDelete", [](U& u, L&) { return ok(u.userDelete()); }, msg<pb::Empty>(), true, 10000,
         "userDelete", Log::None},
        {"enableMfa", "UserUpdateMfa", [](U& u, L&) { return ok(u.enableMfa()); },
         msg<pb::User::UpdateMfaReq>([](auto& m) { m.set_enabled(true); }), true, 10000, "enableMfa", Log::Shown},
        {"disableMfa", "UserUpdateMfa", [](U& u, L&) { return ok(u.disableMfa()); },
         msg<pb::User::UpdateMfaReq>([](auto& m) { m.set_enabled(false); }), true, 10000, "disableMfa", Log::Shown},
        {"mfaQRGet", "AuthGenerateTotpQrCode", [](U& u, L&) { return ok(u.mfaQRGet()); }, msg<pb::Empty>(), true, 10000,
         "mfaGetQR", Log::None},
        {"mfaBind", "AuthBindTotp", [](U& u, L&) { return ok(u.mfaBind("123456")); },
         msg<pb::Auth::BindTotp>([](auto& m) { m.set_code("123456"); }), true, 10000, "mfaBind", Log::Hidden},
        {"mfaUnbind", "AuthUnbindTotp", [](U& u, L&) { return ok(u.mfaUnbind()); }, msg<pb::Empty>(), true, 10000,
         "mfaUnbind", Log::Hidden},
        {"bindEmail", "AuthBindEmail", [](U& u, L&) { return ok(u.bindEmail("a@b.c", "111222")); },
         msg<pb::Auth::BindEmail>([](auto& m) {
             m.set_email("a@b.c");
             m.set_code("111222");
         }),
         true, 10000, "bindEmail", Log::Hidden},
        {"unbindEmail", "AuthUnbindEmail", [](U& u, L&) { return ok(u.unbindEmail()); }, msg<pb::Empty>(), true, 10000,
         "unbindEmail", Log::None},
        {"bindPhone", "AuthBindPhone", [](U& u, L&) { return ok(u.bindPhone("86", "13800000000", "111222")); },
         msg<pb::Auth::BindPhone>([](auto& m) {
             *m.mutable_phone() = phone("86", "13800000000");
             m.set_code("111222");
         }),
         true, 10000, "bindPhone", Log::Hidden},
        {"unbindPhone", "AuthUnbindPhone", [](U& u, L&) { return ok(u.unbindPhone()); }, msg<pb::Empty>(), true, 10000,
         "unbindPhone", Log::None},
        {"bindGoogle", "AuthBindGoogleId", [](U& u, L&) { return ok(u.bindGoogle("g-token")); },
         msg<pb::Auth::BindGoogle>([](auto& m) { m.set_id_token("g-token"); }), true, 10000, "bindGoogle", Log::Hidden},
        {"unbindGoogle", "AuthUnbindGoogleId", [](U& u, L&) { return ok(u.unbindGoogle()); }, msg<pb::Empty>(), true,
         10000, "unbindGoogle", Log::None},
        {"bindAppleID", "AuthBindAppleId", [](U& u, L&) { return ok(u.bindAppleID("a-token")); },
         msg<pb::Auth::BindApple>([](auto& m) { m.set_id_token("a-token"); }), true, 10000, "bindAppleId", Log::Hidden},
        {"unbindAppleID", "AuthUnbindAppleId", [](U& u, L&) { return ok(u.unbindAppleID()); }, msg<pb::Empty>(), true,
         10000, "unbindAppleId", Log::None},
        {"authGetPasskeyBindChallenge", "AuthGetPasskeyBindChallenge",
         [](U& u, L&) { return ok(u.authGetPasskeyBindChallenge("m.example", "acc-1")); },
         msg<pb::Auth::PasskeyDomain>([](auto& m) {
             m.set_domain("m.example");
             m.set_account_id("acc-1");
         }),
         true, 10000, "authGetPasskeyBindChallenge", Log::Shown},
        {"authBindPasskey", "AuthBindPasskey", [](U& u, L&) { return ok(u.authBindPasskey("m.example", "s1", "{}")); },
         msg<pb::Auth::BindPasskey>([](auto& m) {
             m.set_domain("m.example");
             m.set_session_id("s1");
             m.set_data("{}");
         }),
         true, 10000, "authBindPasskey", Log::Hidden},
        {"authUnbindPasskey", "AuthUnbindPasskey", [](U& u, L&) { return ok(u.authUnbindPasskey("acc-1", "pk-1")); },
         msg<pb::Auth::UnbindPasskey>([](auto& m) {
             m.set_account_id("acc-1");
             m.set_passkey_id("pk-1");
         }),
         true, 10000, "authUnbindPasskey", Log::Shown},
        {"getStripeInfo", "GetStripeProductInfo", [](U& u, L&) { return ok(u.getStripeInfo()); }, msg<pb::Empty>(),
         false, 10000, "getStripeInfo", Log::None},
        {"getStripeLink", "GetStripePaymentLink", [](U& u, L&) { return ok(u.getStripeLink("yearly", "Pro")); },
         msg<pb::Subscription::PaymentLinkReq>([checkout](auto& m) {
             m.set_subscription_type("yearly");
             // The caller passes neither a quantity nor a redirect URL, so the repository must add
             // both itself.
             m.set_quantity(1);
             m.set_redirect_url(checkout);
             m.set_product_name("Pro");
         }),
         true, 10000, "getStripeLink", Log::Hidden},
        {"getStripePortal", "GetStripeBillingPortalUrl", [](U& u, L&) { return ok(u.getStripePortal()); },
         msg<pb::Subscription::PortalUrlReq>(), true, 10000, "getStripePortal", Log::Hidden},

        // ----- sign-in, password flow and code sends -----
        {"authFlowInit", "AuthFlowInit",
         [](U&, L& l) {
             // The two nullopt arguments must leave their fields unset; the expected request has
             // the device, the method and the e-mail alone.
             return ok(l.authFlowInit(device(), pb::Auth::CREDENTIAL_EMAIL_CODE, std::nullopt, std::nullopt,
                                      QString("a@b.c")));
         },
         msg<pb::Auth::FlowInitReq>([](auto& m) {
             *m.mutable_device_info() = device();
             m.set_method(pb::Auth::CREDENTIAL_EMAIL_CODE);
             m.set_email("a@b.c");
         }),
         false, 10000, "authFlowInit", Log::Hidden},
        {"authFlowGetChallenge without an MFA method", "AuthFlowGetChallenge",
         [](U&, L& l) { return ok(l.authFlowGetChallenge("flow-1")); },
         msg<pb::Auth::FlowChallengeReq>([](auto& m) { m.set_flow_token("flow-1"); }), false, 10000,
         "authFlowGetChallenge", Log::Hidden},
        {"authFlowGetChallenge with one", "AuthFlowGetChallenge",
         [](U&, L& l) { return ok(l.authFlowGetChallenge("flow-1", pb::Auth::MFA_METHOD_TOTP)); },
         msg<pb::Auth::FlowChallengeReq>([](auto& m) {
             m.set_flow_token("flow-1");
             m.set_mfa_method(pb::Auth::MFA_METHOD_TOTP);
         }),
         false, 10000, "authFlowGetChallenge", Log::Hidden},
        {"authFlowVerify without attribution", "AuthFlowVerify",
         [](U&, L& l) { return ok(l.authFlowVerify("flow-1", QString("pw"))); },
         msg<pb::Auth::FlowVerifyReq>([](auto& m) {
             m.set_flow_token("flow-1");
             m.set_password("pw");
         }),
         false, 10000, "authFlowVerify", Log::Hidden},
        {"authFlowVerify with a platform-only attribution", "AuthFlowVerify",
         [](U&, L& l) {
             // Five of the six values are empty. The expected request has platform and none of the
             // other attribution fields, so an empty value sent as a set field would change the
             // bytes.
             doro::RegistrationAttribution platformOnly("windows", "", "", "", "", "");
             return ok(
                 l.authFlowVerify("flow-1", std::nullopt, QString("111222"), std::nullopt, std::nullopt, platformOnly));
         },
         msg<pb::Auth::FlowVerifyReq>([](auto& m) {
             m.set_flow_token("flow-1");
             m.set_code("111222");
             m.set_platform("windows");
         }),
         false, 10000, "authFlowVerify", Log::Hidden},
        {"authFlowVerify with a full attribution", "AuthFlowVerify",
         [](U&, L& l) {
             // Six different values, so that two fields swapped on the way to the request can't go
             // unnoticed.
             doro::RegistrationAttribution full("windows", "tiktok", "med", "camp", "sess", "vis");
             return ok(l.authFlowVerify("flow-1", std::nullopt, std::nullopt, std::nullopt, QString("gid"), full));
         },
         msg<pb::Auth::FlowVerifyReq>([](auto& m) {
             m.set_flow_token("flow-1");
             m.set_google_id_token("gid");
             m.set_platform("windows");
             m.set_utm_source("tiktok");
             m.set_utm_medium("med");
             m.set_utm_campaign("camp");
             m.set_session_id("sess");
             m.set_visitor_id("vis");
         }),
         false, 10000, "authFlowVerify", Log::Hidden},
        {"authFlowMfaVerify", "AuthFlowMfaVerify", [](U&, L& l) { return ok(l.authFlowMfaVerify("flow-1", "654321")); },
         msg<pb::Auth::FlowMfaReq>([](auto& m) {
             m.set_flow_token("flow-1");
             m.set_code("654321");
         }),
         false, 10000, "authFlowMfaVerify", Log::Hidden},
        {"authFlowMfaSetupInitiate", "AuthFlowMfaSetupInitiate",
         [](U&, L& l) {
             return ok(l.authFlowMfaSetupInitiate("flow-1", pb::Auth::MFA_METHOD_SMS, phone("1", "5550100")));
         },
         msg<pb::Auth::FlowMfaSetupInitReq>([](auto& m) {
             m.set_flow_token("flow-1");
             m.set_method(pb::Auth::MFA_METHOD_SMS);
             *m.mutable_phone() = phone("1", "5550100");
         }),
         false, 10000, "authFlowMfaSetupInitiate", Log::Hidden},
        {"authFlowMfaSetupConfirm", "AuthFlowMfaSetupConfirm",
         [](U&, L& l) { return ok(l.authFlowMfaSetupConfirm("flow-1", "654321")); },
         msg<pb::Auth::FlowMfaReq>([](auto& m) {
             m.set_flow_token("flow-1");
             m.set_code("654321");
         }),
         false, 10000, "authFlowMfaSetupConfirm", Log::Hidden},
        {"authFlowResume", "AuthFlowResume", [](U&, L& l) { return ok(l.authFlowResume()); }, msg<pb::Empty>(), true,
         10000, "authFlowResume", Log::Hidden},
        {"authPasswordFlowInit with none", "AuthPasswordFlowInit",
         [](U&, L& l) { return ok(l.authPasswordFlowInit()); }, msg<pb::Auth::PasswordFlowInitReq>(), false, 10000,
         "authPasswordFlowInit", Log::Shown},
        {"authPasswordFlowInit with an e-mail", "AuthPasswordFlowInit",
         [](U&, L& l) { return ok(l.authPasswordFlowInit(std::nullopt, std::nullopt, QString("a@b.c"))); },
         msg<pb::Auth::PasswordFlowInitReq>([](auto& m) { m.set_email("a@b.c"); }), false, 10000,
         "authPasswordFlowInit", Log::Shown},
        {"authPasswordFlowSendCode", "AuthPasswordFlowSendCode",
         [](U&, L& l) { return ok(l.authPasswordFlowSendCode("flow-2", 2)); },
         msg<pb::Auth::PasswordFlowSendCodeReq>([](auto& m) {
             m.set_flow_token("flow-2");
             m.set_method(2);
         }),
         false, 20000, "authPasswordFlowSendCode", Log::Hidden},
        {"authPasswordFlowVerify", "AuthPasswordFlowVerify",
         [](U&, L& l) { return ok(l.authPasswordFlowVerify("flow-2", std::nullopt, QString("old"))); },
         msg<pb::Auth::PasswordFlowVerifyReq>([](auto& m) {
             m.set_flow_token("flow-2");
             m.set_old_password("old");
         }),
         false, 10000, "authPasswordFlowVerify", Log::Hidden},
        {"authPasswordFlowComplete", "AuthPasswordFlowComplete",
         [](U&, L& l) { return ok(l.authPasswordFlowComplete("flow-2", "new-pw")); },
         msg<pb::Auth::PasswordFlowCompleteReq>([](auto& m) {
             m.set_flow_token("flow-2");
             m.set_new_password("new-pw");
         }),
         false, 10000, "authPasswordFlowComplete", Log::Hidden},
        {"authSendCodeToEmail", "AuthSendCodeToEmail", [](U&, L& l) { return ok(l.authSendCodeToEmail("a@b.c")); },
         msg<pb::Auth::Email>([](auto& m) { m.set_email("a@b.c"); }), false, 20000, "authSendCodeToEmail", Log::Hidden},
        {"authSendCodeToPhone", "AuthSendCodeToPhone",
         [](U&, L& l) { return ok(l.authSendCodeToPhone("86", "13800000000")); }, msg<pb::Auth::Phone>([](auto& m) {
             m.set_country_code("86");
             m.set_number("13800000000");
             // Set to false on purpose: where the field tracks presence, this puts it into the
             // expected bytes, and a request that left it out would differ.
             m.set_send_only_when_exists(false);
         }),
         false, 20000, "authSendCodeToPhone", Log::Hidden},
    };
}

class RepositoryWireTest : public ReposFixture {};

// Runs every row in turn and checks the call from four sides: the request, the authorization
// metadata, the deadline and the log. EXPECT lets a row report several differences at once, while
// a failed ASSERT ends the whole test and the rows after it don't run.
TEST_F(RepositoryWireTest, EveryMethodSendsItsRequestAsTheManagerReadsIt) {
    const auto table = cases();
    std::set<std::string> methods;
    for (const WireCase& c : table) {
        SCOPED_TRACE(c.label);
        methods.insert(c.method);
        // Several rows can share a manager method. Without this the second of the three
        // AuthFlowVerify rows would find two calls where one is expected.
        manager->clearCalls();
        manager->setReply(c.method, FakeManager::Reply::ok());
        // Drops the lines of the row before, which would otherwise satisfy or spoil the log
        // checks.
        apiLog.clear();

        ASSERT_TRUE(QCoro::waitFor(c.invoke(*users, *logins)));

        const auto calls = manager->calls(c.method);
        // Guards the indexing that follows and shows that the call went out once, with no repeat.
        ASSERT_EQ(calls.size(), 1u);
        const auto& request = *calls[0].requests.at(0);
        // Parsed with the .proto's input type of the method; nothing it does not know.
        EXPECT_EQ(request.GetDescriptor(), c.expected->GetDescriptor());
        // This looks at the top-level message; a stray field in a nested one would still show in
        // the byte comparison below.
        EXPECT_TRUE(request.GetReflection()->GetUnknownFields(request).empty());
        // Same bytes: the same fields set, also those set to their default.
        EXPECT_EQ(request.SerializeAsString(), c.expected->SerializeAsString())
            << "got " << request.ShortDebugString() << "\nwant " << c.expected->ShortDebugString();

        // Rows without authorization expect the marker for a missing key, so even a header with an
        // empty value would fail them.
        EXPECT_EQ(metadataValue(calls[0], "authorization"), c.authorization ? "access-1" : "<absent>");
        // A call without a deadline must fail here, before the optional is read.
        ASSERT_TRUE(calls[0].deadline.has_value());
        // The transport rounds the deadline up slightly.
        EXPECT_LE(calls[0].deadline->count(), c.deadlineMs * 21 / 20);
        // Part of the time may be used up before the manager looks. For 10000 the accepted range
        // is above 8000 up to 10500, for 5000 it is above 4000 up to 5250, so no two of the
        // table's deadlines can be confused.
        EXPECT_GT(calls[0].deadline->count(), c.deadlineMs * 4 / 5);

        // The leading sign and the trailing bar enclose the name, so bindEmail can't match a line
        // of unbindEmail. One match means that the call was logged under this name once.
        const QString header = QStringLiteral("🔗 %1 |").arg(QString::fromLatin1(c.apiName));
        EXPECT_TRUE(apiLog.filter(header).size() == 1) << apiLog.join('\n').toStdString();
        // contains compares whole lines, so the bare Params line and the one with the placeholder
        // don't match each other.
        const bool shown = apiLog.contains(QStringLiteral("║ Params"));
        const bool hidden = apiLog.contains(QStringLiteral("║ Params [参数已隐藏]"));
        EXPECT_EQ(shown, c.log == Log::Shown);
        EXPECT_EQ(hidden, c.log == Log::Hidden);
        // A row that logs no parameters logs no response either.
        EXPECT_EQ(apiLog.contains(QStringLiteral("║ Response")), c.log != Log::None) << apiLog.join('\n').toStdString();
    }
    // All 43 methods of the two repositories (enableMfa and disableMfa share one manager method).
    EXPECT_EQ(methods.size(), 42u);
}

// The budget of 0 allows one attempt only, except the one after a token refresh.
TEST_F(RepositoryWireTest, ZeroBudgetRetriesOnlyAfterATokenRefresh) {
    // A standing reply: a second attempt would meet the same error and raise the count.
    manager->setReply("ClientListServiceNodes", FakeManager::Reply::error(grpc::StatusCode::UNAVAILABLE, "down"));
    auto r = QCoro::waitFor(users->getServiceNodeList("net-1", 0, std::chrono::milliseconds(5000)));
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(manager->callCount("ClientListServiceNodes"), 1);

    manager->clearCalls();
    // The queued reply answers the first attempt, and the standing one set next answers the
    // repeat.
    manager->queueReply("ClientListServiceNodes", FakeManager::Reply::envelope("shared.auth.access_token_expired"));
    manager->setReply("ClientListServiceNodes", FakeManager::Reply::ok());
    // Tokens that differ from the first pair, so the metadata shows which one an attempt used.
    auto tokens = std::make_shared<pb::Auth::Tokens>();
    tokens->set_access_token("access-2");
    tokens->set_refresh_token("refresh-2");
    manager->setReply("AuthRefreshToken", FakeManager::Reply::ok(tokens));
    r = QCoro::waitFor(users->getServiceNodeList("net-1", 0, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(r.isSuccess);
    const auto calls = manager->calls("ClientListServiceNodes");
    ASSERT_EQ(calls.size(), 2u);
    // The token is read inside each attempt.
    EXPECT_EQ(metadataValue(calls[0], "authorization"), "access-1");
    // The repeat must have picked up the refreshed token and not the one the call began with.
    EXPECT_EQ(metadataValue(calls[1], "authorization"), "access-2");
}

}  // namespace
