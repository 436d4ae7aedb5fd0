/*
 * Singles out the three MFA methods that are offered first and gives each its tab title key and
 * automation id part; any other method gets a null string.
 */
#include "shared/modules/mfa_verify/mfa_method_order.h"

namespace doro {

// Has to name the same three methods as the loop in sorted(): one listed only there would be
// appended twice, one listed only here would be dropped.
bool MfaMethodOrder::isPriority(MfaMethod method) {
    return method == MfaMethod::totp || method == MfaMethod::sms || method == MfaMethod::email;
}

QString mfaTabTitleKey(MfaMethod method) {
    switch (method) {
        case MfaMethod::totp:
            return QStringLiteral("mfaVerifyTOTP");
        case MfaMethod::sms:
            return QStringLiteral("phone");
        case MfaMethod::email:
            return QStringLiteral("email");
        default:
            return {};
    }
}

QString mfaTabIdPart(MfaMethod method) {
    switch (method) {
        case MfaMethod::totp:
            return QStringLiteral("totp");
        case MfaMethod::sms:
            return QStringLiteral("sms");
        case MfaMethod::email:
            return QStringLiteral("email");
        default:
            return {};
    }
}

}  // namespace doro
