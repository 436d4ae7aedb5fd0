#include "shared/common/utils/log/log_sanitizer.h"
#include "shared/common/utils/log/duplicate_log_filter.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstddef>
#include <string>

using doro::DuplicateLogFilter;
using doro::LogLevel;
using doro::LogSanitizer;

namespace {

struct Case {
    const char* input;
    const char* expected;
};

template <std::size_t N>
void expectFileMessages(const Case (&cases)[N]) {
    for (const Case& c : cases)
        EXPECT_EQ(LogSanitizer::sanitizeFileMessage(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}

TEST(LogSanitizer, FileMessageTable) {
    const Case cases[] = {
        // keys, ports and addresses
        {"connect host=10.0.0.1:7926 port: 51820", "connect host=<hidden> port=<value>"},
        {"token: abc, next", "token=<hidden>, next"},
        {"peer 1.2.3.4/32 up", "peer <ip> up"},
        {"peer 1.2.3.4 up", "peer <ip> up"},
        {"dial [fe80::1]:51820", "dial [<ip>]:51820"},
        {"user_id=7 ok", "user_id=7 ok"},
        {"ID: 7 ok", "ID=<hidden> ok"},
        {"ACCESSTOKEN=xyz|next", "ACCESSTOKEN=<hidden>|next"},
        {"grpcPort=443;x", "grpcPort=<value>;x"},
        {"privateKey = abc= rest", "privateKey=<hidden> rest"},
        // credentials in headers and JSON
        {"Authorization: Bearer eyJhbGciOi.x.y done", "Authorization=<hidden> done"},
        {"sending bearer abc.def", "sending Bearer <hidden>"},
        {R"(body {"accessToken":"a b c","x":1})", R"(body {"accessToken=<hidden>,"x":1})"},
        {R"({"refresh_token": "zz"})", R"({"refresh_token=<hidden>})"},
        // keys and values are read together
        {"Bearer token: eyJhbGciOi.eyJzdWIi.c2ln", "Bearer token=<hidden>"},
        {"Beare bearer Zq9r0token: eyJhbGciOi.en", "Beare bearer <hidden>=<hidden>"},
        {R"(token=x"="SECRET")", "token=<hidden>"},
        {R"(id=x"password":"a b c" tail)", R"(id=<hidden>"password=<hidden> tail)"},
        {R"(msg="retry" password=hunter2 ok)", R"(msg="retry" password=<hidden> ok)"},
        {"{'token': password: Token abc1}", "{'token=<hidden>}"},
        {"password=Zq9SecretZq9zdtoken:; next", "password=<hidden>; next"},
        {"{'token':token Bearer abc1'; next}", "{'token=<hidden>'; next}"},
        {R"(Bearer \"Authorization: Token abc1token: eyJhbGci)",
         "Bearer <hidden>Authorization=<hidden> <hidden>=<hidden>"},
        {"{' Basic abc1token':,'n': 1", "{' Basic <hidden>':,'n': 1"},
        {"url=x?bearer abc1 next", "url=<hidden> next"},
        {R"("Authorization", "abc1ser_password=a" next)", R"("Authorization=<hidden>" next)"},
        {"abc1client_secret=x user_password=y", "<hidden>=<hidden> user_password=<hidden>"},
        // prefixed and further credential keys
        {"user_password=p1 client_secret=s2 new_password=p3",
         "user_password=<hidden> client_secret=<hidden> "
         "new_password=<hidden>"},
        {"idToken=a apiKey=b jwt=c otp=123456 x-api-key: d",
         "idToken=<hidden> apiKey=<hidden> jwt=<hidden> "
         "otp=<hidden> x-api-key=<hidden>"},
        // other shapes of the same fields
        {R"({\"password\":\"p w\",\"n\":1})", R"({\"password=<hidden>,\"n\":1})"},
        {R"(QMap(("password", QVariant(QString, "p w"))("n", QVariant(int, 1))))",
         R"(QMap(("password=<hidden>)("n", QVariant(int, 1))))"},
        {"{'token': 'a b', 'n': 1}", "{'token=<hidden>, 'n': 1}"},
        {R"({"password":["a","b c"],"x":{"token":{"v":"s t"}}})", R"({"password=<hidden>,"x":{"token=<hidden>}})"},
        {"Authorization: Token abc123 next", "Authorization=<hidden> next"},
        {"header Basic dXNlcjpwYXNzd29yZA== sent", "header Basic <hidden> sent"},
        {"Basic setup done", "Basic setup done"},
        {"open https://alice:pw@example.com/x", "open https://<hidden>@example.com/x"},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig end", "jwt <hidden> end"},
        // one line, decorations, markers
        {"line one\r\nline two\tthree", "line one line two three"},
        {"\u2554\u2550\u2550 box \u2551", "box"},
        {"\u2705 Done", "Done"},
        {"\u2705\u274C  \u26A0", "Log event"},
        {"   ", "Log event"},
        // Chinese to English summaries
        {"隧道连接失败", "VPN failed"},
        {"收到主应用指令", "API received"},
        {"网络异常", "Network failed"},
        {"订阅", "Subscription status updated"},
        {"你好", "Unmapped non-English log"},
        {"登录成功 token=abc", "Auth finished"},
    };
    expectFileMessages(cases);
}

