/*
 * Checks the text block that a finished gRPC call is logged as, and which values have to stay out
 * of it. The formatting tests fill a GrpcApiLog by hand, pass it to ApiLogger::format and compare
 * whole lines or search the joined text. The secrecy tests plant a recognisable value in a
 * sensitive field and fail when that value turns up in the output. The last test formats nothing:
 * it walks the protobuf descriptors of the service, so a new picture field in the protocol fails
 * here until hiddenFieldNames lists it.
 */
#include "shared/net/api_logger.h"

#include "manager/v25/client.grpc.pb.h"
#include "manager/v25/client.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include <set>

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
    // The border is one corner and 60 double strokes with no right edge, so its width does not
    // depend on the content.
    EXPECT_EQ(lines.first(), "╔" + QString(60, QChar(0x2550)));
    EXPECT_EQ(lines[1], "║ ➡️ gRPC | 🔗 userGet | ✅ 0 OK | ⏱ 12ms");
    EXPECT_TRUE(lines.contains("║ Response"));
    // QStringList::contains compares whole entries, so the blanks count: one after the bar and two
    // of JSON indentation. No comma follows because username is the only field set.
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
    // The status message is printed as it came, JSON included, while the parsed errorCode gets its
    // own line in the Error block.
    EXPECT_TRUE(f[1].contains(R"(| ❌ 5 {"code":"shared.device.not_found"} |)")) << f[1].toStdString();
    EXPECT_TRUE(f.contains("╠ Error"));
    EXPECT_TRUE(f.contains("║ code: shared.device.not_found"));
    EXPECT_TRUE(f.contains("║ trace_id: trace-1"));

    // The code is left unset here. The status column then reads UNKNOWN and does not fall back to
    // statusMessage.
    GrpcApiLog other;
    other.apiName = "userGet";
    other.statusMessage = "gRPC client is not ready";
    other.error = "gRPC client is not ready";
    EXPECT_TRUE(ApiLogger::format(other)[1].contains("| ❌ UNKNOWN |"));

    GrpcApiLog warn;
    warn.apiName = "x";
    warn.code = 9;
    // With a code but no message the column shows the name of the status, and code 9 gets the
    // warning sign where code 5 got the cross.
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
    // This flag replaces the whole request with a note, but it does not cover the response. The
    // tokens below have to be masked field by field, leaving only their length.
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
    // "refresh-xyz" has 11 characters.
    EXPECT_TRUE(text.contains("length 11"));

    // The copy shares the same request and response messages. With the flag off the request is
    // printed, so only the hiding by field name keeps the three values out.
    GrpcApiLog shown = hidden;
    shown.hiddenParams = false;
    const QString shownText = joined(ApiLogger::format(shown));
    EXPECT_FALSE(shownText.contains("flow-secret-123"));
    EXPECT_FALSE(shownText.contains("hunter2"));
    EXPECT_FALSE(shownText.contains("654321"));

    auto qr = std::make_shared<pb::Auth::TotpQrCode>();
    // JSON carries bytes fields as base64, so a search for the raw bytes would prove nothing.
    // Three bytes 0x89 split into the six-bit groups 34, 24, 38 and 9, which are the letters i, Y,
    // m and J, and that group repeats through the picture.
    qr->set_qr_png(std::string(100, '\x89'));
    qr->set_secret("JBFHX9CSUMMI2IFV");
    const QString qrText = ApiLogger::messageToJson(*qr, 2);
    EXPECT_FALSE(qrText.contains("JBFHX9CSUMMI2IFV"));
    EXPECT_FALSE(qrText.contains("iYmJ"));  // base64 of the picture
}

// The MFA setup answer carries the TOTP secret as a QR picture next to the secret itself.
TEST(ApiLogger, TotpPictureNeverPrinted) {
    auto setup = std::make_shared<pb::Auth::FlowMfaSetupInitResult>();
    // Unlike qr_png this picture is a text field holding a data URL, so hiding bytes fields alone
    // would not catch it.
    setup->set_totp_image("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAQAAAAEA");
    setup->set_totp_secret("JBFHX9CSUMMI2IFV");
    setup->set_totp_issuer("Doro");
    GrpcApiLog record;
    record.apiName = "authFlowMfaSetupInitiate";
    record.code = 0;
    record.response = setup;
    const QString text = joined(ApiLogger::format(record));
    EXPECT_FALSE(text.contains("iVBORw0KGgo")) << text.toStdString();
    EXPECT_FALSE(text.contains("JBFHX9CSUMMI2IFV"));
    EXPECT_TRUE(text.contains("Doro"));  // what is no secret is still shown
}

// Every picture or QR field of the protocol, present or added later, is on the hidden list.
TEST(ApiLogger, EveryImageFieldOfTheProtocolIsHidden) {
    const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
        manager::v25::client::DoroClient::service_full_name());
    ASSERT_TRUE(service);
    const QStringList hidden = ApiLogger::hiddenFieldNames();
    std::set<const google::protobuf::Descriptor*> seen;
    std::vector<const google::protobuf::Descriptor*> pending;
    for (int i = 0; i < service->method_count(); ++i) {
        pending.push_back(service->method(i)->input_type());
        pending.push_back(service->method(i)->output_type());
    }
    int imageFields = 0;
    while (!pending.empty()) {
        const auto* d = pending.back();
        pending.pop_back();
        // A message type can be reached by several paths or contain itself. Skipping known types
        // makes the walk end and counts each field once.
        if (!seen.insert(d).second) continue;
        for (int f = 0; f < d->field_count(); ++f) {
            const auto* field = d->field(f);
            // message_type() is null for scalar and enum fields, so only nested messages are
            // queued.
            if (field->message_type()) pending.push_back(field->message_type());
            // The hidden list holds JSON names, so totp_image is looked up as totpImage. The
            // lower-case copy serves only the word search, while the list is checked with the
            // exact spelling.
            const QString name = QString::fromStdString(field->json_name());
            const QString lower = name.toLower();
            if (lower.contains("image") || lower.contains("qr") || lower.contains("png") || lower.contains("picture")) {
                ++imageFields;
                EXPECT_TRUE(hidden.contains(name)) << d->full_name() << "." << field->name();
            }
        }
    }
    // Without this floor the test would also pass if the walk reached no picture field at all.
    EXPECT_GE(imageFields, 2);  // totpImage and qrPng at least
}

}  // namespace
