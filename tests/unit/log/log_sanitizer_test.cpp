#include "shared/common/utils/log/log_sanitizer.h"
#include "shared/common/utils/log/duplicate_log_filter.h"

#include <gtest/gtest.h>

#include <QString>

using doro::DuplicateLogFilter;
using doro::LogLevel;
using doro::LogSanitizer;

namespace {

struct Case {
    const char* input;
    const char* expected;
};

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
    for (const Case& c : cases)
        EXPECT_EQ(LogSanitizer::sanitizeFileMessage(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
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
