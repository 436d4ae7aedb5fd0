/*
 * Checks the conversion between the manager's protobuf auth messages and the client's own value
 * types. Filled messages are compared field by field or as whole values, and empty messages must
 * equal default-constructed values. Where a type is also sent back, the tests check which fields
 * are present in the message, since an absent field and an empty one are different things on the
 * wire.
 */
#include "shared/net/repositories/auth_mapping.h"
#include "shared/net/repositories/config_mapping.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pb = manager::v25::client;

TEST(AuthMapping, FlowResultReadsStateTokensAndFactorsInOrder) {
    pb::Auth::FlowResult m;
    m.set_state(pb::Auth::LOGIN_FLOW_MFA_VERIFY);
    m.mutable_token()->set_access_token("acc");
    m.mutable_token()->set_refresh_token("ref");
    m.set_flow_token("flow-1");
    auto* sms = m.add_available_mfa_methods();
    sms->set_method(pb::Auth::MFA_METHOD_SMS);
    sms->set_masked_target("138****5678");
    sms->set_country_code("86");
    // This factor has no target or country code, and both must read as empty strings. Its place
    // after SMS also shows that the order sent is kept.
    m.add_available_mfa_methods()->set_method(pb::Auth::MFA_METHOD_TOTP);
    m.add_available_setup_methods(pb::Auth::MFA_METHOD_EMAIL);
    m.add_available_setup_methods(pb::Auth::MFA_METHOD_TOTP);

    const AuthFlowResult r = net::toAuthFlowResult(m);
    EXPECT_EQ(r.state, LoginFlowState::mfaVerify);
    EXPECT_EQ(r.tokens, (AuthTokens{QStringLiteral("acc"), QStringLiteral("ref")}));
    EXPECT_EQ(r.flowToken, QStringLiteral("flow-1"));
    ASSERT_EQ(r.mfaMethods.size(), 2);
    EXPECT_EQ(r.mfaMethods[0], (MfaMethodInfo{MfaMethod::sms, QStringLiteral("138****5678"), QStringLiteral("86")}));
    EXPECT_EQ(r.mfaMethods[1], (MfaMethodInfo{MfaMethod::totp, {}, {}}));
    EXPECT_EQ(r.setupMethods, (QList<MfaMethod>{MfaMethod::email, MfaMethod::totp}));

    const AuthFlowResult empty = net::toAuthFlowResult(pb::Auth::FlowResult());
    // An empty message equals the default value, so the struct's own defaults decide what absent
    // fields mean. Changing a default changes the mapping.
    EXPECT_EQ(empty, AuthFlowResult());
}

// Empty strings and the unspecified state are left out of the message. With only an access token
// set, the token message is present but has no refresh token; with neither set, there is no token
// message at all.
TEST(AuthMapping, FlowResultGoesBackWithEmptyFieldsAbsent) {
    AuthFlowResult r;
    r.state = LoginFlowState::authenticated;
    r.tokens.accessToken = QStringLiteral("acc");
    r.mfaMethods.append({MfaMethod::email, QStringLiteral("a***@x.com"), {}});
    r.setupMethods = {MfaMethod::sms};

    const pb::Auth::FlowResult m = net::toMessage(r);
    EXPECT_EQ(m.state(), pb::Auth::LOGIN_FLOW_AUTHENTICATED);
    EXPECT_EQ(m.token().access_token(), "acc");
    EXPECT_FALSE(m.token().has_refresh_token());
    EXPECT_FALSE(m.has_flow_token());
    ASSERT_EQ(m.available_mfa_methods_size(), 1);
    EXPECT_EQ(m.available_mfa_methods(0).method(), pb::Auth::MFA_METHOD_EMAIL);
    EXPECT_FALSE(m.available_mfa_methods(0).has_country_code());
    // The round trip loses nothing, because fields left out when empty read back as empty.
    EXPECT_EQ(net::toAuthFlowResult(m), r);

    const pb::Auth::FlowResult none = net::toMessage(AuthFlowResult());
    EXPECT_FALSE(none.has_state());
    EXPECT_FALSE(none.has_token());
}

