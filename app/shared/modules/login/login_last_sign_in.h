#pragma once

#include "shared/modules/login/login_account_section.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace doro {

// What the last sign-in section shows for the stored method and account.
struct LoginLastSignInSlice {
    QString method;
    QString account;
    // The method's tab signs in by code.
    bool codeAvailable = false;
    // A phone or e-mail sign-in by password: the password field is shown.
    bool passwordSection = false;
    bool loginLoading = false;
    bool sendingCode = false;
    LoginPasswordSlice password;
    std::function<void()> onOtherAccount;
    std::function<void()> onForgotPassword;
    std::function<void()> onSubmit;
};

// The account of the last sign-in, partly hidden, with the way to sign in again and the link to
// another account of the same kind.
class LoginLastSignInSection final : public QWidget {
    Q_OBJECT
public:
    explicit LoginLastSignInSection(LoginLastSignInSlice slice, QWidget* parent = nullptr);

    // The stored account as shown: a phone number or another account with its middle hidden.
    static QString displayAccount(const QString& method, const QString& account);
};

}  // namespace doro
