#pragma once

#include "shared/common/i18n/country_code_entity.h"

#include "kit/reactive.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa {
class TextEditingController;
}

namespace doro {

class AppVexaPasswordInput;

// A password field of the sign-in screen: the screen's field and error, and the one hidden flag
// that every password field of the screen shares.
struct LoginPasswordSlice {
    vexa::TextEditingController* field = nullptr;
    kit::Rx<QString>* error = nullptr;
    kit::Rx<bool>* obscured = nullptr;
    std::function<void()> onToggleObscured;
    QString id = QStringLiteral("login.password.input");
};

// The password input named `slice.id`, inside its hover highlight; the input is returned in `input`.
QWidget* makeLoginPasswordInput(const LoginPasswordSlice& slice, QWidget* parent = nullptr,
                                AppVexaPasswordInput** input = nullptr);
// The 32-high row under a password input with the right-aligned "Forgot Password?" link.
QWidget* makeForgotPasswordRow(std::function<void()> onPressed, QWidget* parent = nullptr);

// What the account section shows: the account input of the current tab, then the get-code
// button in code mode or the password, the forgot-password link and the sign-in button.
struct LoginAccountSlice {
    QString key;  // "phone" or "email"
    vexa::TextEditingController* phone = nullptr;
    vexa::TextEditingController* email = nullptr;
    kit::Rx<QString>* accountError = nullptr;
    QList<CountryCodeEntity> countryCodes;
    std::optional<CountryCodeEntity> selectedCountry;
    bool codeLogin = true;
    bool sendingCode = false;
    bool loginLoading = false;
    LoginPasswordSlice password;
    std::function<void(const CountryCodeEntity&)> onCountryChanged;
    std::function<void(const CountryCodeEntity&)> onCountrySelected;
    std::function<void()> onGetCode;
    std::function<void()> onForgotPassword;
    std::function<void()> onLogin;
};

// The account and password part of the sign-in form, under the tabs.
class LoginAccountSection final : public QWidget {
    Q_OBJECT
public:
    explicit LoginAccountSection(LoginAccountSlice slice, QWidget* parent = nullptr);
};

// What the user-name section shows.
struct LoginUsernameSlice {
    vexa::TextEditingController* username = nullptr;
    bool loginLoading = false;
    LoginPasswordSlice password;
    std::function<void()> onForgotPassword;
    std::function<void()> onLogin;
};

// The account title, the user name, the password, the forgot-password link and the sign-in button.
class LoginUsernameSection final : public QWidget {
    Q_OBJECT
public:
    explicit LoginUsernameSection(LoginUsernameSlice slice, QWidget* parent = nullptr);
};

}  // namespace doro
