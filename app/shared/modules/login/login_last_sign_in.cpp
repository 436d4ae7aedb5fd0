/*
 * Builds the sign-in block for a returning user as one fixed column: the masked account, then a
 * link or caption, then the way to sign in again. The stored method steers it: username, phone and
 * email get a link to another account, while other methods get a plain caption. Below that comes
 * either a password field with its login button, or a single button whose text depends on the
 * method. The slice is read once in the constructor, so a change in loading or method shows up
 * when a new section is built.
 */
#include "shared/modules/login/login_last_sign_in.h"

#include "shared/base/layout_builder.h"
#include "shared/common/utils/privacy_phone_email.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/modules/login/login_pieces.h"
#include "shared/modules/login/login_section_parts.h"

#include "kit/translations.h"

#include <QLabel>

namespace doro {

// Just "phone" takes the phone mask; an e-mail address, a username or an Apple or Google account
// goes through the general one.
QString LoginLastSignInSection::displayAccount(const QString& method, const QString& account) {
    return method == QLatin1String("phone") ? PrivacyUtils::hidePhoneNumber(account)
                                            : PrivacyUtils::hidePrivateInfo(account);
}

LoginLastSignInSection::LoginLastSignInSection(LoginLastSignInSlice s, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("login.lastlogin.section"));
    setAccessibleName(objectName());
    const bool username = s.method == QLatin1String("username");
    QString otherKey;
    if (username) otherKey = QStringLiteral("otherAccountLogin");
    else if (s.method == QLatin1String("phone")) otherKey = QStringLiteral("otherPhoneLogin");
    else if (s.method == QLatin1String("email")) otherKey = QStringLiteral("otherEmailLogin");

    layout::Column col{
        layout::Space{8},
        layout::Text{.text = username ? PrivacyUtils::hidePrivateInfo(s.account) : displayAccount(s.method, s.account),
                     .id = QStringLiteral("login.lastlogin.account"),
                     .pixelSize = 20,
                     .color = loginTextColor(),
                     .alignment = Qt::AlignCenter},
        layout::Space{4},
    };
    // otherKey stays empty for Apple, Google and an unknown method, so those get the caption and
    // onOtherAccount has no link to run it.
    if (!otherKey.isEmpty()) {
        col.add(layout::Cell{loginTextLink(QStringLiteral("login.lastlogin.other"), kit::tr(otherKey),
                                           loginBrandColor(), 12, s.onOtherAccount),
                             0, Qt::AlignHCenter});
    } else {
        col.add(layout::Cell{layout::label({.text = kit::tr(QStringLiteral("lastLogin")),
                                            .id = QStringLiteral("login.lastlogin.caption"),
                                            .pixelSize = 12,
                                            .color = loginAuxiliaryColor()},
                                           this),
                             0, Qt::AlignHCenter});
    }
    col.add(layout::Space{24});

    AppVexaButtonParams bp;
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    bp.height = 44;
    bp.semanticIdentifier = QStringLiteral("login.lastlogin.submit");
    // A username has no code or external sign-in here, so it shows the password field even when
    // passwordSection is false.
    if (s.passwordSection || username) {
        // Works on a copy so that the field can carry this section's own identifier while its
        // other settings stay those of the slice.
        LoginPasswordSlice password = s.password;
        password.id = QStringLiteral("login.lastlogin.password");
        col.add(makeLoginPasswordInput(password)).add(makeForgotPasswordRow(s.onForgotPassword));
        bp.text = kit::tr(QStringLiteral("login"));
        bp.loading = s.loginLoading;
        bp.disabled = s.loginLoading;
    } else {
        if (s.method == QLatin1String("apple")) {
            bp.text = kit::tr(QStringLiteral("continueWithApple"));
            bp.icon = QStringLiteral("packages/shared/assets/icons/login_apple_three.png");
        } else if (s.method == QLatin1String("google")) {
            bp.text = kit::tr(QStringLiteral("continueWithGoogle"));
            bp.icon = QStringLiteral("packages/shared/assets/icons/login_google_two.png");
        } else {
            // Reached for phone and email: with codeAvailable the button asks for a code,
            // otherwise it leads to the password sign-in.
            bp.text = kit::tr(s.codeAvailable ? QStringLiteral("getCode") : QStringLiteral("passwordLogin"));
        }
        // The spinner follows the request named by codeAvailable alone, for Apple and Google too;
        // codeAvailable must be false there for the button to follow loginLoading.
        bp.loading = s.codeAvailable ? s.sendingCode : s.loginLoading;
    }
    bp.onPressed = s.onSubmit;
    col.add(new AppVexaButton(bp));
    col.attachTo(this);
}

}  // namespace doro