// Shapes that let a secret, or part of one, through; and error codes, which are no secret.
TEST(LogSanitizer, SecretsInEveryShapeAndErrorCodesInTheClear) {
    const Case cases[] = {
        // a bare value followed by a quoted key: the key hides its own value
        {R"(token=abc"password": "s3cr3t tail")", R"(token=<hidden>"password=<hidden>)"},
        {R"(port=1'password' = 's3cr3t')", R"(port=<value>'password=<hidden>)"},
        {R"(token: "password": "s3 cr3t" next)", "token=<hidden> next"},
        // "&" and closing brackets inside a password
        {"login password=s3&cr3t ok", "login password=<hidden> ok"},
        {"login (password=s3)cr3t ok", "login (password=<hidden> ok"},
        {"login [password=s3]cr3t ok", "login [password=<hidden> ok"},
        {"login {password=s3}cr3t ok", "login {password=<hidden> ok"},
        // ...which still end it where they delimit
        {"?password=s3cr3t&next=1", "?password=<hidden>&next=1"},
        {"?password=s3cr3t& next", "?password=<hidden>& next"},
        {"(password=s3cr3t) next", "(password=<hidden>) next"},
        {"{token=s3cr3t}, next", "{token=<hidden>}, next"},
        // a credential named in a phrase
        {"private key: s3cr3t", "private key=<hidden>"},
        {"WireGuard Private Key = s3cr3t next", "WireGuard Private Key=<hidden> next"},
        {R"({"preshared key": "s3 cr3t"})", R"({"preshared key=<hidden>})"},
        {"token=abc private key: s3cr3t", "token=<hidden> private key=<hidden>"},
        {"the private key is ready", "the private key is ready"},
        // a scheme word inside a credential takes the credential after it
        {"Authorization: Bearer tok&Basic s3cr3t+x next", "Authorization=<hidden> next"},
        {"sent Bearer tok&Basic s3cr3t+x next", "sent Bearer <hidden> next"},
        // more names of credentials
        {"pwd=s3cr3t", "pwd=<hidden>"},
        {"user_pwd=s3cr3t", "user_pwd=<hidden>"},
        {"session=s3cr3t", "session=<hidden>"},
        {"pin: 1234", "pin=<hidden>"},
        {"code_verifier=s3cr3t codeVerifier: s3cr3t", "code_verifier=<hidden> codeVerifier=<hidden>"},
        {"pkceCodeVerifier=s3cr3t", "pkceCodeVerifier=<hidden>"},
        {"sessionReady=true", "sessionReady=true"},
        // error codes stay readable; verification and authorization codes do not
        {"getStripeInfo failed code=14 message=x", "getStripeInfo failed code=14 message=x"},
        {"GrpcError code=14(UNAVAILABLE) message=x", "GrpcError code=14(UNAVAILABLE) message=x"},
        {"Disconnect command received code=5", "Disconnect command received code=5"},
        {"error code: PERMISSION_DENIED", "error code: PERMISSION_DENIED"},
        {"code=UNAUTHENTICATED code=-1", "code=UNAUTHENTICATED code=-1"},
        {"failed message=x code=shared.auth.password_wrong", "failed message=x code=shared.auth.password_wrong"},
        {R"({"code":"shared.auth.access_token_expired"})", R"({"code":"shared.auth.access_token_expired"})"},
        {"code=123456", "code=<hidden>"},
        {"code=X7K9P2", "code=<hidden>"},
        {"code=ABCDEF", "code=<hidden>"},
        {"code=4/0AbCdEfG_hijk", "code=<hidden>"},
        {"code=a.B.c code=a..b", "code=<hidden> code=<hidden>"},
        {"code=password=s3cr3t", "code=<hidden>"},
    };
    expectFileMessages(cases);
}

