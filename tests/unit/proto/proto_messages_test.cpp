/*
 * Pins how the generated client messages behave on the wire, in JSON and as a service description.
 * Most wire tests parse hand-written bytes or serialize a small message and compare exact bytes,
 * so a changed field number, type or presence rule fails here. In those bytes a record's key is
 * the field number times 8 plus the wire type, where 0 is a varint and 2 is data with a length in
 * front. The last test reads the linked descriptors and needs no connection.
 */
#include "manager/v25/client.grpc.pb.h"
#include "manager/v25/client.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>

namespace pb = manager::v25::client;
using google::protobuf::util::MessageDifferencer;

namespace {

// Builds the string from a list because a text literal would end at the first zero byte: {0x10,
// 0x00} has to keep its length of 2.
std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

// A failed conversion is recorded and the test goes on with whatever text was produced.
std::string toJson(const google::protobuf::Message& m) {
    std::string out;
    EXPECT_TRUE(google::protobuf::util::MessageToJsonString(m, &out).ok());
    return out;
}

// Uses EXPECT because ASSERT works only in functions returning void. After a failed parse the
// caller still gets a message, possibly partly filled.
template <typename M>
M parsed(const std::string& wire) {
    M m;
    EXPECT_TRUE(m.ParseFromString(wire));
    return m;
}

}  // namespace

TEST(ProtoPresence, EmptyBytesAndEmptyMessage) {
    // No bytes at all is a valid message with nothing set.
    pb::User_Info info = parsed<pb::User_Info>("");
    EXPECT_EQ(info.SerializeAsString(), "");
    EXPECT_FALSE(info.has_phone());
    // The doubled prefix is right: the field itself is called has_password, and this asks whether
    // it is present.
    EXPECT_FALSE(info.has_has_password());
    EXPECT_FALSE(info.has_access());

    // Reading unset message fields gives empty defaults and never sets them.
    EXPECT_TRUE(info.phone().number().empty());
    EXPECT_FALSE(info.access().plan().unlimited());
    EXPECT_FALSE(info.access().plan().repeat());
    EXPECT_EQ(info.access().plan().traffic_num(), 0);
    // Checked again after the reads: only the mutable_ accessors create a submessage.
    EXPECT_FALSE(info.has_phone());
    EXPECT_FALSE(info.has_access());
    EXPECT_EQ(info.SerializeAsString(), "");
}

TEST(ProtoPresence, ScalarSetToDefaultIsWritten) {
    pb::Auth_Email email;
    email.set_send_only_when_exists(false);
    // 0x10 is field 2 as a varint (2 * 8 + 0), followed by the value 0. The field tracks presence,
    // so false that was set differs from false by default.
    EXPECT_EQ(email.SerializeAsString(), bytes({0x10, 0x00}));

    // The same from the reading side: field 1 with value 0 counts as present, while the absent
    // next does not.
    pb::Auth_Code code = parsed<pb::Auth_Code>(bytes({0x08, 0x00}));
    EXPECT_TRUE(code.has_result());
    EXPECT_EQ(code.result(), 0);
    EXPECT_FALSE(code.has_next());

    // A set message field is written even when empty; a record of length 0 makes it present.
    pb::Connection_Stream stream;
    stream.set_action(pb::Connection_Stream_Action_ACTION_CONNECT);
    // The call alone marks the field as set, though nothing is stored in it. It goes out as 0x1a
    // (field 3, with length) and length 0.
    stream.mutable_online_config();
    EXPECT_EQ(stream.SerializeAsString(), bytes({0x08, 0x01, 0x1a, 0x00}));
    pb::Connection_Stream back = parsed<pb::Connection_Stream>(bytes({0x08, 0x01, 0x1a, 0x00}));
    EXPECT_TRUE(back.has_online_config());
    EXPECT_TRUE(back.online_config().service_endpoint().empty());
    EXPECT_FALSE(back.has_traffic_stats());

    // An unset scalar is not written: the automatic node choice sends no field 3.
    pb::Connection_CreateReq req;
    // One-letter values keep lengths and contents away from the byte 0x1a, so the search below can
    // only hit the key of field 3.
    req.set_access_token("t");
    req.set_network_id("n");
    req.set_wg_public_key("k");
    req.set_ssh_public_key("k");
    pb::Connection_CreateReq reqBack = parsed<pb::Connection_CreateReq>(req.SerializeAsString());
    EXPECT_FALSE(reqBack.has_service_node_id());
    EXPECT_EQ(req.SerializeAsString().find('\x1a'), std::string::npos);
}

