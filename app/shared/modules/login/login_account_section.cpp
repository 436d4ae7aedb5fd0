/*
 * Builds the sign-in form's input sections from slices that the owner fills in. Errors and the
 * hidden-password flag are reactive values the inputs listen to, so they update in place. The
 * loading flags and the mode are plain values read once in the constructor, so a change to them
 * needs a new section. Both sections share the same password, forgot-password and submit helpers,
 * and each assembles a column and attaches it to itself last.
 */
#include "shared/modules/login/login_account_section.h"

#include "shared/base/layout_builder.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/modules/login/login_pieces.h"
#include "shared/modules/login/login_section_parts.h"

#include "kit/translations.h"

#include <QPointer>

namespace doro {

namespace {

// The one key that is tested for; any other value gets the e-mail input.
const QString kPhoneKey = QStringLiteral("phone");

// The account input of a tab, revalidated whenever the "account" error changes.
QWidget* makeAccountInput(const LoginAccountSlice& s) {
    // accountError is dereferenced without a check, so the slice must carry it in both tabs and
    // both modes.
    const kit::Rx<QString>& error = *s.accountError;
    AppVexaTextInput* input = nullptr;
    if (s.key == kPhoneKey) {
        AppVexaPhoneInputParams p;
        p.hintText = kit::tr(QStringLiteral("phoneNumber"));
        p.controller = s.phone;
        p.validator = wrapValidatorWithFieldError(error);
        p.countryCodes = s.countryCodes;
        p.selectedCountryCode = s.selectedCountry;
        p.onCountryChanged = s.onCountryChanged;
        p.onCountrySelected = s.onCountrySelected;
        p.pickerKey = QStringLiteral("login-country-code-picker");
        p.pickerSemanticIdentifier = QStringLiteral("login.phone.countrycode");
        p.height = 44;
        p.useVexaDefaults = true;
        p.errorSemanticIdentifier = QStringLiteral("login.account.error");
        input = new AppVexaPhoneInput(p);
        input->setObjectName(QStringLiteral("login.phone.input"));
    } else {
        AppVexaTextInputParams p;
        p.controller = s.email;
        p.hintText = kit::tr(QStringLiteral("emailAddress"));
        p.height = 44;
        p.validator = wrapValidatorWithFieldError(error);
        p.useVexaDefaults = true;
        p.errorSemanticIdentifier = QStringLiteral("login.account.error");
        input = new AppVexaTextInput(p);
        input->setObjectName(QStringLiteral("login.email.input"));
    }
    input->setAccessibleName(input->objectName());
    QPointer<AppVexaTextInput> guard(input);
    // The validator was built around this same error, so validating again brings a new or cleared
    // error to the field. The input is passed as the listener's owner, and the guard turns a call
    // after its destruction into a no-op.
    s.accountError->listen(input, [guard](const QString&) {
        if (guard) guard->validate();
    });
    // Callers get the hover wrapper, not the input; the 44 matches the input's own height.
    return new LoginInputHoverRegion(input, 44);
}

// `key` is a translation key and `id` the semantic identifier. Loading also disables the button,
// so a running request can't be started a second time from it.
AppVexaButton* makeButton(const QString& key, const QString& id, bool loading, std::function<void()> onPressed) {
    AppVexaButtonParams bp;
    bp.text = kit::tr(key);
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    bp.height = 44;
    bp.loading = loading;
    bp.disabled = loading;
    bp.semanticIdentifier = id;
    bp.onPressed = std::move(onPressed);
    return new AppVexaButton(bp);
}

// The password input, the forgot-password row and the sign-in button, appended to `box`.
// Widgets are made without a parent so that the box adopts them in order (the Tab order).
void addPasswordAndSubmit(layout::Box& box, const LoginPasswordSlice& password, bool loading,
                          std::function<void()> onForgot, std::function<void()> onLogin) {
    box.add(makeLoginPasswordInput(password))
        .add(makeForgotPasswordRow(std::move(onForgot)))
        .add(makeButton(QStringLiteral("login"), QStringLiteral("login.submit.button"), loading, std::move(onLogin)));
}

}  // namespace

// `error` and `obscured` must be set, as both are dereferenced at once. The result is the hover
// wrapper, which is why the bare input is handed out through `out` for callers that need it.
QWidget* makeLoginPasswordInput(const LoginPasswordSlice& s, QWidget* parent, AppVexaPasswordInput** out) {
    AppVexaPasswordInputParams p;
    p.hintText = kit::tr(QStringLiteral("password"));
    p.controller = s.field;
    // Read once for the first display; later changes arrive through the listener below.
    p.obscureText = (*s.obscured)();
    p.validator = wrapValidatorWithFieldError(*s.error);
    p.toggleSemanticIdentifier = QStringLiteral("login.password.visibility");
    p.height = 44;
    p.useVexaDefaults = true;
    p.errorSemanticIdentifier = QStringLiteral("login.password.error");
    // The toggle only calls the owner. This code changes the field's hidden state when the shared
    // flag reports a new value, which keeps several password fields in step.
    p.onToggleObscure = s.onToggleObscured;
    kit::Rx<bool>* obscured = s.obscured;
    auto* input = new AppVexaPasswordInput(p);
    // one hidden flag for every password field of the screen; the flag outlives the sections
    QPointer<AppVexaPasswordInput> guard(input);
    input->setObjectName(s.id);
    input->setAccessibleName(s.id);
    obscured->listen(input, [guard](const bool& hidden) {
        if (guard) guard->setObscureText(hidden);
    });
    if (out) *out = input;
    return new LoginInputHoverRegion(input, 44, parent);
}

QWidget* makeForgotPasswordRow(std::function<void()> onPressed, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setFixedHeight(32);
    QWidget* link = loginTextLink(QStringLiteral("login.password.forgot"), kit::tr(QStringLiteral("forgetPassword")),
                                  loginAuxiliaryColor(), 12, std::move(onPressed));
    // The stretch takes the spare width and so pushes the link to the right end of the row.
    layout::Row{layout::Stretch{}, layout::Cell{link, 0, Qt::AlignTop}}.margins(0, 4, 0, 0).attachTo(row);
    return row;
}

// In code mode the password slice isn't touched, so its pointers may stay null there. In password
// mode its error and hidden flag must be set.
LoginAccountSection::LoginAccountSection(LoginAccountSlice s, QWidget* parent) : QWidget(parent) {
    layout::Column col{makeAccountInput(s)};
    if (s.codeLogin) {
        col.add(layout::Space{30})
            .add(makeButton(QStringLiteral("getCode"), QStringLiteral("login.code.get.button"), s.sendingCode,
                            s.onGetCode));
    } else {
        // The gap is 16 before a password field but 30 before the get-code button, which follows
        // the account input directly.
        col.add(layout::Space{16});
        addPasswordAndSubmit(col, s.password, s.loginLoading, s.onForgotPassword, s.onLogin);
    }
    // Attached once the column is complete; until then the widgets in it have no parent.
    col.attachTo(this);
}

// The user name has no validator here, unlike the account and password inputs, so no field error
// is wired to it.
LoginUsernameSection::LoginUsernameSection(LoginUsernameSlice s, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("login.username.section"));
    AppVexaTextInputParams p;
    p.controller = s.username;
    p.hintText = kit::tr(QStringLiteral("usernameHint"));
    p.height = 44;
    p.maxLength = 150;
    p.useVexaDefaults = true;
    auto* user = new AppVexaTextInput(p);
    user->setObjectName(QStringLiteral("login.username.input"));
    user->setAccessibleName(user->objectName());
    layout::Column col{layout::Text{.text = kit::tr(QStringLiteral("accountTitle")),
                                    .pixelSize = 16,
                                    .color = loginTextColor(),
                                    .alignment = Qt::AlignCenter},
                       layout::Space{16}, new LoginInputHoverRegion(user, 44), layout::Space{12}};
    // Adds to the same column after the 12 gap, so the password follows the user name in layout
    // and Tab order.
    addPasswordAndSubmit(col, s.password, s.loginLoading, s.onForgotPassword, s.onLogin);
    col.attachTo(this);
}

}  // namespace doro
