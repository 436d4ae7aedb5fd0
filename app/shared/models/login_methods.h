#pragma once

#include <QList>

// A way of signing in, numbered as the manager numbers it; `unspecified` also stands for a number
// the client does not know.
enum class CredentialMethod {
    unspecified = 0,
    usernamePassword = 1,
    phonePassword = 2,
    emailPassword = 3,
    phoneCode = 4,
    emailCode = 5,
    wechat = 6,
    apple = 7,
    google = 8,
    passkey = 9,
};

// The credential method of a manager number; `unspecified` for one the client does not know.
inline CredentialMethod credentialMethodFromNumber(qint64 number) {
    return number >= 1 && number <= 9 ? CredentialMethod(number) : CredentialMethod::unspecified;
}

// The sign-in methods a manager offers and whether it lets users register themselves.
struct LoginMethods {
    bool selfRegistration = false;
    QList<CredentialMethod> methods;

    bool operator==(const LoginMethods&) const = default;
};
