/*
 * Converts between protobuf messages and the app's values, holding no state, so the functions can
 * be called in any order. toAuthFlowResult runs the enums it carries through toLoginFlowState and
 * toMfaMethod, where a value the switch does not name becomes unspecified instead of an error.
 * Optional numbers pass through optionalOf. In the other direction, an unset app value mostly
 * means an unset field.
 */
#include "shared/net/repositories/auth_mapping.h"

#include "shared/net/repositories/proto_text.h"

namespace net {

namespace pb = manager::v25::client;

namespace {

// A field sent as 0 gives an optional holding 0, and one not sent gives nullopt; the plain getter
// alone would return the default for a missing field.
std::optional<qint64> optionalOf(bool present, qint64 value) {
    return present ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

// Casts by number, so the enumerators of CredentialMethod have to keep the numbers of the protobuf
// enum. A value with no counterpart there fails IsValid and goes out as CREDENTIAL_UNSPECIFIED.
pb::Auth_CredentialMethod toMessage(CredentialMethod method) {
    const int number = int(method);
    return pb::Auth_CredentialMethod_IsValid(number) ? pb::Auth_CredentialMethod(number)
                                                     : pb::Auth::CREDENTIAL_UNSPECIFIED;
}

LoginFlowState toLoginFlowState(pb::Auth_LoginFlowState state) {
    switch (state) {
        case pb::Auth::LOGIN_FLOW_AUTHENTICATED:
            return LoginFlowState::authenticated;
        case pb::Auth::LOGIN_FLOW_MFA_VERIFY:
            return LoginFlowState::mfaVerify;
        case pb::Auth::LOGIN_FLOW_MFA_SETUP:
            return LoginFlowState::mfaSetup;
        case pb::Auth::LOGIN_FLOW_CHALLENGE_REQUIRED:
            return LoginFlowState::challengeRequired;
        case pb::Auth::LOGIN_FLOW_VERIFY_REQUIRED:
            return LoginFlowState::verifyRequired;
        default:
            return LoginFlowState::unspecified;
    }
}

MfaMethod toMfaMethod(pb::Auth_MfaMethod method) {
    switch (method) {
        case pb::Auth::MFA_METHOD_TOTP:
            return MfaMethod::totp;
        case pb::Auth::MFA_METHOD_EMAIL:
            return MfaMethod::email;
        case pb::Auth::MFA_METHOD_SMS:
            return MfaMethod::sms;
        default:
            return MfaMethod::unspecified;
    }
}

pb::Auth_MfaMethod toMessage(MfaMethod method) {
    switch (method) {
        case MfaMethod::totp:
            return pb::Auth::MFA_METHOD_TOTP;
        case MfaMethod::email:
            return pb::Auth::MFA_METHOD_EMAIL;
        case MfaMethod::sms:
            return pb::Auth::MFA_METHOD_SMS;
        case MfaMethod::unspecified:
            break;
    }
    return pb::Auth::MFA_METHOD_UNSPECIFIED;
}

pb::Auth_Phone toMessage(const AuthPhone& phone) {
    pb::Auth_Phone m;
    m.set_country_code(phone.countryCode.toStdString());
    m.set_number(phone.number.toStdString());
    return m;
}

AuthFlowResult toAuthFlowResult(const pb::Auth_FlowResult& m) {
    AuthFlowResult r;
    r.state = toLoginFlowState(m.state());
    r.tokens = {fromProto(m.token().access_token()), fromProto(m.token().refresh_token())};
    r.flowToken = fromProto(m.flow_token());
    for (const pb::Auth_MfaMethodInfo& info : m.available_mfa_methods())
        r.mfaMethods.append(
            {toMfaMethod(info.method()), fromProto(info.masked_target()), fromProto(info.country_code())});
    // The repeated enum field yields plain ints, hence the cast; a number toMfaMethod does not
    // know stays in the list as unspecified.
    for (int method : m.available_setup_methods()) r.setupMethods.append(toMfaMethod(pb::Auth_MfaMethod(method)));
    return r;
}

pb::Auth_FlowResult toMessage(const AuthFlowResult& r) {
    pb::Auth_FlowResult m;
    // Also a cast by number, so LoginFlowState has to stay in step with the protobuf enum;
    // toLoginFlowState matches by name instead.
    if (r.state != LoginFlowState::unspecified) m.set_state(pb::Auth_LoginFlowState(int(r.state)));
    // mutable_token() creates the submessage, so it is called only when there is a text to store.
    // With both tokens empty has_token() stays false; with a refresh token alone the submessage
    // holds just that.
    if (!r.tokens.accessToken.isEmpty()) m.mutable_token()->set_access_token(r.tokens.accessToken.toStdString());
    if (!r.tokens.refreshToken.isEmpty()) m.mutable_token()->set_refresh_token(r.tokens.refreshToken.toStdString());
    if (!r.flowToken.isEmpty()) m.set_flow_token(r.flowToken.toStdString());
    for (const MfaMethodInfo& info : r.mfaMethods) {
        pb::Auth_MfaMethodInfo* out = m.add_available_mfa_methods();
        if (info.method != MfaMethod::unspecified) out->set_method(toMessage(info.method));
        if (!info.maskedTarget.isEmpty()) out->set_masked_target(info.maskedTarget.toStdString());
        if (!info.countryCode.isEmpty()) out->set_country_code(info.countryCode.toStdString());
    }
    for (MfaMethod method : r.setupMethods) m.add_available_setup_methods(toMessage(method));
    return m;
}

AuthFlowInit toAuthFlowInit(const pb::Auth_FlowInitResult& m) {
    return {toLoginFlowState(m.state()), fromProto(m.flow_token())};
}

// The initialisers go by position: here code sits between result and next, while
// toAuthFlowChallenge has next before code.
AuthCodeSent toAuthCodeSent(const pb::Auth_Code& m) {
    return {optionalOf(m.has_result(), m.result()), fromProto(m.code()), optionalOf(m.has_next(), m.next())};
}

AuthFlowChallenge toAuthFlowChallenge(const pb::Auth_FlowChallengeResult& m) {
    return {optionalOf(m.has_result(), m.result()), optionalOf(m.has_next(), m.next()), fromProto(m.code()),
            fromProto(m.data())};
}

MfaSetupInit toMfaSetupInit(const pb::Auth_FlowMfaSetupInitResult& m) {
    return {fromProto(m.totp_image()),          fromProto(m.totp_issuer()),
            fromProto(m.totp_secret()),         optionalOf(m.has_result(), m.result()),
            optionalOf(m.has_next(), m.next()), fromProto(m.code())};
}

PasswordFlowStart toPasswordFlowStart(const pb::Auth_PasswordFlowInitResult& m) {
    PasswordFlowStart r;
    // The state and the method values below are passed on as the message gives them, without
    // toLoginFlowState or toMfaMethod, so nothing is folded into unspecified here.
    r.state = m.state();
    r.flowToken = fromProto(m.flow_token());
    for (const pb::Auth_PasswordFlowMethod& method : m.methods())
        r.methods.append({method.method(), fromProto(method.masked_target()), fromProto(method.country_code())});
    return r;
}

PasskeyChallenge toPasskeyChallenge(const pb::Auth_PasskeyChallenge& m) {
    return {fromProto(m.session_id()), fromProto(m.data())};
}

}  // namespace net
