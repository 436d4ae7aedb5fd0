/*
 * Chooses the text shown to the user when a sign-in or verification step fails. message() prefers
 * a text fitted to the action and channel, then the server's own, then a general one;
 * contextualMessage() supplies the first by mapping two known codes to translation keys. The
 * remaining methods cover flows that cannot go on, accounts without a recovery channel, and the
 * mapping from an MFA method to a channel. Nothing is kept between calls.
 */
#include "shared/common/auth/auth_error_message.h"

#include "shared/net/error_code_messages.h"
#include "shared/net/error_codes.h"
#include "shared/net/grpc_error_message.h"

#include "kit/translations.h"

namespace {

// Codes are compared in full with these two; a different code has no contextual text.
const QString kPasswordWrong = QStringLiteral("shared.auth.password_wrong");
const QString kRateLimited = QStringLiteral("shared.auth.verification.rate_limited");

// The old password has one text whatever the channel. For a login the text names what was typed
// beside the password; totp and unknown have no such text and give none, which sends message() on
// to the server's text.
std::optional<QString> passwordWrongKey(AuthErrorAction action, AuthErrorChannel channel) {
    if (action == AuthErrorAction::oldPassword) return QStringLiteral("oldPasswordError");
    if (action != AuthErrorAction::loginPassword) return std::nullopt;
    // Without a default label, a compiler with switch warnings can point out a channel added
    // later. The return after the switch covers values outside the enumeration.
    switch (channel) {
        case AuthErrorChannel::phone:
            return QStringLiteral("phoneOrPasswordError");
        case AuthErrorChannel::email:
            return QStringLiteral("emailOrPasswordError");
        case AuthErrorChannel::username:
            return QStringLiteral("invalidUsernameOrPassword");
        case AuthErrorChannel::totp:
        case AuthErrorChannel::unknown:
            return std::nullopt;
    }
    return std::nullopt;
}

// Sending has one text for all channels. Verifying differs for phone and email, and the other
// channels share a general text, so unlike passwordWrongKey() this gives a key even for unknown.
std::optional<QString> rateLimitedKey(AuthErrorAction action, AuthErrorChannel channel) {
    if (action == AuthErrorAction::send) return QStringLiteral("verificationTooFrequently");
    if (action != AuthErrorAction::verify) return std::nullopt;
    switch (channel) {
        case AuthErrorChannel::phone:
            return QStringLiteral("phoneVerificationTooFrequently");
        case AuthErrorChannel::email:
            return QStringLiteral("emailVerificationTooFrequently");
        case AuthErrorChannel::totp:
        case AuthErrorChannel::username:
        case AuthErrorChannel::unknown:
            return QStringLiteral("verifyTooFrequently");
    }
    return std::nullopt;
}

}  // namespace

QString AuthErrorMessage::message(const std::optional<QString>& code, AuthErrorAction action,
                                  const std::optional<QString>& serverMessage, AuthErrorChannel channel) {
    const std::optional<QString> contextual = contextualMessage(code, action, channel);
    if (contextual && !contextual->isEmpty()) return *contextual;
    // Trimmed so that a server text of blanks alone counts as absent and the general text is used.
    const QString server = serverMessage.value_or(QString()).trimmed();
    if (!server.isEmpty()) return server;
    return kit::tr(QStringLiteral("systemErrorTryAgainLater"));
}

std::optional<QString> AuthErrorMessage::contextualMessage(const std::optional<QString>& code, AuthErrorAction action,
                                                           AuthErrorChannel channel) {
    if (!code) return std::nullopt;
    std::optional<QString> key;
    if (*code == kPasswordWrong) key = passwordWrongKey(action, channel);
    else if (*code == kRateLimited) key = rateLimitedKey(action, channel);
    if (!key) return std::nullopt;
    return kit::tr(*key);
}

QString AuthErrorMessage::flowFatalMessage(const std::optional<QString>& code, const net::LanguageInfo* language) {
    // A missing code is treated as an empty one. Expiry is tested first because it has its own
    // text; other codes are localized for the current language.
    const QString c = code.value_or(QString());
    if (net::ErrorCodes::isFlowExpired(c)) return kit::tr(QStringLiteral("flowExpired"));
    return net::ErrorCodeMessages::localize(c, net::GrpcErrorMessage::currentLanguage(language));
}

QString AuthErrorMessage::noRecoveryMessage(AuthErrorChannel channel) {
    switch (channel) {
        case AuthErrorChannel::phone:
            return kit::tr(QStringLiteral("phoneNoRecovery"));
        case AuthErrorChannel::email:
            return kit::tr(QStringLiteral("emailNoRecovery"));
        case AuthErrorChannel::totp:
        case AuthErrorChannel::username:
        case AuthErrorChannel::unknown:
            // These channels leave the switch for the general text below.
            break;
    }
    return kit::tr(QStringLiteral("noRecoveryChannel"));
}

// No MFA method leads to the username channel. An unspecified one becomes unknown, for which a
// rate limit on verifying still gives "verifyTooFrequently".
AuthErrorChannel AuthErrorMessage::channelFromMfaMethod(MfaMethod method) {
    switch (method) {
        case MfaMethod::sms:
            return AuthErrorChannel::phone;
        case MfaMethod::email:
            return AuthErrorChannel::email;
        case MfaMethod::totp:
            return AuthErrorChannel::totp;
        case MfaMethod::unspecified:
            break;
    }
    return AuthErrorChannel::unknown;
}