// Values long enough to defeat a backtracking engine, and shapes that made the IPv6 rule quadratic.
TEST(LogSanitizer, LongLinesAreCutAndStillRedacted) {
    const QString dataUrl = QStringLiteral("avatar=\"data:image/png;base64,") + QString(30000, QLatin1Char('A')) +
                            QStringLiteral("\" password=hunter2 accessToken=tok");
    const QString cutOut = LogSanitizer::sanitizeFileMessage(dataUrl);
    EXPECT_LE(cutOut.size(), LogSanitizer::kMaxFileMessageLength + 16);
    EXPECT_FALSE(cutOut.contains("hunter2"));
    EXPECT_FALSE(cutOut.contains("tok"));

    const QString quoted = QStringLiteral("token=\"") + QString(20000, QLatin1Char('x')) + QStringLiteral("\"");
    const QString hidden = LogSanitizer::redactFileFields(quoted + QStringLiteral(" password=hunter2"));
    EXPECT_EQ(hidden, "token=<hidden> password=<hidden>");

    const QString colons = QStringLiteral("[") + QString(300000, QLatin1Char(':'));
    EXPECT_EQ(LogSanitizer::redactFileFields(colons), colons);
    EXPECT_TRUE(LogSanitizer::sanitizeFileMessage(colons).endsWith(QStringLiteral(" [cut]")));

    // A credential cut short at the end still reads as one.
    for (const QString& credential : {QStringLiteral(" Basic s3cr3t+x"), QStringLiteral(" https://user:s3cr3t@host")}) {
        const QString line = QString(LogSanitizer::kMaxFileMessageLength - credential.indexOf(QLatin1String("s3c")) - 4,
                                     QLatin1Char('x')) +
                             credential;
        const QString out = LogSanitizer::sanitizeFileMessage(line);
        EXPECT_FALSE(out.contains(QLatin1String("s3c"))) << credential.toStdString();
        EXPECT_TRUE(out.endsWith(QLatin1String("<hidden> [cut]"))) << credential.toStdString();
    }

    // The cut never splits a surrogate pair.
    const QString pairs =
        QString(LogSanitizer::kMaxFileMessageLength - 1, QLatin1Char('a')) + QString::fromUtf8("\U0001F600\U0001F600");
    const QString cutPairs = LogSanitizer::sanitizeFileMessage(pairs);
    EXPECT_FALSE(cutPairs.contains(QChar(0xD83D)));
}

TEST(LogSanitizer, ConsoleMessageStripsOnlyLeadingMarkers) {
    EXPECT_EQ(LogSanitizer::sanitizeMessage(QString::fromUtf8("  \u2705 Done  ")), "Done");
    EXPECT_EQ(LogSanitizer::sanitizeMessage(QString::fromUtf8("\U0001F680\U0001F504 go \u2705")),
              QString::fromUtf8("go \u2705"));
    EXPECT_EQ(LogSanitizer::sanitizeMessage(QString::fromUtf8("a\u2705")), QString::fromUtf8("a\u2705"));
    // The console form is not redacted.
    EXPECT_EQ(LogSanitizer::sanitizeMessage("host=1.2.3.4"), "host=1.2.3.4");
}