// The schema's enums are closed: a number the client does not know reads as the default in a
// single field and is left out of a packed list.
TEST(AuthMapping, UnknownEnumNumbersReadAsUnspecified) {
    // state = 99; available_mfa_methods = [{method = 9}]; available_setup_methods = [1, 7, 3]
    const std::string wire("\x08\x63\x22\x02\x08\x09\x2a\x03\x01\x07\x03", 11);
    pb::Auth::FlowResult m;
    // An unknown number in a closed enum is not a parse error; protobuf sets it aside with the
    // unknown fields.
    ASSERT_TRUE(m.ParseFromString(wire));

    const AuthFlowResult r = net::toAuthFlowResult(m);
    EXPECT_EQ(r.state, LoginFlowState::unspecified);
    // The factor entry itself survives with an unspecified method, because the unknown number sits
    // in a field inside it. In the packed list the number is the whole element, so 7 disappears
    // and 1 and 3 remain as totp and sms.
    ASSERT_EQ(r.mfaMethods.size(), 1);
    EXPECT_EQ(r.mfaMethods[0].method, MfaMethod::unspecified);
    EXPECT_EQ(r.setupMethods, (QList<MfaMethod>{MfaMethod::totp, MfaMethod::sms}));

    // The client's unknown value has no counterpart in the message enum, so it is sent as
    // unspecified and does not survive a round trip.
    EXPECT_EQ(net::toMessage(CredentialMethod::unknown), pb::Auth::CREDENTIAL_UNSPECIFIED);
}

TEST(AuthMapping, EnumsMatchTheManagerNumbers) {
    const struct {
        pb::Auth_CredentialMethod message;
        CredentialMethod value;
    } credentials[] = {
        {pb::Auth::CREDENTIAL_UNSPECIFIED, CredentialMethod::unspecified},
        {pb::Auth::CREDENTIAL_USERNAME_PASSWORD, CredentialMethod::usernamePassword},
        {pb::Auth::CREDENTIAL_PHONE_PASSWORD, CredentialMethod::phonePassword},
        {pb::Auth::CREDENTIAL_EMAIL_PASSWORD, CredentialMethod::emailPassword},
        {pb::Auth::CREDENTIAL_PHONE_CODE, CredentialMethod::phoneCode},
        {pb::Auth::CREDENTIAL_EMAIL_CODE, CredentialMethod::emailCode},
        {pb::Auth::CREDENTIAL_WECHAT, CredentialMethod::wechat},
        {pb::Auth::CREDENTIAL_APPLE, CredentialMethod::apple},
        {pb::Auth::CREDENTIAL_GOOGLE, CredentialMethod::google},
        {pb::Auth::CREDENTIAL_PASSKEY, CredentialMethod::passkey},
    };
    // Both directions are checked, so two rows swapped in one of the mapping functions would show.
    // The tables are written by hand: a new enum value is not covered until it gets a row. The
    // printed number identifies the failing row.
    for (const auto& c : credentials) {
        EXPECT_EQ(net::toCredentialMethod(c.message), c.value) << int(c.message);
        EXPECT_EQ(net::toMessage(c.value), c.message) << int(c.message);
    }
    const struct {
        pb::Auth_MfaMethod message;
        MfaMethod value;
    } factors[] = {
        {pb::Auth::MFA_METHOD_UNSPECIFIED, MfaMethod::unspecified},
        {pb::Auth::MFA_METHOD_TOTP, MfaMethod::totp},
        {pb::Auth::MFA_METHOD_EMAIL, MfaMethod::email},
        {pb::Auth::MFA_METHOD_SMS, MfaMethod::sms},
    };
    for (const auto& f : factors) {
        EXPECT_EQ(net::toMfaMethod(f.message), f.value) << int(f.message);
        EXPECT_EQ(net::toMessage(f.value), f.message) << int(f.message);
    }
    const struct {
        pb::Auth_LoginFlowState message;
        LoginFlowState value;
    } states[] = {
        {pb::Auth::LOGIN_FLOW_UNSPECIFIED, LoginFlowState::unspecified},
        {pb::Auth::LOGIN_FLOW_AUTHENTICATED, LoginFlowState::authenticated},
        {pb::Auth::LOGIN_FLOW_MFA_VERIFY, LoginFlowState::mfaVerify},
        {pb::Auth::LOGIN_FLOW_MFA_SETUP, LoginFlowState::mfaSetup},
        {pb::Auth::LOGIN_FLOW_CHALLENGE_REQUIRED, LoginFlowState::challengeRequired},
        {pb::Auth::LOGIN_FLOW_VERIFY_REQUIRED, LoginFlowState::verifyRequired},
    };
    // Login states are checked here in the reading direction only; the flow result tests above
    // cover sending for the authenticated and unspecified states.
    for (const auto& s : states) EXPECT_EQ(net::toLoginFlowState(s.message), s.value) << int(s.message);
}

