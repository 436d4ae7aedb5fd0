#include "shared/modules/mfa_verify/mfa_method_order.h"

namespace doro {

using pbAuth = manager::v25::client::Auth;

bool MfaMethodOrder::isPriority(manager::v25::client::Auth_MfaMethod method) {
    return method == pbAuth::MFA_METHOD_TOTP || method == pbAuth::MFA_METHOD_SMS || method == pbAuth::MFA_METHOD_EMAIL;
}

QString mfaTabTitleKey(manager::v25::client::Auth_MfaMethod method) {
    switch (method) {
        case pbAuth::MFA_METHOD_TOTP:
            return QStringLiteral("mfaVerifyTOTP");
        case pbAuth::MFA_METHOD_SMS:
            return QStringLiteral("phone");
        case pbAuth::MFA_METHOD_EMAIL:
            return QStringLiteral("email");
        default:
            return {};
    }
}

QString mfaTabIdPart(manager::v25::client::Auth_MfaMethod method) {
    switch (method) {
        case pbAuth::MFA_METHOD_TOTP:
            return QStringLiteral("totp");
        case pbAuth::MFA_METHOD_SMS:
            return QStringLiteral("sms");
        case pbAuth::MFA_METHOD_EMAIL:
            return QStringLiteral("email");
        default:
            return {};
    }
}

}  // namespace doro