TEST(LogSanitizer, TagFolding) {
    const Case tags[] = {
        {"LoginController", "AUTH"},
        {"refresh", "REFRESH"},
        {"vpn.display", "VPN"},
        {"", "APP"},
        {"  ", "APP"},
        {"连接", "APP"},
        {"udpProbe", "UDP"},
        {"TrafficStats", "TRAFFIC"},
        {"GrpcClient", "GRPC"},
        {"ProductList", "IAP"},
        {"UserModel", "USER"},
        {"DeviceModel", "DEVICE"},
        {"NetworkWatch", "API"},
        {"logUtil", "LOG"},
        {"MainUiView", "UI"},
        {"DialogHost", "LOG"},
        {"abcdefghijklmnopqrstuvwx", "ABCDEFGHIJKLMNOPQRSTUVWX"},  // 24 characters
        {"abcdefghijklmnopqrstuvwxy", "APP"},                      // 25 characters
    };
    for (const Case& c : tags) EXPECT_EQ(LogSanitizer::normalizeTag(QString::fromUtf8(c.input)), c.expected) << c.input;

    // The file tag looks at tag and message together.
    EXPECT_EQ(LogSanitizer::normalizeFileTag("REFRESH", "tunnel restarted"), "VPN");
    EXPECT_EQ(LogSanitizer::normalizeFileTag("REFRESH", "done"), "REFRESH");
    EXPECT_EQ(LogSanitizer::normalizeFileTag("AUTH", "udp probe sent"), "UDP");
    EXPECT_FALSE(LogSanitizer::matchFlowTag("nothing here").has_value());
}

TEST(LogSanitizer, LevelInference) {
    const std::pair<const char*, LogLevel> cases[] = {
        {"Connect failed", LogLevel::Error},
        {"request timeout", LogLevel::Warning},
        {"done", LogLevel::Info},
        {"Exception in timeout handler", LogLevel::Error},
        {"list is EMPTY", LogLevel::Warning},
        {"连接失败", LogLevel::Error},
        {"请求超时", LogLevel::Warning},
        {"校验不通过", LogLevel::Warning},
    };
    for (const auto& [message, level] : cases)
        EXPECT_EQ(LogSanitizer::inferLevel(QString::fromUtf8(message)), level) << message;
}

TEST(LogSanitizer, NoisyInfoLines) {
    const char* noisy[] = {
        "Unmapped non-English log",
        "Traffic stats updated",
        "IPC queued grpc event method=connectionLatency x",
        "peer(abc) - Routine: sender - started",
        "Routine: receive incoming - stopped",
        "Interface up requested",
        "MTU updated: 1420",
        "UAPI: Updating private key",
        "peer(AbC=) - Sending keepalive packet",
        "UDP probe send seq=1",
        "skip UDP probe report while paused",
        "report cooldown",
    };
    for (const char* m : noisy) EXPECT_TRUE(LogSanitizer::shouldSkipNoisyFileLog(m)) << m;
    const char* kept[] = {"VPN started", "peer(abc) - Handshake did not complete", "UDP probe failed"};
    for (const char* m : kept) EXPECT_FALSE(LogSanitizer::shouldSkipNoisyFileLog(m)) << m;
}

TEST(DuplicateLogFilter, FiveSecondWindowForInfoOnly) {
    DuplicateLogFilter filter;
    // A line repeated every second is written at 0, 5 and 10 s.
    QList<qint64> written;
    for (qint64 s = 0; s <= 11; ++s)
        if (!filter.shouldSkip("INFO", "APP", "tick", s * 1000)) written << s;
    EXPECT_EQ(written, (QList<qint64>{0, 5, 10}));

    // Exactly 5 s later is written again.
    EXPECT_FALSE(filter.shouldSkip("INFO", "APP", "x", 100'000));
    EXPECT_FALSE(filter.shouldSkip("INFO", "APP", "x", 105'000));
    // Other tags are other lines; warnings are never skipped or recorded.
    EXPECT_FALSE(filter.shouldSkip("INFO", "VPN", "x", 105'001));
    const int size = filter.size();
    EXPECT_FALSE(filter.shouldSkip("WARNING", "APP", "x", 105'002));
    EXPECT_FALSE(filter.shouldSkip("WARNING", "APP", "x", 105'003));
    EXPECT_EQ(filter.size(), size);
}

TEST(DuplicateLogFilter, EvictsTheOldestRecordedLine) {
    DuplicateLogFilter filter;
    for (int i = 0; i < 256; ++i) ASSERT_FALSE(filter.shouldSkip("INFO", "APP", QString::number(i), 1000));
    EXPECT_EQ(filter.size(), 256);
    // Line 0 was recorded first among equal times: the 257th line evicts it.
    EXPECT_FALSE(filter.shouldSkip("INFO", "APP", "new", 1001));
    EXPECT_EQ(filter.size(), 256);
    EXPECT_FALSE(filter.shouldSkip("INFO", "APP", "0", 1002));  // evicted: written again
    EXPECT_TRUE(filter.shouldSkip("INFO", "APP", "2", 1003));   // still known
}

}  // namespace
