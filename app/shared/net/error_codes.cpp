/*
 * Sorts error codes into classes by exact, case-sensitive comparison with fixed lists, so an empty
 * or unlisted code belongs to none of them.
 */
#include "shared/net/error_codes.h"

#include <QSet>

namespace net {

bool ErrorCodes::isAuthFailure(const QString& code) {
    // Built on the first call and then reused. Besides token errors it covers a missing account
    // and a denied permission.
    static const QSet<QString> codes{
        QStringLiteral("shared.auth.access_token_expired"),  QStringLiteral("shared.auth.access_token_invalid"),
        QStringLiteral("shared.auth.refresh_token_expired"), QStringLiteral("shared.auth.refresh_token_invalid"),
        QStringLiteral("shared.auth.token_revoked"),         QStringLiteral("shared.account.not_found"),
        QStringLiteral("shared.auth.permission_denied"),
    };
    return codes.contains(code);
}

bool ErrorCodes::isFlowExpired(const QString& code) {
    return code == QLatin1String("shared.auth.flow_token_invalid") ||
           code == QLatin1String("shared.auth.flow_token_expired");
}

bool ErrorCodes::isFlowFatal(const QString& code) {
    // Reusing the check above means that a code added there becomes fatal here too.
    if (isFlowExpired(code)) return true;
    static const QSet<QString> codes{
        QStringLiteral("shared.auth.mfa.attempts_exhausted"),
        QStringLiteral("shared.auth.verification.attempts_exhausted"),
    };
    return codes.contains(code);
}

}  // namespace net
