/*
 * Turns a Google sign-in error into text: the name of its type goes into the exception's
 * description, which is composed once at construction.
 */
#include "shared/net/services/account_ports.h"

namespace net {

QString googleAuthErrorTypeName(GoogleAuthErrorType type) {
    switch (type) {
        case GoogleAuthErrorType::canceled:
            return QStringLiteral("canceled");
        case GoogleAuthErrorType::serviceUnavailable:
            return QStringLiteral("serviceUnavailable");
        case GoogleAuthErrorType::invalidToken:
            return QStringLiteral("invalidToken");
        case GoogleAuthErrorType::inProgress:
            return QStringLiteral("inProgress");
        case GoogleAuthErrorType::unknown:
            break;
    }
    return QStringLiteral("unknown");
}

// text() reads type_ and cause_, so what_ must stay declared after both, since members are
// initialised in declaration order.
GoogleAuthException::GoogleAuthException(GoogleAuthErrorType type, QString cause)
    : type_(type), cause_(std::move(cause)), what_(text().toStdString()) {}

QString GoogleAuthException::text() const {
    return QStringLiteral("GoogleAuthException(type: %1, cause: %2)").arg(googleAuthErrorTypeName(type_), cause_);
}

}  // namespace net
