/*
 * Checks how the manager's protobuf configuration becomes the client's GlobalConfig value, and how
 * the login methods are turned back into a message. The tests build messages in memory, pass them
 * through the net:: functions and compare the result with values written out by hand. Reading is
 * forgiving: absent parts become defaults and unlisted method numbers become unknown. Writing is
 * stricter, since unknown methods and a false self-registration flag are left out of the message.
 */
#include "shared/net/repositories/config_mapping.h"

#include <gtest/gtest.h>

namespace {

namespace pb = manager::v25::client;

TEST(ConfigMapping, ReadsEveryPartTheConfigurationModelUses) {
    // The message nests its parts, while GlobalConfig flattens three of them: file_config becomes
    // maxFileSize and supportedFileExtensions, and the two enabled flags become
    // subscriptionEnabled and feedbackEnabled.
    pb::GlobalConfig m;
    m.mutable_version()->set_latest("2.6.0");
    m.mutable_version()->set_maximum("2.9");
    m.mutable_version()->set_minimum("2.0.0");
    // The two versions are not in ascending order, so a mapping that sorted the list would fail
    // the comparison below.
    m.mutable_version()->add_force_updates("2.1.0");
    m.mutable_version()->add_force_updates("2.0.3");
    m.mutable_country_codes()->set_type("exclude");
    m.mutable_country_codes()->add_codes("+86");
    m.mutable_country_codes()->add_codes("852");
    m.mutable_login_methods()->set_self_registration(true);
    m.mutable_login_methods()->add_methods(pb::Auth::CREDENTIAL_PASSKEY);
    m.mutable_login_methods()->add_methods(pb::Auth::CREDENTIAL_USERNAME_PASSWORD);
    m.mutable_file_config()->set_max_file_size(4096);
    m.mutable_file_config()->add_supported_file_extensions("png");
    m.mutable_file_config()->add_supported_file_extensions("jpg");
    m.mutable_subscription_config()->set_enabled(true);
    m.mutable_feedback_config()->set_enabled(true);

    const GlobalConfig c = net::toGlobalConfig(m);
    // The braces fill the struct by position: latest, maximum, minimum, then the forced updates.
    // The first three are all strings, so reordering those members would still compile and only
    // fail here.
    EXPECT_EQ(c.version, (GlobalConfig_Version{"2.6.0", "2.9", "2.0.0", {"2.1.0", "2.0.3"}}));
    EXPECT_EQ(c.countryCodes, (GlobalConfig_CountryCodeList{"exclude", {"+86", "852"}}));
    EXPECT_TRUE(c.loginMethods.selfRegistration);
    EXPECT_EQ(c.loginMethods.methods, (QList{CredentialMethod::passkey, CredentialMethod::usernamePassword}));
    EXPECT_EQ(c.maxFileSize, 4096);
    EXPECT_EQ(c.supportedFileExtensions, (QStringList{"png", "jpg"}));
    EXPECT_TRUE(c.subscriptionEnabled);
    EXPECT_TRUE(c.feedbackEnabled);
}

// A part the manager leaves out reads as its empty default, the same as one sent empty.
TEST(ConfigMapping, MissingAndEmptyPartsReadTheSame) {
    pb::GlobalConfig empty;
    // Calling a mutable_ accessor marks the part as present even when nothing is set in it, which
    // makes this message differ from a default one.
    empty.mutable_version();
    empty.mutable_country_codes();
    empty.mutable_login_methods()->set_self_registration(false);
    empty.mutable_file_config()->set_max_file_size(0);
    empty.mutable_subscription_config()->set_enabled(false);
    empty.mutable_feedback_config();
    EXPECT_EQ(net::toGlobalConfig(pb::GlobalConfig{}), GlobalConfig{});
    EXPECT_EQ(net::toGlobalConfig(empty), GlobalConfig{});
}

TEST(ConfigMapping, CredentialMethodNumbers) {
    // The numbers go in as plain ints so that values outside the enum can be tried. Zero has its
    // own result, unspecified, while 10 and -3 lie on either side of the known range and both give
    // unknown.
    const struct {
        int number;
        CredentialMethod method;
    } cases[] = {
        {0, CredentialMethod::unspecified},   {1, CredentialMethod::usernamePassword},
        {2, CredentialMethod::phonePassword}, {3, CredentialMethod::emailPassword},
        {4, CredentialMethod::phoneCode},     {5, CredentialMethod::emailCode},
        {6, CredentialMethod::wechat},        {7, CredentialMethod::apple},
        {8, CredentialMethod::google},        {9, CredentialMethod::passkey},
        {10, CredentialMethod::unknown},      {-3, CredentialMethod::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(net::toCredentialMethod(c.number), c.method) << c.number;
}

// The message's enum is closed: a number the schema does not list never reaches the list when
// parsed. A value holding an unknown method leaves it out on the way back and keeps the order of
// the rest.
TEST(ConfigMapping, UnknownMethodsAndTheWayBack) {
    pb::GlobalConfig_LoginMethods parsed;
    // Byte 0x12 is the tag of field 2 with a length-delimited payload, and 0x03 its length. The
    // payload is the packed list 5, 42, 4; the parser drops 42 from it, leaving emailCode and
    // phoneCode in their sent order.
    ASSERT_TRUE(parsed.ParseFromString(std::string("\x12\x03\x05\x2a\x04", 5)));
    EXPECT_EQ(net::toLoginMethods(parsed).methods, (QList{CredentialMethod::emailCode, CredentialMethod::phoneCode}));

    LoginMethods methods;
    methods.methods = {CredentialMethod::emailCode, CredentialMethod::unknown, CredentialMethod::phoneCode};
    const pb::GlobalConfig_LoginMethods back = net::toMessage(methods);
    // The assertion ends the test on a wrong size, before methods(1) could index past the end.
    ASSERT_EQ(back.methods_size(), 2);
    EXPECT_EQ(back.methods(0), pb::Auth::CREDENTIAL_EMAIL_CODE);
    EXPECT_EQ(back.methods(1), pb::Auth::CREDENTIAL_PHONE_CODE);
    EXPECT_FALSE(back.has_self_registration());

    LoginMethods self;
    self.selfRegistration = true;
    self.methods = {CredentialMethod::apple};
    EXPECT_TRUE(net::toMessage(self).self_registration());
    EXPECT_EQ(net::toLoginMethods(net::toMessage(self)), self);
}

}  // namespace
