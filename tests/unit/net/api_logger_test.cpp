#include "shared/net/api_logger.h"

#include "manager/v25/client.pb.h"

#include <gtest/gtest.h>

using namespace net;
namespace pb = manager::v25::client;

namespace {

QString joined(const QStringList& lines) { return lines.join('\n'); }

TEST(ApiLogger, OutcomeLines) {
    GrpcApiLog ok;
    ok.apiName = "userGet";
    ok.code = 0;
    ok.statusMessage = "OK";
    ok.elapsedMs = 12;
    auto user = std::make_shared<pb::User::Info>();
    user->set_username("alice");
    ok.response = user;
    const QStringList lines = ApiLogger::format(ok);
    EXPECT_EQ(lines.first(), "╔" + QString(60, QChar(0x2550)));
    EXPECT_EQ(lines[1], "║ ➡️ gRPC | 🔗 userGet | ✅ 0 OK | ⏱ 12ms");
    EXPECT_TRUE(lines.contains("║ Response"));
    EXPECT_TRUE(lines.contains("║   \"username\": \"alice\"")) << joined(lines).toStdString();
    EXPECT_EQ(lines.last(), "╚" + QString(60, QChar(0x2550)));

    GrpcApiLog failed;
    failed.apiName = "renameDevice";
    failed.code = 5;
    failed.statusMessage = R"({"code":"shared.device.not_found"})";
    failed.error = "gRPC Error (code: 5, ...)";
    failed.errorCode = "shared.device.not_found";
    failed.traceId = "trace-1";
    const QStringList f = ApiLogger::format(failed);
    EXPECT_TRUE(f[1].contains(R"(| ❌ 5 {"code":"shared.device.not_found"} |)")) << f[1].toStdString();
    EXPECT_TRUE(f.contains("╠ Error"));
    EXPECT_TRUE(f.contains("║ code: shared.device.not_found"));
    EXPECT_TRUE(f.contains("║ trace_id: trace-1"));

    GrpcApiLog other;
    other.apiName = "userGet";
    other.statusMessage = "gRPC client is not ready";
    other.error = "gRPC client is not ready";
    EXPECT_TRUE(ApiLogger::format(other)[1].contains("| ❌ UNKNOWN |"));

    GrpcApiLog warn;
    warn.apiName = "x";
    warn.code = 9;
    EXPECT_TRUE(ApiLogger::format(warn)[1].contains("| ⚠️ FAILED_PRECONDITION |"));
}

TEST(ApiLogger, CredentialsNeverPrinted) {
    auto request = std::make_shared<pb::Auth::FlowVerifyReq>();
    request->set_flow_token("flow-secret-123");
    request->set_password("hunter2");
    request->set_code("654321");

    GrpcApiLog hidden;
    hidden.apiName = "authFlowVerify";
    hidden.code = 0;
    hidden.params = request;
    hidden.hiddenParams = true;
    auto result = std::make_shared<pb::Auth::FlowResult>();
    result->mutable_token()->set_access_token("access-abcdef");
    result->mutable_token()->set_refresh_token("refresh-xyz");
    hidden.response = result;
    const QString text = joined(ApiLogger::format(hidden));
    EXPECT_TRUE(text.contains("║ Params [参数已隐藏]"));
    EXPECT_FALSE(text.contains("hunter2"));
    EXPECT_FALSE(text.contains("access-abcdef"));
    EXPECT_FALSE(text.contains("refresh-xyz"));
    EXPECT_TRUE(text.contains("length 13"));  // the access token's length
    EXPECT_TRUE(text.contains("length 11"));

    GrpcApiLog shown = hidden;
    shown.hiddenParams = false;
    const QString shownText = joined(ApiLogger::format(shown));
    EXPECT_FALSE(shownText.contains("flow-secret-123"));
    EXPECT_FALSE(shownText.contains("hunter2"));
    EXPECT_FALSE(shownText.contains("654321"));

    auto qr = std::make_shared<pb::Auth::TotpQrCode>();
    qr->set_qr_png(std::string(100, '\x89'));
    qr->set_secret("JBSWY3DPEHPK3PXP");
    const QString qrText = ApiLogger::messageToJson(*qr, 2);
    EXPECT_FALSE(qrText.contains("JBSWY3DPEHPK3PXP"));
    EXPECT_FALSE(qrText.contains("iYmJ"));  // base64 of the picture
}

}  // namespace