// The code answers keep whether the result and the wait were sent: an absent result reads as
// "sent" for a password code but as unknown for a challenge, and an explicit 0 is not absent.
TEST(AuthMapping, CodeAnswersKeepPresence) {
    EXPECT_EQ(net::toAuthCodeSent(pb::Auth::Code()), AuthCodeSent());
    pb::Auth::Code code;
    code.set_result(0);
    code.set_next(0);
    code.set_code("123456");
    // The initializer is positional, with result, code and wait in that order. The challenge below
    // takes result, wait, code and data, so the two numbers sit next to each other there and a
    // swap would still compile. The distinct values 4 and 120 catch it.
    EXPECT_EQ(net::toAuthCodeSent(code), (AuthCodeSent{0, QStringLiteral("123456"), 0}));

    EXPECT_EQ(net::toAuthFlowChallenge(pb::Auth::FlowChallengeResult()), AuthFlowChallenge());
    pb::Auth::FlowChallengeResult challenge;
    challenge.set_result(4);
    challenge.set_next(120);
    challenge.set_code("654321");
    // The data is JSON text but passes through as a plain string, so it must come back character
    // for character.
    challenge.set_data("{\"publicKey\":{}}");
    EXPECT_EQ(net::toAuthFlowChallenge(challenge),
              (AuthFlowChallenge{4, 120, QStringLiteral("654321"), QStringLiteral("{\"publicKey\":{}}")}));

    EXPECT_EQ(net::toMfaSetupInit(pb::Auth::FlowMfaSetupInitResult()), MfaSetupInit());
    pb::Auth::FlowMfaSetupInitResult setup;
    setup.set_totp_image("data:image/png;base64,AAAA");
    setup.set_totp_issuer("Doro");
    setup.set_totp_secret("JBSWY3DP");
    setup.set_result(1);
    setup.set_next(60);
    // The last member has no value set in the message and must stay empty.
    EXPECT_EQ(net::toMfaSetupInit(setup), (MfaSetupInit{QStringLiteral("data:image/png;base64,AAAA"),
                                                        QStringLiteral("Doro"),
                                                        QStringLiteral("JBSWY3DP"),
                                                        1,
                                                        60,
                                                        {}}));
}

TEST(AuthMapping, FlowStartsPasswordFlowAndPasskeyChallenge) {
    pb::Auth::FlowInitResult init;
    init.set_state(pb::Auth::LOGIN_FLOW_CHALLENGE_REQUIRED);
    init.set_flow_token("f");
    EXPECT_EQ(net::toAuthFlowInit(init), (AuthFlowInit{LoginFlowState::challengeRequired, QStringLiteral("f")}));

    pb::Auth::PasswordFlowInitResult start;
    // State and methods of the password flow stay plain integers on both sides, unlike the login
    // flow's enums, so the numbers must arrive unchanged.
    start.set_state(1);
    start.set_flow_token("pf");
    auto* email = start.add_methods();
    email->set_method(2);
    email->set_masked_target("a***@x.com");
    auto* sms = start.add_methods();
    sms->set_method(3);
    sms->set_masked_target("138****5678");
    sms->set_country_code("86");
    // A method with just a number gets an empty target and country code. The order 2, 3, 1 is
    // deliberately unsorted in the expected list too: the mapping keeps what was sent.
    start.add_methods()->set_method(1);
    const PasswordFlowStart s = net::toPasswordFlowStart(start);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.flowToken, QStringLiteral("pf"));
    EXPECT_EQ(s.methods, (QList<PasswordFlowMethodInfo>{{2, QStringLiteral("a***@x.com"), {}},
                                                        {3, QStringLiteral("138****5678"), QStringLiteral("86")},
                                                        {1, {}, {}}}));

    pb::Auth::PasskeyChallenge passkey;
    passkey.set_session_id("sess");
    passkey.set_data("{}");
    EXPECT_EQ(net::toPasskeyChallenge(passkey), (PasskeyChallenge{QStringLiteral("sess"), QStringLiteral("{}")}));
}

TEST(AuthMapping, PhoneGoesBackWithBothFields) {
    const pb::Auth::Phone phone = net::toMessage(AuthPhone{QStringLiteral("86"), QStringLiteral("13812345678")});
    EXPECT_EQ(phone.country_code(), "86");
    EXPECT_EQ(phone.number(), "13812345678");
    // The client sets no value for this flag, so it must be absent instead of being sent as an
    // explicit false.
    EXPECT_FALSE(phone.has_send_only_when_exists());
    // Unlike the flow result, a phone sends both fields even when they are empty, so has_number()
    // cannot tell whether a number was entered.
    const pb::Auth::Phone empty = net::toMessage(AuthPhone());
    EXPECT_TRUE(empty.has_country_code());
    EXPECT_TRUE(empty.has_number());
}

}  // namespace
