/*
 * Tests the helpers that split a manager address into host and port, and those that turn server
 * errors into codes, texts and toasts. The parsing and text lookups are checked through tables of
 * input and expected result. The toast tests need more setup: a fixture swaps in a fake clock,
 * clears the throttle and collects toasts in a list. There, events are pumped before a
 * check-network toast is looked for or ruled out.
 */
#include "shared/net/error_code_messages.h"
#include "shared/net/error_codes.h"
#include "shared/net/grpc_error_envelope.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/manager_address.h"
#include "shared/net/net_services.h"
#include "test_services.h"

#include "kit/clock.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

using namespace net;

namespace {

// An address is trimmed and lowercased, and gets port 7926 when it names none. The host needs at
// least one dot, so "localhost" is refused. Labels hold up to 63 characters, may not be empty,
// start or end with a hyphen, or contain an underscore.
TEST(ManagerAddress, Rules) {
    const QString label63(63, QLatin1Char('a'));
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters.
    const QString host253 = label63 + "." + label63 + "." + label63 + "." + QString(61, QLatin1Char('b'));
    // One character over the limit in total: 63 * 3 + 3 + 62 = 254. Each label is still within 63,
    // so only the check on the whole length can refuse it.
    const QString host254 = label63 + "." + label63 + "." + label63 + "." + QString(62, QLatin1Char('b'));
    // Guards the sum above, since a miscounted host would no longer test the limit itself.
    ASSERT_EQ(host253.size(), 253);
    struct Case {
        QString address;
        GrpcInitErrorType result;
        QString host;
        int port;
    };
    // A port with nothing before it, as in ":7926", counts as an empty address and not as a
    // malformed one, while a colon with nothing after it is malformed.
    const Case cases[] = {
        {"manager.example.com", GrpcInitErrorType::success, "manager.example.com", 7926},
        {"  Manager.Example.COM  ", GrpcInitErrorType::success, "manager.example.com", 7926},
        {"manager.example.com:8443", GrpcInitErrorType::success, "manager.example.com", 8443},
        {"127.0.0.1:50051", GrpcInitErrorType::success, "127.0.0.1", 50051},
        {"manager.example.com:abc", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"manager.example.com:", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"https://manager.example.com", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {":7926", GrpcInitErrorType::addressEmpty, "", 0},
        {"", GrpcInitErrorType::addressEmpty, "", 0},
        {"localhost", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"a..b.com", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"-a.b.com", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"a-.b.com", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"a_b.example.com", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"[::1]:7926", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {host253, GrpcInitErrorType::success, host253, 7926},
        {host254, GrpcInitErrorType::invalidAddressFormat, "", 0},
        {QString(64, QLatin1Char('a')) + ".com", GrpcInitErrorType::invalidAddressFormat, "", 0},
        // Ports outside 1..65535 are not addresses.
        {"manager.example.com:0", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"manager.example.com:65535", GrpcInitErrorType::success, "manager.example.com", 65535},
        {"manager.example.com:65536", GrpcInitErrorType::invalidAddressFormat, "", 0},
        {"manager.example.com:-1", GrpcInitErrorType::invalidAddressFormat, "", 0},
    };
    for (const Case& c : cases) {
        const ManagerAddress a = ManagerAddress::parse(c.address);
        EXPECT_EQ(a.result, c.result) << c.address.toStdString();
        // Host and port are compared for accepted addresses only, so those columns mean nothing in
        // the rows that expect an error.
        if (c.result == GrpcInitErrorType::success) {
            EXPECT_EQ(a.host, c.host) << c.address.toStdString();
            EXPECT_EQ(a.port, c.port) << c.address.toStdString();
        }
    }
    // The text form carries the type name in front of the value name.
    EXPECT_EQ(toString(GrpcInitErrorType::hasNewVersion), "GrpcInitErrorType.hasNewVersion");
}

// An envelope needs a JSON object whose code is a non-empty string. reason and trace_id may be
// absent, and a null reason is accepted, but a value of another type, such as 5 or true, rejects
// the whole message. Spaces around the object are allowed, and an extra member such as chain does
// no harm.
TEST(GrpcErrorEnvelope, Parsing) {
    struct Case {
        int status;
        QString message;
        bool envelope;
        QString code;
    };
    const Case cases[] = {
        {16, R"(  {"code":"shared.system.timeout","reason":"slow","trace_id":"t1"}  )", true, "shared.system.timeout"},
        {3, R"({"code":"shared.request.malformed","reason":null,"chain":["a",1]})", true, "shared.request.malformed"},
        {3, "{}", false, ""},
        {3, R"({"code":12})", false, ""},
        {3, R"({"code":""})", false, ""},
        {3, R"({"code":"shared.x","reason":5})", false, ""},
        {3, R"({"code":"shared.x","trace_id":true})", false, ""},
        {3, "not json at all", false, ""},
        {3, "{not json}", false, ""},
        {3, R"(["code"])", false, ""},
        // Transport errors never carry one.
        {14, R"({"code":"shared.system.unavailable"})", false, ""},
    };
    for (const Case& c : cases) {
        const auto env = GrpcErrorEnvelope::tryParse(c.status, c.message);
        EXPECT_EQ(env.has_value(), c.envelope) << c.message.toStdString();
        // The code can be read only when there is an envelope. The check above has already
        // compared its presence with the row.
        if (env) {
            EXPECT_EQ(env->code, c.code);
        }
    }
    const auto full = GrpcErrorEnvelope::tryParse(
        16,
        R"({"code":"shared.auth.access_token_expired","meta":{"n":3,"s":"x","z":null,"b":true},"reason":"r","trace_id":"abc"})");
    ASSERT_TRUE(full);
    // Meta values are turned into text whatever their JSON type: 3 becomes "3" and true becomes
    // "true". A null is left out instead of being stored as an empty string.
    EXPECT_EQ(full->meta.value("n"), "3");
    EXPECT_EQ(full->meta.value("s"), "x");
    EXPECT_EQ(full->meta.value("b"), "true");
    EXPECT_FALSE(full->meta.contains("z"));
    EXPECT_EQ(full->reason, "r");
    EXPECT_EQ(full->traceId, "abc");
    // Unlike a reason of the wrong type, a meta that is not an object does not reject the
    // envelope; it just leaves the map empty.
    const auto badMeta = GrpcErrorEnvelope::tryParse(3, R"({"code":"c.d","meta":[1,2]})");
    ASSERT_TRUE(badMeta);
    EXPECT_TRUE(badMeta->meta.isEmpty());
}

TEST(ErrorCodeMessages, TableAndFallbacks) {
    // The exact sizes pin the tables, so adding or removing a code or verb means changing these
    // numbers too.
    EXPECT_EQ(ErrorCodeMessages::codeCount(), 158);
    EXPECT_EQ(ErrorCodeMessages::verbCount(), 15);
    struct Case {
        QString code;
        QString zh;
        QString en;
    };
    // Codes outside the table are matched by their ending. "shared.x.state.invalid" gets the text
    // about the current state, from its last two parts, and "shared.x.read_only" is matched by its
    // last part. A code with no known ending, or an empty one, gets the general failure text.
    const Case cases[] = {
        {"shared.auth.access_token_expired", "身份验证令牌已过期，请登录以续订",
         "The authentication token has expired. Please log in to renew it."},
        {"shared.auth.flow_token_expired", "流程已过期，请重新开始", "The session has expired. Please start again."},
        {"shared.auth.verification.rate_limited", "验证码发送过于频繁，请稍后重试",
         "Verification code sent too frequently. Please wait for a while."},
        {"shared.concurrency.lock_unavailable", "系统繁忙，请稍后重试", "System busy, please try again later."},
        {"shared.system.internal", "发生内部错误，请联系管理员",
         "An internal server error occurred. Please contact the administrator."},
        {"doro.service_node.ip_allocate_failed", "分配IP地址失败，请联系管理员",
         "Failed to assign an IP address. Please contact the administrator."},
        // Not in the table: the verb, the last two parts first.
        {"shared.foo.name_already_exists", "名称已存在", "Name already exists."},
        {"shared.x.state.invalid", "当前状态下不允许此操作", "Operation not allowed in current state."},
        {"shared.x.read_only", "该项不可修改", "This item is read-only."},
        {"rate_limited", "操作过于频繁，请稍后再试", "Too many attempts, please try again later."},
        {"shared.foo.bar", "操作失败，请稍后重试", "Operation failed, please try again"},
        {"", "操作失败，请稍后重试", "Operation failed, please try again"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorCodeMessages::localize(c.code, "zh"), c.zh) << c.code.toStdString();
        EXPECT_EQ(ErrorCodeMessages::localize(c.code, "en"), c.en) << c.code.toStdString();
    }
    // A regional form such as "en_GB" counts as English, while a language without texts, such as
    // "fr", gets the Chinese one.
    EXPECT_EQ(ErrorCodeMessages::localize("shared.account.disabled", "en_GB"), "Account disabled.");
    EXPECT_EQ(ErrorCodeMessages::localize("shared.account.disabled", "fr"), "账号已被禁用");
    // A placeholder without a value is replaced by nothing, so the space before {unknown} stays
    // and the result ends in "code .".
    EXPECT_EQ(
        ErrorCodeMessages::interpolate("Wait {seconds}s for {what} {unknown}.", {{"seconds", "30"}, {"what", "code"}}),
        "Wait 30s for code .");
    // Parameters that the text does not use are ignored.
    EXPECT_EQ(ErrorCodeMessages::localize("shared.account.disabled", "en", {{"x", "y"}}), "Account disabled.");
}

// The prefix does not decide. "shared.auth.session_expired" is no auth failure although it starts
// with "shared.auth.", and of the two account codes only the one for a missing account counts.
TEST(ErrorCodes, Predicates) {
    EXPECT_TRUE(ErrorCodes::isAuthFailure("shared.auth.permission_denied"));
    EXPECT_TRUE(ErrorCodes::isAuthFailure("shared.account.not_found"));
    EXPECT_FALSE(ErrorCodes::isAuthFailure("shared.account.disabled"));
    EXPECT_FALSE(ErrorCodes::isAuthFailure("shared.auth.session_expired"));
    EXPECT_TRUE(ErrorCodes::isFlowFatal("shared.auth.verification.attempts_exhausted"));
    EXPECT_FALSE(ErrorCodes::isFlowFatal("shared.auth.mfa.needed"));
}

// Gives each test a clock it can move by hand and a list of the toasts shown.
class ToastTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Clock::setInstance(&clock);
        // The throttle is static and outlives a single test, so without this a toast from an
        // earlier test could suppress the first one here.
        GrpcErrorMessage::resetCheckNetworkThrottle();
    }
    // The clock is a member of the fixture, so the global pointer has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { kit::Clock::setInstance(nullptr); }
    void flush() { QCoreApplication::processEvents(); }

    kit::FakeClock clock;
    // Must stay above services and toasts, which are initialised from it in declaration order.
    nettest::TestServices app;
    const net::NetServices services = app.services();
    QStringList& toasts = app.toasts;
};

// Toasts are requested at 0, 500 and 900 ms. The second is dropped and the third shown, so the
// pause counts from the last toast shown: the dropped request is just 400 ms old by then and does
// not start a new wait.
TEST_F(ToastTest, CheckNetworkToastIsThrottled) {
    const NetError down = NetError::status(14, "failed to connect to all addresses");
    GrpcErrorMessage::getGenericErrorMsg(services, down);
    clock.advance(500);
    GrpcErrorMessage::getGenericErrorMsg(services, down);
    flush();
    EXPECT_EQ(toasts, QStringList{"checkNetwork"});
    clock.advance(400);  // 900 ms after the first
    GrpcErrorMessage::getGenericErrorMsg(services, down);
    flush();
    EXPECT_EQ(toasts.size(), 2);
}

// Covers two separate ways to hold back the check-network toast, a counted scope around a
// coroutine and a suppressor in the services, and then the texts for other errors.
TEST_F(ToastTest, SuppressionAndGenericTexts) {
    // The depth is 1 while the coroutine runs and returns to 0 when it ends. waitFor blocks until
    // then, so the temporary lambda and its captured this are still alive while the body runs.
    QCoro::waitFor(GrpcErrorMessage::runWithCheckNetworkToastSuppressed([this]() -> QCoro::Task<> {
        EXPECT_EQ(GrpcErrorMessage::suppressionDepth(), 1);
        GrpcErrorMessage::getGenericErrorMsg(services, NetError::status(14, "Socket closed"));
        co_return;
    }));
    EXPECT_EQ(GrpcErrorMessage::suppressionDepth(), 0);
    flush();
    EXPECT_TRUE(toasts.isEmpty());

    struct Busy : net::CheckNetworkToastSuppressor {
        bool suppressesCheckNetworkToast() const override { return true; }
    } busy;
    // A changed copy, so the checks further down use the original services without the suppressor.
    // busy is held by pointer and must outlive the copy's use.
    net::NetServices held = services;
    held.toastSuppressor = &busy;
    GrpcErrorMessage::getGenericErrorMsg(held, NetError::status(4, "Deadline Exceeded"));
    flush();
    EXPECT_TRUE(toasts.isEmpty());

    // A server fault shows the internal-error text; the answer is the status message.
    EXPECT_EQ(GrpcErrorMessage::getGenericErrorMsg(services, NetError::status(13, "boom")), "boom");
    // Checked without pumping events first, so this toast has to be there as soon as the call
    // returns.
    EXPECT_EQ(toasts, QStringList{"An internal server error occurred. Please contact the administrator."});
    // An empty message answers the full description.
    EXPECT_TRUE(
        GrpcErrorMessage::getGenericErrorMsg(services, NetError::status(13, "")).startsWith("gRPC Error (code: 13"));
    // Not a status error: no toast unless it looks like an outage.
    toasts.clear();
    EXPECT_EQ(GrpcErrorMessage::getGenericErrorMsg(services, NetError::exception("parse failure")), "parse failure");
    // Pumps events before the check, as a toast still waiting in the queue would otherwise be
    // missed.
    flush();
    EXPECT_TRUE(toasts.isEmpty());
}

// The rows pair settings and device languages that disagree with the UI. With a Chinese UI, the
// setting "zh" and the device "en" give "zh"; with a UI that is not Chinese, a device set to "zh"
// or "fr" still gives "en".
TEST_F(ToastTest, Language) {
    struct Case {
        QString setting;
        bool chinese;
        QString device;
        QString expected;
    };
    // The UI's language decides, whatever the setting and the device say.
    const Case cases[] = {
        {"system", false, "en", "en"}, {"system", false, "fr", "en"}, {"system", false, "", "en"},
        {"system", true, "zh", "zh"},  {"zh", true, "en", "zh"},      {"en", false, "zh", "en"},
    };
    for (const Case& c : cases) {
        app.languageSetting = c.setting;
        app.chinese = c.chinese;
        app.device = c.device;
        EXPECT_EQ(GrpcErrorMessage::currentLanguage(&app), c.expected) << c.setting.toStdString();
    }
}

}  // namespace
