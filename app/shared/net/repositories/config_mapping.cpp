/*
 * Turns the global configuration into the app's values and the login methods back into a message.
 * toGlobalConfig relies on toLoginMethods, which maps each number through toCredentialMethod; a
 * number not recognised becomes a value instead of an error.
 */
#include "shared/net/repositories/config_mapping.h"

#include "shared/net/repositories/proto_text.h"

namespace net {

namespace pb = manager::v25::client;

CredentialMethod toCredentialMethod(int number) {
    if (number == pb::Auth::CREDENTIAL_UNSPECIFIED) return CredentialMethod::unspecified;
    if (!pb::Auth_CredentialMethod_IsValid(number)) return CredentialMethod::unknown;
    // Valid numbers are cast directly, so CredentialMethod has to carry the numbers of the
    // protobuf enum.
    return static_cast<CredentialMethod>(number);
}

LoginMethods toLoginMethods(const pb::GlobalConfig_LoginMethods& m) {
    LoginMethods out;
    out.selfRegistration = m.self_registration();
    out.methods.reserve(m.methods_size());
    for (int method : m.methods()) out.methods.append(toCredentialMethod(method));
    return out;
}

pb::GlobalConfig_LoginMethods toMessage(const LoginMethods& methods) {
    pb::GlobalConfig_LoginMethods m;
    if (methods.selfRegistration) m.set_self_registration(true);
    for (CredentialMethod method : methods.methods) {
        // A round trip can therefore shorten the list: three methods with one unknown among them
        // are sent as two.
        if (method == CredentialMethod::unknown) continue;
        m.add_methods(static_cast<pb::Auth::CredentialMethod>(method));
    }
    return m;
}

// Getters of an absent submessage return its default instance, so no presence checks are needed,
// but a missing setting looks the same as one sent with its default value.
GlobalConfig toGlobalConfig(const pb::GlobalConfig& m) {
    GlobalConfig out;
    const pb::GlobalConfig_Version& version = m.version();
    out.version.latest = fromProto(version.latest());
    out.version.maximum = fromProto(version.maximum());
    out.version.minimum = fromProto(version.minimum());
    out.version.forceUpdates = fromProto(version.force_updates());
    out.countryCodes.type = fromProto(m.country_codes().type());
    out.countryCodes.codes = fromProto(m.country_codes().codes());
    out.loginMethods = toLoginMethods(m.login_methods());
    out.maxFileSize = m.file_config().max_file_size();
    out.supportedFileExtensions = fromProto(m.file_config().supported_file_extensions());
    out.subscriptionEnabled = m.subscription_config().enabled();
    out.feedbackEnabled = m.feedback_config().enabled();
    return out;
}

}  // namespace net
