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
    // A sign-in flow has to start over; its screens handle these.
    static bool isFlowFatal(const QString& code);
    static bool isMfaGateCode(const QString& code) { return code == kMfaNeeded; }
};

}  // namespace net
