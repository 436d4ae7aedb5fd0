#pragma once

#include <QString>

namespace net {

// Predicates over the manager's dotted error codes.
class ErrorCodes {
public:
    static inline const QString kMfaNeeded = QStringLiteral("shared.auth.mfa.needed");
    static inline const QString kAccountDisabled = QStringLiteral("shared.account.disabled");
    static inline const QString kSystemInternal = QStringLiteral("shared.system.internal");

    // The sign-in is no longer accepted.
    static bool isAuthFailure(const QString& code);
    // The flow token is no longer accepted.
    static bool isFlowExpired(const QString& code);
    // A sign-in flow has to start over (an expired flow or exhausted attempts); its screens
    // handle these.
    static bool isFlowFatal(const QString& code);
    static bool isMfaGateCode(const QString& code) { return code == kMfaNeeded; }
};

}  // namespace net
