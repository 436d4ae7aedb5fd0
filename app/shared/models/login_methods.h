#pragma once

#include <QList>

// A way of signing in, numbered as the manager numbers it; unknown stands for a number the client
// does not know.
enum class CredentialMethod {
    unknown = -1,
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

// The sign-in methods a manager offers, in the manager's order.
struct LoginMethods {
    bool selfRegistration = false;
    QList<CredentialMethod> methods;

    bool operator==(const LoginMethods&) const = default;
};