TEST(ProtoWire, NegativeInt64IsTenByteVarint) {
    pb::Access access;
    access.set_traffic_left(-1);
    const std::string wire = access.SerializeAsString();
    // A negative value is sent as 64 bits, 7 to a byte: nine bytes of 0xff carry 63 bits and the
    // final 0x01 carries the last one. 0x10 is the key of field 2.
    EXPECT_EQ(wire, bytes({0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
    EXPECT_EQ(parsed<pb::Access>(wire).traffic_left(), -1);
}

TEST(ProtoWire, RecordsMergeAppendAndOverride) {
    // Scalar: last wins. Message records merge. Repeated strings append.
    const std::string wire = bytes({0x0a, 0x01, 'a', 0x0a, 0x01, 'b',    // id "a", then "b"
                                    0x32, 0x01, 'x', 0x32, 0x01, 'y'});  // proxy_cidrs x, y
    pb::Network_Info net = parsed<pb::Network_Info>(wire);
    EXPECT_EQ(net.id(), "b");
    // Checked with ASSERT because the next line reads index 1.
    ASSERT_EQ(net.proxy_cidrs_size(), 2);
    EXPECT_EQ(net.proxy_cidrs(1), "y");

    const std::string stream = bytes({0x1a, 0x03, 0x0a, 0x01, 'e',  // online_config{endpoint "e"}
                                      0x1a, 0x02, 0x48, 0x07});     // online_config{probe_port 7}
    pb::Connection_Stream s = parsed<pb::Connection_Stream>(stream);
    // The second record names no endpoint and so leaves the first one's in place; replacing
    // instead of merging would lose "e".
    EXPECT_EQ(s.online_config().service_endpoint(), "e");
    EXPECT_EQ(s.online_config().probe_port(), 7);

    EXPECT_EQ(parsed<pb::Network_List>("").network_size(), 0);
}

TEST(ProtoWire, MapRepeatedKeyKeepsLater) {
    // price_options entries {"m": 1} then {"m": 2}
    const std::string wire = bytes({0x2a, 0x05, 0x0a, 0x01, 'm', 0x10, 0x01, 0x2a, 0x05, 0x0a, 0x01, 'm', 0x10, 0x02});
    pb::Subscription_Product product = parsed<pb::Subscription_Product>(wire);
    ASSERT_EQ(product.price_options().size(), 1u);
    EXPECT_EQ(product.price_options().at("m"), 2);
}

TEST(ProtoWire, FileOneofLaterMemberWins) {
    // Field 1 holds a 3-byte message whose own field 1 is "f"; the chunk on the next line is field
    // 2 with the 2 bytes "hi".
    const std::string metadata = bytes({0x0a, 0x03, 0x0a, 0x01, 'f'});
    const std::string chunk = bytes({0x12, 0x02, 'h', 'i'});

    // Joining the two records in either order gives input with both members. Reading the second
    // one clears the first.
    pb::File chunkLast = parsed<pb::File>(metadata + chunk);
    EXPECT_TRUE(chunkLast.has_chunk());
    EXPECT_FALSE(chunkLast.has_metadata());
    EXPECT_EQ(chunkLast.chunk(), "hi");

    pb::File metadataLast = parsed<pb::File>(chunk + metadata);
    EXPECT_TRUE(metadataLast.has_metadata());
    EXPECT_FALSE(metadataLast.has_chunk());
    EXPECT_EQ(metadataLast.metadata().file_name(), "f");

    // A chunk of length 0 still selects the member, so an empty chunk can be told from no chunk.
    pb::File empty = parsed<pb::File>(bytes({0x12, 0x00}));
    EXPECT_TRUE(empty.has_chunk());
    EXPECT_TRUE(empty.chunk().empty());

    // The setters follow the same rule as the parser: setting the chunk drops the metadata.
    pb::File local;
    local.mutable_metadata()->set_file_name("a");
    local.set_chunk("b");
    EXPECT_FALSE(local.has_metadata());
}

TEST(ProtoUnknown, UnknownFieldIsKeptAndWrittenLast) {
    // flow_token "t", an undeclared field 8 "u", visitor_id (16) "v"
    const std::string wire = bytes({0x0a, 0x01, 't', 0x42, 0x01, 'u', 0x82, 0x01, 0x01, 'v'});
    pb::Auth_FlowVerifyReq req = parsed<pb::Auth_FlowVerifyReq>(wire);
    EXPECT_EQ(req.flow_token(), "t");
    EXPECT_EQ(req.visitor_id(), "v");
    // Nothing is lost, but the unknown record moves behind the known ones, so the output need not
    // match the received bytes.
    EXPECT_EQ(req.SerializeAsString(), bytes({0x0a, 0x01, 't', 0x82, 0x01, 0x01, 'v', 0x42, 0x01, 'u'}));
}

TEST(ProtoUnknown, UnlistedEnumNumberReadsDefaultAndIsKept) {
    // Field 1 carries 9, a number the enum does not list. It is set aside as an unknown field, so
    // the getter gives the default and the bytes still survive being written again.
    pb::Connection_Stream stream = parsed<pb::Connection_Stream>(bytes({0x08, 0x09}));
    EXPECT_EQ(stream.action(), pb::Connection_Stream_Action_ACTION_NO_ACTION);
    EXPECT_FALSE(stream.has_online_config());
    EXPECT_EQ(stream.SerializeAsString(), bytes({0x08, 0x09}));

    pb::Auth_FlowResult state = parsed<pb::Auth_FlowResult>(bytes({0x08, 0x07}));
    EXPECT_EQ(state.state(), pb::Auth_LoginFlowState_LOGIN_FLOW_UNSPECIFIED);
    EXPECT_EQ(state.SerializeAsString(), bytes({0x08, 0x07}));

    // The lookup by number yields nothing for an unlisted number.
    EXPECT_FALSE(pb::Connection_Stream_Action_IsValid(9));
    EXPECT_EQ(pb::Connection_Stream::Action_descriptor()->FindValueByNumber(9), nullptr);
}

TEST(ProtoUnknown, RepeatedEnumDropsUnlistedAndIsWrittenPacked) {
    // The values 1, 9 and 3 in both encodings: 0x2a is field 5 as one block with a length, 0x28 is
    // field 5 as a single varint, repeated per value. A parser has to take either.
    const struct {
        const char* name;
        std::string wire;
    } cases[] = {
        {"packed", bytes({0x2a, 0x03, 0x01, 0x09, 0x03})},
        {"unpacked", bytes({0x28, 0x01, 0x28, 0x09, 0x28, 0x03})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pb::Auth_FlowResult result = parsed<pb::Auth_FlowResult>(c.wire);
        // Of the three values, 9 is missing and the others close up, so an index here is not the
        // position on the wire.
        ASSERT_EQ(result.available_setup_methods_size(), 2);
        EXPECT_EQ(result.available_setup_methods(0), pb::Auth_MfaMethod_MFA_METHOD_TOTP);
        EXPECT_EQ(result.available_setup_methods(1), pb::Auth_MfaMethod_MFA_METHOD_SMS);
        // The listed values go out packed; the unlisted one stays as an unknown record.
        EXPECT_EQ(result.SerializeAsString(), bytes({0x2a, 0x02, 0x01, 0x03, 0x28, 0x09}));
    }

    pb::GlobalConfig_LoginMethods methods;
    methods.add_methods(pb::Auth_CredentialMethod_CREDENTIAL_PHONE_CODE);
    methods.add_methods(pb::Auth_CredentialMethod_CREDENTIAL_PASSKEY);
    // Field 2 as one packed block of 2 bytes, the enum numbers 4 and 9 in the order added.
    EXPECT_EQ(methods.SerializeAsString(), bytes({0x12, 0x02, 0x04, 0x09}));
}

TEST(ProtoCopy, RoundTripCopyEqualsOriginalWithUnknowns) {
    pb::Connection_Stream original;
    original.set_action(pb::Connection_Stream_Action_ACTION_CONNECT);
    original.set_timestamp(42);
    auto* config = original.mutable_online_config();
    config->set_service_endpoint("1.2.3.4:51820");
    config->add_proxy_cidrs("10.0.0.0/8");
    config->mutable_wireguard()->set_client_virtual_ip("10.0.0.2");
    // Field 30 is not declared in the message. It has to survive the trip through bytes like the
    // declared fields.
    original.mutable_unknown_fields()->AddVarint(30, 5);

    pb::Connection_Stream copy = parsed<pb::Connection_Stream>(original.SerializeAsString());
    EXPECT_TRUE(MessageDifferencer::Equals(original, copy));

    // The comparison counts unknown fields as well, so removing that one is enough to make the two
    // differ.
    copy.mutable_unknown_fields()->Clear();
    EXPECT_FALSE(MessageDifferencer::Equals(original, copy));
}

TEST(ProtoParse, MalformedBytesFail) {
    // Each input breaks off or breaks a rule: 0xff announces another byte that never comes, length
    // 5 is followed by one byte, 0x82 is half a key, and 0x0f is field 1 with wire type 7, which
    // does not exist.
    const struct {
        const char* name;
        std::string wire;
    } cases[] = {
        {"truncated varint", bytes({0x10, 0xff})},
        {"length beyond input", bytes({0x0a, 0x05, 'a'})},
        {"truncated key", bytes({0x82})},
        {"invalid wire type", bytes({0x0f})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pb::Device_Info info;
        EXPECT_FALSE(info.ParseFromString(c.wire));
    }
}

TEST(ProtoJson, KeyNamesAndValueForms) {
    pb::Auth_Code code;
    code.set_result(4);
    code.set_next(60);
    // 64-bit integers become JSON strings, since many JSON readers hold numbers as doubles and
    // would round large ones.
    EXPECT_EQ(toJson(code), R"({"result":"4","next":"60"})");

    pb::User_Info_Google google;
    google.set_bound(true);
    google.set_img_url("u");
    // Underscored names turn into camel case, img_url into imgUrl, while a capital first letter
    // stays. The C++ accessor is lower case either way.
    EXPECT_EQ(toJson(google), R"({"Bound":true,"imgUrl":"u"})");

    pb::Connection_Stream stream;
    stream.set_action(pb::Connection_Stream_Action_ACTION_DISCONNECT);
    stream.set_message_code(0);
    // Enums are written by name, and a code of 0 that was set is not left out.
    EXPECT_EQ(toJson(stream), R"({"action":"ACTION_DISCONNECT","messageCode":"0"})");

    pb::Auth_TotpQrCode qr;
    qr.set_qr_png("PNG");
    // Bytes are written as base64: the three bytes of PNG make the four characters UE5H, without
    // padding.
    EXPECT_EQ(toJson(qr), R"({"qrPng":"UE5H"})");

    pb::Subscription_Product product;
    (*product.mutable_price_options())["monthly"] = 999;
    product.set_default_currency("usd");
    // Members appear in the message's own order and not in the order they were set: the price went
    // in first and comes out second. Map values follow the 64-bit rule and are quoted.
    EXPECT_EQ(toJson(product), R"({"defaultCurrency":"usd","priceOptions":{"monthly":"999"}})");

    pb::GlobalConfig config;
    config.mutable_file_config()->set_max_file_size(10);
    config.mutable_login_methods()->add_methods(pb::Auth_CredentialMethod_CREDENTIAL_GOOGLE);
    // The size stands without quotes, unlike the 64-bit values above.
    EXPECT_EQ(toJson(config), R"({"loginMethods":{"methods":["CREDENTIAL_GOOGLE"]},"fileConfig":{"maxFileSize":10}})");

    pb::Subscription_PortUrl parsedUrl;
    // The other direction: JSON text fills a message.
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(R"({"url":"https://x"})", &parsedUrl).ok());
    EXPECT_EQ(parsedUrl.url(), "https://x");
}

TEST(ProtoService, MethodsPathsAndKinds) {
    // Looked up by name among the descriptors linked into the program; a null result means the
    // service was not generated or linked.
    const google::protobuf::ServiceDescriptor* service =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(pb::DoroClient::service_full_name());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->full_name(), "manager.v25.client.DoroClient");
    // An exact count, so adding or removing a method in the proto file means changing it here, and
    // the streaming counts below if the method streams.
    EXPECT_EQ(service->method_count(), 54);

    int serverStreaming = 0;
    int clientStreaming = 0;
    // A method streaming both ways would count in both sums.
    for (int i = 0; i < service->method_count(); ++i) {
        serverStreaming += service->method(i)->server_streaming() ? 1 : 0;
        clientStreaming += service->method(i)->client_streaming() ? 1 : 0;
    }
    EXPECT_EQ(serverStreaming, 2);
    EXPECT_EQ(clientStreaming, 1);

    // The three streaming methods looked up from here on account for both sums: the tunnel and the
    // download stream from the server, the upload from the client.
    const auto* tunnel = service->FindMethodByName("ClientConnectTunnel");
    ASSERT_NE(tunnel, nullptr);
    EXPECT_TRUE(tunnel->server_streaming());
    EXPECT_FALSE(tunnel->client_streaming());
    // Nested types have dots in their proto name, where C++ has Connection_Stream.
    EXPECT_EQ(tunnel->output_type()->full_name(), "manager.v25.client.Connection.Stream");

    const auto* download = service->FindMethodByName("DownloadFile");
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->server_streaming());
    EXPECT_EQ(download->output_type()->full_name(), "manager.v25.client.File");

    const auto* upload = service->FindMethodByName("UploadFile");
    ASSERT_NE(upload, nullptr);
    EXPECT_TRUE(upload->client_streaming());
    EXPECT_FALSE(upload->server_streaming());
    EXPECT_EQ(upload->output_type()->full_name(), "manager.v25.client.File.Id");

    const auto* config = service->FindMethodByName("GetGlobalConfiguration");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->input_type()->full_name(), "manager.v25.client.Device.Type");
}
