#pragma once

#include "shared/common/i18n/country_code_entity.h"

#include <QString>

#include <optional>

namespace doro {

// How the sign-in screen is opened.
struct CommonLoginConfig {
    // Connect to the manager as soon as the screen is ready (the desktop sign-in page does).
    bool connectOnOpen = true;
};

// The size class of the sign-in screen and of the views it embeds.
enum class CommonLoginWidgetSize { normal, small };

// Which body the sign-in screen shows.
enum class LoginStep { login, mfaVerify, mfaSetup, forgotPassword };

// Which loading flag a held action raises while it runs.
enum class DeferredLoadingTarget { none, login, code, passkey };

// Where the phone tab's country came from.
enum class PhoneCountrySource { localeDefault, lastLoginSnapshot, userSelected };

// What a sign-in action hands back to the screen; a non-empty error text is shown as an error toast.
struct NewLoginActionResult {
    bool revalidateAccount = false;
    bool revalidateForm = false;
    bool revalidateCode = false;
    std::optional<QString> errorText;

    static NewLoginActionResult empty() { return {}; }
    static NewLoginActionResult error(std::optional<QString> text) {
        NewLoginActionResult r;
        r.errorText = std::move(text);
        return r;
    }
};

// The outcome of one verification.
struct LoginAttemptResult {
    bool success = false;
    std::optional<QString> message;
};

// The account handed to password recovery.
struct ForgotPasswordPrefillData {
    QString account;
    bool isPhone = false;
    bool isUsername = false;
    std::optional<QString> dialCode;
    std::optional<QString> isoCode;
};

}  // namespace doro
