#pragma once

#include "shared/models/login_methods.h"

#include <QList>
#include <QString>

#include <optional>

// Where a sign-in flow stands after an answer; `unspecified` also for a state the client does not
// know.
enum class LoginFlowState {
    unspecified = 0,
    authenticated = 1,
    mfaVerify = 2,
    mfaSetup = 3,
    challengeRequired = 4,
    verifyRequired = 5,
};

// A second factor; `unspecified` also for a method the client does not know.
enum class MfaMethod {
    unspecified = 0,
    totp = 1,
    email = 2,
    sms = 3,
};

// A phone number as a request carries it: the dial code without "+" and the number.
struct AuthPhone {
    QString countryCode;
    QString number;

    bool operator==(const AuthPhone&) const = default;
};

// The token pair of a signed-in session.
struct AuthTokens {
    QString accessToken;
    QString refreshToken;

    bool operator==(const AuthTokens&) const = default;
};

// A second factor a flow offers for verification.
struct MfaMethodInfo {
    MfaMethod method = MfaMethod::unspecified;
    QString maskedTarget;
    QString countryCode;  // dial code without "+", may be empty

    bool operator==(const MfaMethodInfo&) const = default;
};

// The answer of a sign-in step: authenticated with tokens, or the second factor still to verify or
// to set up.
struct AuthFlowResult {
    LoginFlowState state = LoginFlowState::unspecified;
    AuthTokens tokens;
    QString flowToken;
    QList<MfaMethodInfo> mfaMethods;
    QList<MfaMethod> setupMethods;

    bool operator==(const AuthFlowResult&) const = default;
};

// The answer of a flow start.
struct AuthFlowInit {
    LoginFlowState state = LoginFlowState::unspecified;
    QString flowToken;

    bool operator==(const AuthFlowInit&) const = default;
};

// The answer of a code send: the manager's result code (1 sent, 2 sent with a test code, 3 daily
// limit, 4 too frequent), the test code and the wait before another send, each when present.
struct AuthCodeSent {
    std::optional<qint64> result;
    QString code;
    std::optional<qint64> next;

    bool operator==(const AuthCodeSent&) const = default;
};

// The answer of a flow challenge: a code send's fields and the challenge data.
struct AuthFlowChallenge {
    std::optional<qint64> result;
    std::optional<qint64> next;
    QString code;
    QString data;

    bool operator==(const AuthFlowChallenge&) const = default;
};

// The answer of a second-factor setup start: the TOTP enrolment, or a code send's fields.
struct MfaSetupInit {
    QString totpImage;
    QString totpIssuer;
    QString totpSecret;
    std::optional<qint64> result;
    std::optional<qint64> next;
    QString code;

    bool operator==(const MfaSetupInit&) const = default;
};

// One method a password flow offers, with the manager's method code.
struct PasswordFlowMethodInfo {
    qint64 method = 0;
    QString maskedTarget;
    QString countryCode;

    bool operator==(const PasswordFlowMethodInfo&) const = default;
};

// The answer of a password flow start.
struct PasswordFlowStart {
    qint64 state = 0;
    QString flowToken;
    QList<PasswordFlowMethodInfo> methods;

    bool operator==(const PasswordFlowStart&) const = default;
};

// The challenge of a passkey binding.
struct PasskeyChallenge {
    QString sessionId;
    QString data;

    bool operator==(const PasskeyChallenge&) const = default;
};
