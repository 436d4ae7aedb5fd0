/*
 * Builds the widget tree for the current login step: a second-factor body, the password recovery
 * body, the code entry, or the login body with its logo, main and bottom sections. Each section is
 * described by a slice filled from the controller, the rules and the stored last login, and its
 * callbacks lead back into the widget or controller through guarded pointers, so a late call does
 * nothing once the target is gone. The body key is the counterpart of the step choice: both switch
 * on the same login step and must be changed together.
 */
#include "shared/modules/login/common_login_widget.h"

#include "shared/base/layout_builder.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/modules/forgot_password/common_forgot_password_controller.h"
#include "shared/modules/login/login_code_entry.h"
#include "shared/modules/login/login_last_sign_in.h"
#include "shared/modules/login/login_method_tabs.h"
#include "shared/modules/login/login_other_methods.h"
#include "shared/modules/login/login_privacy_line.h"
#include "shared/modules/login/login_step_bodies.h"
#include "shared/modules/login/login_top_logo.h"
#include "shared/modules/mfa_setup/common_mfa_setup_controller.h"
#include "shared/net/grpc_client.h"

#include "kit/translations.h"

#include <QApplication>
#include <QStringList>

#include <cmath>

namespace doro {

namespace {

// A text that differs whenever two flow results differ, so that a new result rebuilds the body.
QString flowResultKey(const AuthFlowResult& r) {
    // The parts are joined with the unit separator 0x1f, so that neighbouring fields do not run
    // together: "ab" with "c" gives a different key from "a" with "bc".
    QStringList parts{QString::number(int(r.state)), r.flowToken, r.tokens.accessToken, r.tokens.refreshToken};
    for (const MfaMethodInfo& m : r.mfaMethods)
        parts << QString::number(int(m.method)) + QLatin1Char('/') + m.maskedTarget + QLatin1Char('/') + m.countryCode;
    // The word between the two lists keeps them apart. Without it, a bare number from the setup
    // list would sit directly behind the last entry of the verification list.
    parts << QStringLiteral("setup");
    for (MfaMethod m : r.setupMethods) parts << QString::number(int(m));
    return parts.join(QChar(0x1f));
}

// Header and main section share the height the bottom section leaves, 7 : 10.
class LoginBodyLayout final : public QWidget {
public:
    // The three sections are reparented here, so Qt deletes them with this widget. They must not
    // be null, since they are used without a check.
    LoginBodyLayout(QWidget* header, QWidget* main, QWidget* bottom, QWidget* parent)
        : QWidget(parent), header_(header), main_(main), bottom_(bottom) {
        for (QWidget* w : {header, main, bottom}) w->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        // The bottom section is measured for the actual width when its height depends on it, as
        // with wrapped text. Otherwise its size hint decides.
        const int bottomH = bottom_->hasHeightForWidth() ? bottom_->heightForWidth(w) : bottom_->sizeHint().height();
        const int free = std::max(0, height() - bottomH);
        // With a height of 640 and a bottom of 130, 510 remains: the header gets 510 * 7 / 17 =
        // 210 and the main section 300. If the bottom needs more than the whole height, the
        // remainder is clamped to 0 and both upper sections collapse.
        const int headerH = int(std::lround(free * 7.0 / 17.0));
        header_->setGeometry(0, 0, w, headerH);
        // The main section takes the remainder instead of its own rounded share, so rounding
        // leaves no gap or overlap. For a remainder of 100, the header gets 41 and the main
        // section 59.
        main_->setGeometry(0, headerH, w, free - headerH);
        bottom_->setGeometry(0, height() - bottomH, w, bottomH);
    }
    QSize sizeHint() const override { return {310, 640}; }

private:
    QWidget* header_;
    QWidget* main_;
    QWidget* bottom_;
};

}  // namespace

// ----- the body and its sections -----

QWidget* CommonLoginWidget::buildStepBody() {
    CommonLoginController* c = controller();
    QPointer<CommonLoginWidget> self(this);
    // A second-factor step without a flow result has nothing to show, so it breaks out of the
    // switch and gets the login body, just like the plain login step.
    switch (c->loginStep()) {
        case LoginStep::mfaVerify:
            if (c->mfaFlowResult) return makeMfaVerifyBody(c, this);
            break;
        case LoginStep::mfaSetup:
            if (c->mfaFlowResult)
                return makeMfaSetupBody(
                    c,
                    [self](CommonMfaSetupController* setup) {
                        if (self) self->setupController_ = setup;
                    },
                    [self](CommonMfaSetupController* setup) {
                        // The pointer is cleared when it still names the controller that reports
                        // its end. If a newer body has already registered its own controller, the
                        // late message of the old one must not erase it.
                        if (self && self->setupController_ == setup) self->setupController_ = nullptr;
                    },
                    this);
            break;
        case LoginStep::forgotPassword:
            return makeForgotPasswordBody(
                c, recovery_, maxContentWidth_,
                [self](CommonForgotPasswordController* recovery) {
                    if (self) self->recoveryController_ = recovery;
                },
                [self](CommonForgotPasswordController* recovery) {
                    // The same identity check as for the setup controller: a late end of an old
                    // recovery body leaves a newer registration alone.
                    if (self && self->recoveryController_ == recovery) self->recoveryController_ = nullptr;
                },
                this);
        case LoginStep::login:
            break;
    }
    QWidget* body = buildLoginBody();
    // The name is set on the login body and the code entry alike, because both come from
    // buildLoginBody. The step bodies above return earlier and do not get it from here.
    body->setObjectName(QStringLiteral("login.module"));
    body->setAccessibleName(body->objectName());
    return body;
}

// Returns an empty key whenever buildStepBody would fall back to the login body. The second-factor
// keys carry the step number in front, so the same flow result still gives two different keys for
// verification and setup.
QString CommonLoginWidget::stepBodyKey() const {
    const CommonLoginController* c = controller();
    switch (c->loginStep()) {
        case LoginStep::mfaVerify:
        case LoginStep::mfaSetup:
            if (!c->mfaFlowResult) return {};
            return QString::number(int(c->loginStep())) + QLatin1Char(':') + flowResultKey(*c->mfaFlowResult);
        case LoginStep::forgotPassword:
            return QString::number(int(c->loginStep()));
        case LoginStep::login:
            break;
    }
    return {};
}

QWidget* CommonLoginWidget::buildLoginBody() {
    // The code entry replaces the entire login body, including the logo and the bottom section.
    if (showCodeInput_) return buildCodeEntry();
    CommonLoginController* c = controller();
    QPointer<CommonLoginController> cc(c);
    QPointer<CommonLoginWidget> self(this);
    auto* header = new LoginTopLogo(services_.manager, services_.client, [self, cc] {
        if (self && cc) self->run(cc->requestOpenConfigManager(), "requestOpenConfigManager");
    });
    QWidget* main = buildMainLoginSection();
    QWidget* bottom = buildBottomSection();
    return new LoginBodyLayout(header, main, bottom, this);
}

// The slice holds addresses of the field, the error and the obscured flag rather than their
// values. A section built from it must therefore not outlive this widget or its controller.
LoginPasswordSlice CommonLoginWidget::passwordSlice() {
    QPointer<CommonLoginController> cc(controller());
    LoginPasswordSlice s;
    s.field = &password_;
    s.error = &errors_.getError(QStringLiteral("password"));
    s.obscured = &controller()->passwordObscured;
    s.onToggleObscured = [cc] {
        if (cc) cc->passwordObscured = !cc->passwordObscured();
    };
    return s;
}

std::function<void()> CommonLoginWidget::forgotPasswordAction(
    std::function<std::optional<ForgotPasswordPrefillData>()> prefill) {
    QPointer<CommonLoginWidget> self(this);
    // The prefill function runs on each press, not while the section is built, so it picks up what
    // the user has typed by then. Focus is taken from the active input first, and the recovery
    // request follows.
    return [self, prefill] {
        if (!self) return;
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        self->run(self->controller()->requestForgotPassword(prefill()), "requestForgotPassword");
    };
}

// Exactly one of: the user-name section, the last sign-in, or the tabs with the account part.
QWidget* CommonLoginWidget::buildMainLoginSection() {
    const LoginScreenRules r = rules();
    const QStringList tabs = mainTabs();
    std::optional<QString> method = UserLoginStorage::getLastLoginMethod();
    // A remembered method that the rules no longer support is dropped, which makes the last
    // sign-in branch below fail and lets the tabs appear instead.
    if (method && !r.isLoginMethodSupported(*method)) method.reset();
    const std::optional<QString> account = UserLoginStorage::getLastLoginAccount();
    CommonLoginController* c = controller();
    QPointer<CommonLoginWidget> self(this);
    auto ownPrefill = [self]() -> std::optional<ForgotPasswordPrefillData> {
        if (!self) return std::nullopt;
        return self->buildForgotPasswordPrefill(std::nullopt);
    };

    layout::Column col;
    // The order of the branches is the priority. The last sign-in needs a supported method, a
    // non-empty account, the main mode and its visibility flag. If no branch applies, the section
    // holds nothing but the stretch.
    if (r.showAccountPwdSection(loginMode_, tabs)) {
        LoginUsernameSlice s;
        s.username = &username_;
        s.loginLoading = c->isLoginLoading();
        s.password = passwordSlice();
        s.onForgotPassword = forgotPasswordAction(ownPrefill);
        s.onLogin = [self] {
            if (self) self->onUsernameLoginPressed();
        };
        col.add(new LoginUsernameSection(s));
    } else if (lastLoginVisible_ && method && account && !account->isEmpty() && loginMode_ == LoginMode::main) {
        col.add(buildLastSignIn(*method, *account));
    } else if (!tabs.isEmpty()) {
        const QString key = currentKey();
        LoginMethodTabsSlice ts;
        ts.tabs = tabs;
        ts.activeIndex = safeMainIndex();
        // The text names the mode a tap leads to, not the current one: during code login it offers
        // the password. A tab with a single mode gets no text.
        if (r.tabHasBothModes(key))
            ts.switchText =
                kit::tr(c->isCodeLogin() ? QStringLiteral("switchToPassword") : QStringLiteral("switchToCode"));
        ts.onTabChanged = [self](int i) {
            if (self) self->onTabChanged(i);
        };
        ts.onSwitch = [self] {
            if (self) self->onRightPanelTap();
        };

        LoginAccountSlice as;
        as.key = key;
        as.phone = &phone_;
        as.email = &email_;
        as.accountError = &errors_.getError(QStringLiteral("account"));
        as.countryCodes = c->countryCodes();
        as.selectedCountry = c->selectedCountry();
        as.codeLogin = c->isCodeLogin();
        as.sendingCode = c->isSendingCode();
        as.loginLoading = c->isLoginLoading();
        as.password = passwordSlice();
        // The controller takes over the new country before the phone key is computed, so the code
        // state is told about the account as it stands after the change. In the reverse order it
        // would get the key of the previous state.
        as.onCountryChanged = [self](const CountryCodeEntity& e) {
            if (!self || !self->controller()) return;
            self->controller()->syncPhoneCountryFromPicker(e);
            self->codes_.accountEdited(QStringLiteral("phone"), self->phoneAccountKey());
        };
        as.onCountrySelected = [self](const CountryCodeEntity& e) {
            if (self && self->controller()) self->controller()->applyUserSelectedPhoneCountry(e);
        };
        as.onGetCode = [self] {
            if (self) self->onGetCodePressed();
        };
        as.onForgotPassword = forgotPasswordAction(ownPrefill);
        as.onLogin = [self] {
            if (self) self->onLoginPressed();
        };
        col.add(new LoginMethodTabs(ts)).add(layout::Space{12}).add(new LoginAccountSection(as)).add(layout::Space{16});
    }
    // The stretch takes the spare height, so the content stays at the top of the area that the
    // body layout assigns.
    col.add(layout::Stretch{});
    return col.build(nullptr, QStringLiteral("login.main"));
}

QWidget* CommonLoginWidget::buildLastSignIn(const QString& method, const QString& account) {
    const LoginScreenRules r = rules();
    CommonLoginController* c = controller();
    const bool phone = method == QLatin1String("phone");
    const bool email = method == QLatin1String("email");
    LoginLastSignInSlice s;
    s.method = method;
    s.account = account;
    // Each method needs its own code rule: a remembered phone is not helped by an enabled email
    // code. For other methods this stays false.
    s.codeAvailable = (phone && r.on(QStringLiteral("phoneCode"))) || (email && r.on(QStringLiteral("emailCode")));
    // Three conditions must hold: the method is phone or email, the last login used a password,
    // and the matching password rule is still on. A phone account last used with a code therefore
    // gets no password section, even where passwords are allowed.
    s.passwordSection = (phone || email) && UserLoginStorage::getLastLoginAccountType() == QStringLiteral("password") &&
                        r.on(phone ? QStringLiteral("phoneAndPassword") : QStringLiteral("emailAndPassword"));
    s.loginLoading = c->isLoginLoading();
    s.sendingCode = c->isSendingCode();
    s.password = passwordSlice();
    QPointer<CommonLoginWidget> self(this);
    // The flag is copied into the callback because the slice is a local variable and is gone by
    // the time the user taps.
    s.onOtherAccount = [self, method, passwordSection = s.passwordSection] {
        if (self) self->lastLoginOtherAccount(method, passwordSection);
    };
    // A remembered user name goes into the general prefill as the account. The other methods use a
    // prefill that also depends on the method.
    if (method == QLatin1String("username")) {
        s.onForgotPassword = forgotPasswordAction([self, account]() -> std::optional<ForgotPasswordPrefillData> {
            if (!self) return std::nullopt;
            return self->buildForgotPasswordPrefill(account);
        });
    } else {
        s.onForgotPassword = forgotPasswordAction([self, method, account]() {
            return self ? self->buildLastLoginPasswordForgotPrefill(method, account) : std::nullopt;
        });
    }
    // A user name counts as a password login although its passwordSection flag is false, since
    // that flag covers phone and email alone. What remains goes to the button handler, which is
    // told whether a code can be sent.
    if (s.passwordSection || method == QLatin1String("username")) {
        s.onSubmit = [self, method, account] {
            if (self) self->lastLoginPasswordPressed(method, account);
        };
    } else {
        s.onSubmit = [self, method, account, codeAvailable = s.codeAvailable] {
            if (self) self->lastLoginButtonPressed(method, account, codeAvailable);
        };
    }
    return new LoginLastSignInSection(s);
}

QWidget* CommonLoginWidget::buildCodeEntry() {
    CommonLoginController* c = controller();
    const bool phone = currentKey() == QLatin1String("phone");
    LoginCodeInputScreenParams p;
    p.cells = &cells_;
    // The countdown is looked up by the current key, so phone and email are addressed separately.
    // The screen gets addresses of the cells, the countdown and the sending flag and can follow
    // them while it is open.
    p.countdown = &codes_.countdown(currentKey());
    p.sending = &c->isSendingCode;
    QPointer<CommonLoginWidget> self(this);
    p.onBack = [self] {
        if (self) self->leaveCodeInput();
    };
    p.onCompleted = [self](const QString& code) {
        if (self) self->onCodeCompleted(code);
    };
    p.onResend = [self] {
        if (self) self->onResendCode();
    };
    // Any key other than phone is treated as email here, both for the kind of entry and for the
    // account text shown.
    return new LoginCodeEntry(phone, c->dialCode(), phone ? phone_.text() : email_.text(), p, this);
}

// The other methods, then the automatic-account tip and the agreement line.
QWidget* CommonLoginWidget::buildBottomSection() {
    CommonLoginController* c = controller();
    QPointer<CommonLoginWidget> self(this);
    const LoginScreenRules r = rules();
    // A maximum of 1e9 or more counts as unlimited, so the window width is used, or 384 without a
    // window. The result is capped at 310: a window of 280 gives 280, one of 800 gives 310.
    const double width =
        std::min(maxContentWidth_ < 1e9 ? maxContentWidth_ : double(window() ? window()->width() : 384), 310.0);
    QWidget* others = nullptr;
    // When the rules return no choice, the pointer stays null and is passed to the column like
    // that. The same width serves the selection and the icon size, so both rest on the same space.
    if (const auto choice = r.otherMethods(loginMode_, r.showAccountPwdSection(loginMode_, mainTabs()),
                                           UserLoginStorage::getLastLoginMethod(), width)) {
        LoginOtherMethodsSlice os;
        os.shown = choice->shown;
        os.rest = choice->rest;
        os.iconSize = LoginScreenRules::otherMethodsLayout(width).iconSize;
        os.onMethod = [self](const QString& m) {
            if (self) self->runMethod(m);
        };
        others = new LoginOtherMethods(os);
    }

    const std::optional<QString> method = UserLoginStorage::getLastLoginMethod();
    const bool lastSupported = method && r.isLoginMethodSupported(*method);
    QPointer<CommonLoginController> cc(c);
    LoginPrivacySlice ps;
    ps.agreed = c->agreed();
    // The tip requires self-registration and code login, and it is hidden once a supported last
    // method is stored. A stored method that is no longer supported does not hide it.
    ps.showAutoCreateTip = c->selfRegistration() && c->isCodeLogin() && !lastSupported;
    ps.agreementText = c->userAgreementText();
    ps.agreementUrl = c->userAgreementUrl();
    ps.privacyUrl = c->privacyPolicyUrl();
    ps.onToggle = [cc](bool on) {
        if (cc) cc->toggleAgree(on);
    };
    return layout::Column{others, layout::Space{16}, new LoginPrivacyLine(ps), layout::Space{12}}.build(
        nullptr, QStringLiteral("login.bottom"));
}

}  // namespace doro
