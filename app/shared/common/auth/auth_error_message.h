#pragma once

#include "shared/models/auth_flow.h"

#include <QString>

#include <optional>

namespace net {
class LanguageInfo;
}

// What an auth call was doing when it failed.
enum class AuthErrorAction { send, verify, loginPassword, oldPassword };

// Over which channel the failed auth call went.
enum class AuthErrorChannel { phone, email, totp, username, unknown };

// The texts shown for failed sign-in, MFA and password-recovery calls.
class AuthErrorMessage {
public:
    AuthErrorMessage() = delete;

    // The contextual text when there is one, else the trimmed server message when not empty,
    // else "systemErrorTryAgainLater".
    static QString message(const std::optional<QString>& code, AuthErrorAction action,
                           const std::optional<QString>& serverMessage,
                           AuthErrorChannel channel = AuthErrorChannel::unknown);
    // The text of a wrong password or a rate limit for this action and channel; none otherwise.
    static std::optional<QString> contextualMessage(const std::optional<QString>& code, AuthErrorAction action,
                                                    AuthErrorChannel channel);
    // "flowExpired" for an expired flow, else the code's own text in the error-text language.
    static QString flowFatalMessage(const std::optional<QString>& code, const net::LanguageInfo* language);
    static QString noRecoveryMessage(AuthErrorChannel channel);
    static AuthErrorChannel channelFromMfaMethod(MfaMethod method);
};
