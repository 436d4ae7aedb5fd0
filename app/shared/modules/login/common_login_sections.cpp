/*
 * Builds the widget tree of the login screen for the controller's current step and wires its taps
 * back to the widget and controller. The step is an MFA page, password recovery or the login body,
 * which stacks a logo, a main section and a bottom section; the main section shows username
 * inputs, the remembered account or tabbed inputs. Widgets are built from state read at that
 * moment, so handlers change the state first and then schedule a rebuild. Callbacks that reach the
 * widget or controller go through QPointer guards, because pages, dialogs and coroutines can
 * outlast them. The privacy dialog suspends a coroutine until the user answers, then runs or drops
 * the waiting action.
 */
#include "shared/modules/login/common_login_widget.h"

#include "shared/base/external_url.h"
#include "shared/base/responsive_utils.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/debouncer.h"
#include "shared/common/utils/privacy_phone_email.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/models/manager_config.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/login/login_pieces.h"
#include "shared/modules/login/login_top_logo.h"
#include "shared/modules/mfa_setup/common_mfa_setup_widget.h"
#include "shared/modules/mfa_verify/common_mfa_verify_widget.h"
#include "shared/net/grpc_client.h"
#include "vexa_export/components/m_policy_row/m_policy_row_vexa.h"
#include "vexa_export/components/m_policy_row/variants.h"

#include "kit/accessible_face.h"
#include "kit/async.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace doro {

namespace {
const QString kPhoneMethod = QStringLiteral("phone");
const QString kEmailMethod = QStringLiteral("email");

// Header and main section share the height the bottom section leaves, 7 : 10.
class LoginBodyLayout final : public QWidget {
public:
    LoginBodyLayout(QWidget* header, QWidget* main, QWidget* bottom, QWidget* parent)
        : QWidget(parent), header_(header), main_(main), bottom_(bottom) {
        // Takes over the three sections, which may arrive without a parent, so they are destroyed
        // with this widget.
        for (QWidget* w : {header, main, bottom}) w->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        // A bottom section with wrapping text needs its height for the actual width; its size hint
        // alone could be too small or too large.
        const int bottomH = bottom_->hasHeightForWidth() ? bottom_->heightForWidth(w) : bottom_->sizeHint().height();
        // If the bottom section needs more than the whole height, the other two get zero instead
        // of a negative height.
        const int free = std::max(0, height() - bottomH);
        // The header gets 7 of 17 parts. With a height of 640 and a bottom of 130, 510 remain: the
        // header takes 210 and the main section 300.
        const int headerH = int(std::lround(free * 7.0 / 17.0));
        header_->setGeometry(0, 0, w, headerH);
        // The main section takes the remainder, not its own rounded share, so the two heights add
        // up to the free space exactly.
        main_->setGeometry(0, headerH, w, free - headerH);
        bottom_->setGeometry(0, height() - bottomH, w, bottomH);
    }
    QSize sizeHint() const override { return {310, 640}; }

private:
    QWidget* header_;
    QWidget* main_;
    QWidget* bottom_;
};

// A clickable area that runs `onTap`; named and exposed as a button.
class TapArea final : public QWidget {
public:
    TapArea(const QString& id, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)) {
        // Without an id the area gets neither an object name nor an accessible name.
        if (!id.isEmpty()) {
            setObjectName(id);
            setAccessibleName(id);
        }
        setCursor(Qt::PointingHandCursor);
        // Lets assistive tools and tests trigger the same action as a mouse click. The returned
        // handle is kept as a member, so it is released together with the area whose pointer the
        // action captures.
        face_ = kit::setAccessibleFace(this, {QAccessible::Button, {}, [this] {
                                                  if (onTap_) onTap_();
                                              }});
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QWidget::mouseReleaseEvent(e);
        // A press that is dragged outside before the release does not count as a tap. The callback
        // comes last, since it may rebuild the screen and this function touches no member after
        // it.
        if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
    kit::AccessibleFaceHandle face_;
};

// The returned area owns both label and layout, so the whole row, and not only the letters, reacts
// to a tap. The id doubles as its accessible name.
QWidget* textLink(const QString& id, const QString& text, const QColor& color, int size, std::function<void()> onTap,
                  QWidget* parent) {
    auto* area = new TapArea(id, std::move(onTap), parent);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = loginLabel(text, size, color, area);
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(label);
    return area;
}

// Returns the container and hands its layout back through out, which must not be null. Callers may
// pass a null parent when the container is put into another layout or widget afterwards.
QWidget* column(QWidget* parent, QVBoxLayout** out, int spacing = 0) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *out = l;
    return w;
}

}  // namespace

// ----- the step body -----

QWidget* CommonLoginWidget::buildStepBody() {
    // An MFA step without a flow result breaks out of the switch and shows the login body, because
    // the MFA builders dereference that result unchecked.
    switch (controller()->loginStep()) {
        case LoginStep::mfaVerify:
            if (controller()->mfaFlowResult) return buildMfaVerifyBody();
            break;
        case LoginStep::mfaSetup:
            if (controller()->mfaFlowResult) return buildMfaSetupBody();
            break;
        case LoginStep::forgotPassword:
            return buildForgotPasswordBody();
        case LoginStep::login:
            break;
    }
    // Reached by the login step and by the MFA steps that lack a result. The name is set here so
    // that the code screen, which also comes from buildLoginBody, carries it too.
    QWidget* body = buildLoginBody();
    body->setObjectName(QStringLiteral("login.module"));
    body->setAccessibleName(body->objectName());
    return body;
}

QString CommonLoginWidget::stepBodyKey() const {
    const CommonLoginController* c = controller();
    // Identifies the content of a step body, so that two equal keys stand for the same page. It
    // must take the same branches as buildStepBody: the cases that end in the login body give an
    // empty key.
    switch (c->loginStep()) {
        case LoginStep::mfaVerify:
        case LoginStep::mfaSetup:
            if (!c->mfaFlowResult) return {};
            // The serialized message is binary, so it is turned into hex before it joins the
            // string. A step numbered 1 with the bytes 0A 02 gives "1:0a02"; a new flow result
            // within the same step therefore changes the key.
            return QString::number(int(c->loginStep())) + QLatin1Char(':') +
                   QString::fromLatin1(QByteArray::fromStdString(c->mfaFlowResult->SerializeAsString()).toHex());
        case LoginStep::forgotPassword:
            // The step number alone is enough here, so a changed prefill does not change the key.
            return QString::number(int(c->loginStep()));
        case LoginStep::login:
            break;
    }
    return {};
}

QWidget* CommonLoginWidget::buildMfaVerifyBody() {
    CommonLoginController* c = controller();
    // The page calls back after network work or user input, when the controller may already be
    // gone.
    QPointer<CommonLoginController> cc(c);
    CommonMfaVerifyConfig config;
    config.first = false;
    config.size = CommonLoginWidgetSize::normal;
    config.forced = false;
    // Requires mfaFlowResult to be set, which buildStepBody checks. The token and the result are
    // taken from the controller when the page is built.
    auto* page = new CommonMfaVerifyWidget(
        c->flowToken, *c->mfaFlowResult, config,
        [cc](const manager::v25::client::Auth_FlowResult& result) {
            // onMfaResult is a coroutine, so it is spawned and the page's callback returns without
            // waiting for it.
            if (cc) kit::spawn(cc->onMfaResult(result), QStringLiteral("onMfaResult"));
        },
        [cc](const std::optional<QString>& errorCode) {
            if (cc) cc->onMfaCancel(errorCode);
        },
        this);
    // Marks the outermost widget of this step; the login body does not get the property.
    page->setProperty("stepBody", true);
    return page;
}

QWidget* CommonLoginWidget::buildMfaSetupBody() {
    CommonLoginController* c = controller();
    QPointer<CommonLoginController> cc(c);
    // The widget needs a guard of its own here, besides the controller's, because this page also
    // reports its setup controller to the widget.
    QPointer<CommonLoginWidget> self(this);
    CommonMfaSetupConfig config;
    config.first = false;
    config.size = CommonLoginWidgetSize::normal;
    config.forced = false;
    auto* page = new CommonMfaSetupWidget(
        c->flowToken, *c->mfaFlowResult, config,
        [cc](const manager::v25::client::Auth_FlowResult& result) {
            if (cc) kit::spawn(cc->onMfaResult(result), QStringLiteral("onMfaResult"));
        },
        [cc](const std::optional<QString>& errorCode) {
            if (cc) cc->onMfaCancel(errorCode);
        },
        [self](CommonMfaSetupController* setup) {
            // The first callback registers the page's controller with the widget, and the next one
            // withdraws it.
            if (self) self->setupController_ = setup;
        },
        [self](CommonMfaSetupController* setup) {
            // Clears the pointer only if it still refers to the controller being withdrawn. When a
            // new page registers before the old one is torn down, the late call leaves the new
            // pointer in place.
            if (self && self->setupController_ == setup) self->setupController_ = nullptr;
        },
        this);
    page->setProperty("stepBody", true);
    return page;
}

QWidget* CommonLoginWidget::buildForgotPasswordBody() {
    CommonLoginController* c = controller();
    QPointer<CommonLoginController> cc(c);
    QPointer<CommonLoginWidget> self(this);
    // One closure serves as both of the page's first two callbacks, so either way out of the
    // recovery page ends in onForgotPasswordClosed.
    auto closed = [cc] {
        if (cc) cc->onForgotPasswordClosed();
    };
    CommonForgotPasswordConfig config;
    config.size = CommonLoginWidgetSize::normal;
    config.loginLayout = true;
    config.embedded = false;
    config.showSuccessStep = true;
    auto* page = new CommonForgotPasswordWidget(
        closed, closed, c->forgotPasswordPrefill, config,
        [self](CommonForgotPasswordController* recovery) {
            if (self) self->recoveryController_ = recovery;
        },
        [self](CommonForgotPasswordController* recovery) {
            // The comparison protects a newer recovery page's controller from the teardown of an
            // older page, as in the MFA setup.
            if (self && self->recoveryController_ == recovery) self->recoveryController_ = nullptr;
        },
        this);
    // An infinite width means no limit, and the page is returned directly. It also could not be
    // converted to the int that setMaximumWidth needs below.
    if (!std::isfinite(maxContentWidth_)) {
        page->setProperty("stepBody", true);
        return page;
    }
    // Centred at the screen's content width.
    auto* frame = new QWidget(this);
    // The property goes on the frame and not on the page, because the frame is the widget this
    // method returns.
    frame->setProperty("stepBody", true);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    page->setParent(frame);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    page->setMaximumWidth(int(maxContentWidth_));
    // The page has stretch 1 and the spacers 0, so it grows up to its maximum width first; what is
    // left over is split between the two sides and centres it.
    row->addStretch(0);
    row->addWidget(page, 1);
    row->addStretch(0);
    return frame;
}

QWidget* CommonLoginWidget::buildLoginBody() {
    // The code screen replaces the whole login body, including the logo and the bottom section.
    if (showCodeInput_) return buildCodeInputSection();
    CommonLoginController* c = controller();
    // Services given to the widget take precedence over the global registry. The registry lookup
    // can come back empty, so the logo may receive null pointers.
    DoroManager* manager = services_ ? services_->manager : kit::Deps::instance().tryFind<DoroManager>();
    net::GrpcClient* client = services_ ? services_->client : kit::Deps::instance().tryFind<net::GrpcClient>();
    QPointer<CommonLoginController> cc(c);
    QPointer<CommonLoginWidget> self(this);
    auto* header = new LoginTopLogo(manager, client, [self, cc] {
        if (self && cc) self->run(cc->requestOpenConfigManager(), "requestOpenConfigManager");
    });
    QWidget* main = buildMainLoginSection();
    QWidget* bottom = buildBottomSection();
    return new LoginBodyLayout(header, main, bottom, this);
}

// ----- the main section -----

QWidget* CommonLoginWidget::buildMainLoginSection() {
    QVBoxLayout* col = nullptr;
    QWidget* section = column(nullptr, &col);
    section->setObjectName(QStringLiteral("login.main"));
    // The previous build's field must not be used any more. Only buildLoginAccountInput sets the
    // pointer again, so it stays null when the username or remembered-account section is shown.
    accountField_ = nullptr;
    const LoginScreenRules r = rules();
    const QStringList tabs = mainTabs();
    std::optional<QString> method = UserLoginStorage::getLastLoginMethod();
    // A method that has since been switched off counts as no remembered sign-in.
    if (method && !r.isLoginMethodSupported(*method)) method.reset();
    const std::optional<QString> account = UserLoginStorage::getLastLoginAccount();
    CommonLoginController* c = controller();

    // The first matching branch wins: username inputs, then the remembered account, then the tabs.
    // The remembered account also needs a stored, non-empty account and the main mode. If nothing
    // matches, only the stretch is added.
    if (r.showAccountPwdSection(loginMode_, tabs)) {
        col->addWidget(buildAccountPwdSection());
    } else if (lastLoginVisible_ && method && account && !account->isEmpty() && loginMode_ == LoginMode::main) {
        col->addWidget(buildLastLoginSection(*method, *account));
    } else if (!tabs.isEmpty()) {
        // With tabs "email" and "phone" and the second one active, key is "phone": the labels are
        // translated, but the identifiers stay "login.tab.email" and "login.tab.phone" in any
        // language.
        const QString key = currentKey();
        LoginTabsParams tp;
        for (const QString& t : tabs) {
            tp.labels << kit::tr(t);
            tp.tabSemanticIdentifiers << (QStringLiteral("login.tab.") + t);
        }
        tp.activeIndex = safeMainIndex();
        // The switch text is set only for a tab with both modes. It names the mode a tap leads to,
        // so code login shows "switchToPassword".
        if (r.tabHasBothModes(key))
            tp.rightPanelHighlightText =
                kit::tr(c->isCodeLogin() ? QStringLiteral("switchToPassword") : QStringLiteral("switchToCode"));
        QPointer<CommonLoginWidget> self(this);
        tp.onTabChanged = [self](int i) {
            if (self) self->onTabChanged(i);
        };
        tp.onRightPanelTap = [self] {
            if (self) self->onRightPanelTap();
        };
        tp.rightPanelSemanticIdentifier = QStringLiteral("login.mode.toggle");
        col->addWidget(makeLoginTabs(tp, section));
        col->addSpacing(12);
        col->addWidget(buildLoginAccountInput(key));
        // Code login ends with the get-code button; password login instead adds the password
        // field, the forgot-password link and the submit button.
        if (c->isCodeLogin()) {
            col->addSpacing(30);
            AppVexaButtonParams bp;
            bp.text = kit::tr(QStringLiteral("getCode"));
            bp.variant = QStringLiteral("toolbar-buttonSet-copy");
            bp.height = 44;
            // The flag is read while building. It both shows the progress state and blocks a
            // second request while a code is being sent.
            bp.loading = c->isSendingCode();
            bp.disabled = c->isSendingCode();
            bp.semanticIdentifier = QStringLiteral("login.code.get.button");
            bp.onPressed = [self] {
                if (self) self->onGetCodePressed();
            };
            col->addWidget(new AppVexaButton(bp, section));
        } else {
            col->addWidget(buildPasswordBlock());
        }
        col->addSpacing(16);
    }
    // Takes up the spare height, so the content stays at the top of the section.
    col->addStretch(1);
    return section;
}

QWidget* CommonLoginWidget::buildLoginAccountInput(const QString& key) {
    CommonLoginController* c = controller();
    QPointer<CommonLoginWidget> self(this);
    // Both kinds of input share the "account" error entry, so validation code need not know which
    // one is on screen.
    const kit::Rx<QString>& error = errors_.getError(QStringLiteral("account"));
    AppVexaTextInput* input = nullptr;
    // Any key other than phone gets the email input. The text lives in phone_ and email_, not in
    // the input widget, so it survives a rebuild.
    if (key == kPhoneMethod) {
        AppVexaPhoneInputParams p;
        p.hintText = kit::tr(QStringLiteral("phoneNumber"));
        p.controller = &phone_;
        p.validator = wrapValidatorWithFieldError(error);
        p.countryCodes = c->countryCodes();
        p.selectedCountryCode = c->selectedCountry();
        // Handles a change of country: the controller is synchronised first, and then the phone
        // countdown is checked again, because the same digits under another country are a
        // different account.
        p.onCountryChanged = [self](const CountryCodeEntity& e) {
            if (!self || !self->controller()) return;
            self->controller()->syncPhoneCountryFromPicker(e);
            self->checkCountdownOnEdit(kPhoneMethod);
        };
        // Separate from the change callback: this one passes the user's explicit choice to the
        // controller and does not touch the countdown.
        p.onCountrySelected = [self](const CountryCodeEntity& e) {
            if (self && self->controller()) self->controller()->applyUserSelectedPhoneCountry(e);
        };
        p.pickerKey = QStringLiteral("login-country-code-picker");
        p.pickerSemanticIdentifier = QStringLiteral("login.phone.countrycode");
        p.height = 44;
        p.useVexaDefaults = true;
        p.errorSemanticIdentifier = QStringLiteral("login.account.error");
        input = new AppVexaPhoneInput(p);
        input->setObjectName(QStringLiteral("login.phone.input"));
    } else {
        AppVexaTextInputParams p;
        p.controller = &email_;
        p.hintText = kit::tr(QStringLiteral("emailAddress"));
        p.height = 44;
        p.validator = wrapValidatorWithFieldError(error);
        p.useVexaDefaults = true;
        p.errorSemanticIdentifier = QStringLiteral("login.account.error");
        input = new AppVexaTextInput(p);
        input->setObjectName(QStringLiteral("login.email.input"));
    }
    input->setAccessibleName(input->objectName());
    accountField_ = input;
    QPointer<AppVexaTextInput> guard(input);
    // An error set from outside reaches the field by running its validator again whenever the
    // entry changes. The input is passed as the listener's owner, and the guard covers a call that
    // arrives after its destruction.
    errors_.getError(QStringLiteral("account")).listen(input, [guard](const QString&) {
        if (guard) guard->validate();
    });
    return new LoginInputHoverRegion(input, 44);
}

// Each password field edits the same password_ text, so what was typed carries over between
// sections. The id is the only thing that differs between callers.
AppVexaPasswordInput* CommonLoginWidget::buildLoginPasswordInput(const QString& id) {
    CommonLoginController* c = controller();
    AppVexaPasswordInputParams p;
    p.hintText = kit::tr(QStringLiteral("password"));
    p.controller = &password_;
    p.obscureText = c->passwordObscured();
    p.validator = wrapValidatorWithFieldError(errors_.getError(QStringLiteral("password")));
    p.toggleSemanticIdentifier = QStringLiteral("login.password.visibility");
    p.height = 44;
    p.useVexaDefaults = true;
    p.errorSemanticIdentifier = QStringLiteral("login.password.error");
    QPointer<CommonLoginController> cc(c);
    // one hidden flag for every password field of the screen
    p.onToggleObscure = [cc] {
        if (cc) cc->passwordObscured = !cc->passwordObscured();
    };
    auto* input = new AppVexaPasswordInput(p);
    QPointer<AppVexaPasswordInput> guard(input);
    input->setObjectName(id);
    input->setAccessibleName(id);
    // The toggle above changes only the controller's flag; the visible field follows through this
    // listener, without a rebuild of the screen.
    c->passwordObscured.listen(input, [guard](const bool& hidden) {
        if (guard) guard->setObscureText(hidden);
    });
    return input;
}

QWidget* CommonLoginWidget::buildPasswordToButtonGap(
    std::function<std::optional<ForgotPasswordPrefillData>()> prefill) {
    // The prefill is passed as a function and not as a value, so the account is read when the link
    // is tapped and includes what was typed after the build.
    auto* row = new QWidget;
    // The row has a fixed height of 32. The top margin of 4 leaves 28 for the link, so the button
    // below keeps its distance whatever the text size.
    row->setFixedHeight(32);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 0);
    h->addStretch(1);
    QPointer<CommonLoginWidget> self(this);
    h->addWidget(textLink(
                     QStringLiteral("login.password.forgot"), kit::tr(QStringLiteral("forgetPassword")),
                     loginAuxiliaryColor(), 12,
                     [self, prefill] {
                         if (!self) return;
                         // The focused field gives up the focus before the recovery step is
                         // requested, so input does not stay with a field that is about to be
                         // replaced.
                         if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
                         self->run(self->controller()->requestForgotPassword(prefill()), "requestForgotPassword");
                     },
                     row),
                 0, Qt::AlignTop);
    return row;
}

// The password input, the forgot-password row and the submit button, under a section's inputs.
void CommonLoginWidget::addPasswordAndSubmit(QVBoxLayout* col, QWidget* parent,
                                             void (CommonLoginWidget::*onPressed)()) {
    col->addWidget(new LoginInputHoverRegion(buildLoginPasswordInput(QStringLiteral("login.password.input")), 44));
    QPointer<CommonLoginWidget> self(this);
    col->addWidget(buildPasswordToButtonGap([self]() -> std::optional<ForgotPasswordPrefillData> {
        // A missing prefill still opens recovery, just without an account filled in.
        if (!self) return std::nullopt;
        return self->buildForgotPasswordPrefill(std::nullopt);
    }));
    AppVexaButtonParams bp;
    bp.text = kit::tr(QStringLiteral("login"));
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    bp.height = 44;
    bp.loading = controller()->isLoginLoading();
    bp.disabled = controller()->isLoginLoading();
    bp.semanticIdentifier = QStringLiteral("login.submit.button");
    bp.onPressed = [self, onPressed] {
        // QPointer has no operator for member pointers, so the raw pointer is fetched after the
        // null check. This lets the username and the phone or email section share one button with
        // different handlers.
        if (self) (self.data()->*onPressed)();
    };
    col->addWidget(new AppVexaButton(bp, parent));
}

QWidget* CommonLoginWidget::buildPasswordBlock() {
    QVBoxLayout* col = nullptr;
    QWidget* block = column(nullptr, &col);
    col->addSpacing(16);
    // The submit handler is the one for phone and email. The username section passes its own
    // handler to the same helper.
    addPasswordAndSubmit(col, block, &CommonLoginWidget::onLoginPressed);
    return block;
}

QWidget* CommonLoginWidget::buildAccountPwdSection() {
    QVBoxLayout* col = nullptr;
    QWidget* section = column(nullptr, &col);
    section->setObjectName(QStringLiteral("login.username.section"));
    auto* title = loginLabel(kit::tr(QStringLiteral("accountTitle")), 16, loginTextColor(), section);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    col->addSpacing(16);
    AppVexaTextInputParams p;
    // The username has a text buffer of its own, so switching between this section and the tabs
    // does not mix it with the phone number or email.
    p.controller = &username_;
    p.hintText = kit::tr(QStringLiteral("usernameHint"));
    p.height = 44;
    p.maxLength = 150;
    p.useVexaDefaults = true;
    auto* user = new AppVexaTextInput(p);
    user->setObjectName(QStringLiteral("login.username.input"));
    user->setAccessibleName(user->objectName());
    col->addWidget(new LoginInputHoverRegion(user, 44));
    col->addSpacing(12);
    addPasswordAndSubmit(col, section, &CommonLoginWidget::onUsernameLoginPressed);
    return section;
}

// The text is trimmed, and blank text gives no prefill. The first flag is true for a phone number
// and the second for a username; an email has both false. Country data goes along only with a
// phone number.
std::optional<ForgotPasswordPrefillData> CommonLoginWidget::buildForgotPasswordPrefill(
    const std::optional<QString>& fallback) const {
    // The username inputs can be on screen without the account mode, namely when there are no tabs
    // at all, so that case reads the username field too.
    if (loginMode_ == LoginMode::accountPwd ||
        (mainTabs().isEmpty() && rules().showAccountPwdSection(loginMode_, {}))) {
        const QString account = username_.text().trimmed();
        if (account.isEmpty()) return std::nullopt;
        return ForgotPasswordPrefillData{account, false, true, std::nullopt, std::nullopt};
    }
    // Used by the remembered username section, which has no editable account field. It is tested
    // before currentKey, which would otherwise pick a tab's field that is not on screen.
    if (fallback) {
        const QString account = fallback->trimmed();
        if (account.isEmpty()) return std::nullopt;
        return ForgotPasswordPrefillData{account, false, true, std::nullopt, std::nullopt};
    }
    if (currentKey() == kPhoneMethod) {
        const QString account = phone_.text().trimmed();
        if (account.isEmpty()) return std::nullopt;
        // The typed number has no country part, so the controller's current dial code and ISO code
        // are passed beside it.
        return ForgotPasswordPrefillData{account, true, false, controller()->dialCode(), controller()->isoCode};
    }
    const QString account = email_.text().trimmed();
    if (account.isEmpty()) return std::nullopt;
    return ForgotPasswordPrefillData{account, false, false, std::nullopt, std::nullopt};
}

// ----- the code screen -----

QWidget* CommonLoginWidget::buildCodeInputSection() {
    CommonLoginController* c = controller();
    const bool phone = currentKey() == kPhoneMethod;
    LoginCodeInputScreenParams p;
    p.title = kit::tr(QStringLiteral("inputSixCode"));
    p.subtitle = kit::tr(phone ? QStringLiteral("codeBeenSentPhone") : QStringLiteral("codeBeenSent"));
    if (phone) {
        // The dial code is stored without a plus sign. A dial code of 1 and the number 5550100
        // give "+1 5550100" before masking; without a dial code the number stands alone.
        const QString dial = c->dialCode().trimmed();
        const QString number = phone_.text().trimmed();
        p.target = PrivacyUtils::hidePhoneNumber(
            dial.isEmpty() ? number : QStringLiteral("+") + dial + QLatin1Char(' ') + number);
    } else {
        p.target = PrivacyUtils::hideEmail(email_.text().trimmed());
    }
    // The cells, the countdown and the sending flag are passed by address, so the screen shows
    // their live state. They must outlive it.
    p.cells = &cells_;
    p.countdown = &countdownFor(currentKey());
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
    return new LoginCodeInputScreen(p, this);
}

// ----- the last sign-in -----

QString CommonLoginWidget::formatLastLoginDisplayAccount(const QString& method, const QString& account) {
    // A phone number and the other accounts are masked by different rules. The result is for
    // display only; handlers receive the unmasked account.
    return method == kPhoneMethod ? PrivacyUtils::hidePhoneNumber(account) : PrivacyUtils::hidePrivateInfo(account);
}

std::optional<ForgotPasswordPrefillData> CommonLoginWidget::buildLastLoginPasswordForgotPrefill(
    const QString& method, const QString& account) const {
    // A remembered number is split at spaces, ignoring repeated ones. "+44 20 7946" becomes "20
    // 7946" and goes along with the stored country data. A method other than phone or email gives
    // no prefill.
    if (method == kPhoneMethod) {
        QStringList parts = account.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() > 1) parts.removeFirst();
        const QString rest = parts.join(QLatin1Char(' '));
        if (rest.isEmpty()) return std::nullopt;
        return ForgotPasswordPrefillData{rest, true, false, UserLoginStorage::getLastLoginPhoneCountryCode(),
                                         UserLoginStorage::getLastLoginPhoneIsoCode()};
    }
    if (method == kEmailMethod) {
        const QString trimmed = account.trimmed();
        if (trimmed.isEmpty()) return std::nullopt;
        return ForgotPasswordPrefillData{trimmed, false, false, std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

QWidget* CommonLoginWidget::buildLastLoginSection(const QString& method, const QString& account) {
    const LoginScreenRules r = rules();
    CommonLoginController* c = controller();
    // Codes exist only for phone and email, and only while the method is enabled now; how the user
    // signed in last time plays no part.
    const bool codeAvailable = (method == kPhoneMethod && r.on(QStringLiteral("phoneCode"))) ||
                               (method == kEmailMethod && r.on(QStringLiteral("emailCode")));
    // The password form needs both the stored account type "password" and the password method
    // still being enabled. Take a phone account with both modes on: type "password" gives the
    // password form, any other type gives the get-code button.
    const bool passwordSection =
        (method == kPhoneMethod || method == kEmailMethod) &&
        UserLoginStorage::getLastLoginAccountType() == QStringLiteral("password") &&
        r.on(method == kPhoneMethod ? QStringLiteral("phoneAndPassword") : QStringLiteral("emailAndPassword"));
    const bool usernameSection = method == QLatin1String("username");

    QVBoxLayout* col = nullptr;
    QWidget* section = column(nullptr, &col);
    section->setObjectName(QStringLiteral("login.lastlogin.section"));
    section->setAccessibleName(section->objectName());
    auto* shown = loginLabel(
        usernameSection ? PrivacyUtils::hidePrivateInfo(account) : formatLastLoginDisplayAccount(method, account), 20,
        loginTextColor(), section);
    shown->setObjectName(QStringLiteral("login.lastlogin.account"));
    shown->setAlignment(Qt::AlignCenter);
    col->addSpacing(8);
    col->addWidget(shown);
    col->addSpacing(4);
    QPointer<CommonLoginWidget> self(this);
    QString otherKey;
    // The key stays empty for providers such as Apple and Google. They get a plain caption instead
    // of a link to another account.
    if (usernameSection) otherKey = QStringLiteral("otherAccountLogin");
    else if (method == kPhoneMethod) otherKey = QStringLiteral("otherPhoneLogin");
    else if (method == kEmailMethod) otherKey = QStringLiteral("otherEmailLogin");
    if (!otherKey.isEmpty()) {
        col->addWidget(textLink(
                           QStringLiteral("login.lastlogin.other"), kit::tr(otherKey), loginBrandColor(), 12,
                           [self, method, passwordSection] {
                               if (self) self->lastLoginOtherAccount(method, passwordSection);
                           },
                           section),
                       0, Qt::AlignHCenter);
    } else {
        auto* caption = loginLabel(kit::tr(QStringLiteral("lastLogin")), 12, loginAuxiliaryColor(), section);
        caption->setObjectName(QStringLiteral("login.lastlogin.caption"));
        col->addWidget(caption, 0, Qt::AlignHCenter);
    }
    col->addSpacing(24);

    AppVexaButtonParams bp;
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    bp.height = 44;
    bp.semanticIdentifier = QStringLiteral("login.lastlogin.submit");
    if (passwordSection || usernameSection) {
        col->addWidget(
            new LoginInputHoverRegion(buildLoginPasswordInput(QStringLiteral("login.lastlogin.password")), 44));
        if (usernameSection) {
            // The stored account is captured here, because this section has no username field to
            // read from.
            col->addWidget(buildPasswordToButtonGap([self, account]() -> std::optional<ForgotPasswordPrefillData> {
                if (!self) return std::nullopt;
                return self->buildForgotPasswordPrefill(account);
            }));
        } else {
            col->addWidget(buildPasswordToButtonGap([self, method, account]() {
                // Phone and email go through the other prefill builder, which strips the first
                // part of a stored phone number and adds its stored country data.
                return self ? self->buildLastLoginPasswordForgotPrefill(method, account) : std::nullopt;
            }));
        }
        bp.text = kit::tr(QStringLiteral("login"));
        bp.loading = c->isLoginLoading();
        bp.disabled = c->isLoginLoading();
        bp.onPressed = [self, method, account] {
            if (self) self->lastLoginPasswordPressed(method, account);
        };
    } else {
        if (method == QLatin1String("apple")) {
            bp.text = kit::tr(QStringLiteral("continueWithApple"));
            bp.icon = QStringLiteral("packages/shared/assets/icons/login_apple_three.png");
        } else if (method == QLatin1String("google")) {
            bp.text = kit::tr(QStringLiteral("continueWithGoogle"));
            bp.icon = QStringLiteral("packages/shared/assets/icons/login_google_two.png");
        } else {
            // Reached without a password field. If codes are not available, the button leads to
            // the ordinary password inputs and does not sign in by itself.
            bp.text = kit::tr(codeAvailable ? QStringLiteral("getCode") : QStringLiteral("passwordLogin"));
        }
        // The progress state follows the request this button would start: sending a code or
        // signing in.
        bp.loading = codeAvailable ? c->isSendingCode() : c->isLoginLoading();
        bp.onPressed = [self, method, account, codeAvailable] {
            if (self) self->lastLoginButtonPressed(method, account, codeAvailable);
        };
    }
    col->addWidget(new AppVexaButton(bp, section));
    return section;
}

bool CommonLoginWidget::resolveLastLoginVisibility() {
    // Works in steps: a method must be stored, it must be supported now, and a phone method must
    // have a valid snapshot. The false passed here contrasts with the true used once the country
    // codes are loaded.
    const std::optional<QString> method = UserLoginStorage::getLastLoginMethod();
    bool visible = method && rules().isLoginMethodSupported(*method);
    if (visible && *method == kPhoneMethod) visible = controller()->hasValidPhoneLastLoginSnapshot(false);
    lastLoginVisible_ = visible;
    return visible;
}

void CommonLoginWidget::validatePhoneLastLoginSnapshotAfterCountryCodesLoaded() {
    // Only a phone sign-in depends on the country codes, so any other remembered method keeps its
    // visibility.
    if (UserLoginStorage::getLastLoginMethod() != kPhoneMethod) return;
    if (controller()->restorePhoneLastLoginSnapshot(true)) {
        phoneSnapshotStatus_ = QStringLiteral("matched");
        return;
    }
    // The snapshot does not fit the loaded codes. It is dropped first, and the country then falls
    // back to the locale's default, so the old country source cannot override it.
    clearLastLoginSnapshot();
    if (!mounted()) return;
    controller()->applyLocaleDefaultCountry();
    lastLoginVisible_ = false;
    scheduleRebuild();
}

void CommonLoginWidget::clearLastLoginSnapshot() {
    // Runs in the background while the controller's country source is reset at once. The visible
    // flag is left alone, because some callers go on to set up another section before they
    // rebuild.
    kit::spawn(UserLoginStorage::clearLastLoginSnapshot(), QStringLiteral("clearLastLoginSnapshot"));
    controller()->resetPhoneCountrySource();
}

void CommonLoginWidget::resetPhoneCountryForRelogin() {
    // The source is reset first, so the refresh that follows picks the country without the
    // remembered sign-in.
    controller()->resetPhoneCountrySource();
    controller()->refreshPhoneCountryState();
}

void CommonLoginWidget::lastLoginOtherAccount(const QString& method, bool passwordSection) {
    clearLastLoginSnapshot();
    // A username goes to the account form and not to a tab. All three account fields are emptied,
    // and the method returns before the tab handling below.
    if (method == QLatin1String("username")) {
        CommonLoginController* c = controller();
        c->tabIndex = 0;
        c->isCodeLogin = false;
        phone_.clear();
        username_.clear();
        email_.clear();
        resetVisibleInputState(true);
        loginMode_ = LoginMode::accountPwd;
        lastLoginVisible_ = false;
        scheduleRebuild();
        return;
    }
    if (method == kPhoneMethod) resetPhoneCountryForRelogin();
    phone_.clear();
    email_.clear();
    // The password is cleared only if the remembered section showed a password field; otherwise
    // text typed elsewhere is kept.
    if (passwordSection) password_.clear();
    errors_.clearAll();
    lastLoginVisible_ = false;
    // Any method but email ends on the phone tab.
    const QString key = method == kEmailMethod ? kEmailMethod : kPhoneMethod;
    if (passwordSection) loginMode_ = LoginMode::phoneEmail;
    // Two indexes are kept in step: mainTab_ counts the tabs shown in the main section, while the
    // controller's tabIndex counts the configured tabs. A key not configured leaves tabIndex
    // unchanged.
    mainTab_ = mainIndexOf(key);
    CommonLoginController* c = controller();
    const int position = tabsTextIndexOf(key);
    if (position >= 0) c->tabIndex = position;
    c->countdown = &countdownFor(key);
    // The mode and the tab must be set before the panel text is updated, since the text depends on
    // both.
    c->isCodeLogin = rules().defaultCodeLogin(key);
    c->updateRightPanelText();
    scheduleRebuild();
}

bool CommonLoginWidget::restoreLastPhoneOrHide() {
    CommonLoginController* c = controller();
    // The argument tells whether country codes are loaded yet. False as a result means the
    // snapshot has been cleared, the section hidden and a rebuild scheduled, so callers must stop.
    if (c->restorePhoneLastLoginSnapshot(!c->countryCodes().isEmpty())) return true;
    clearLastLoginSnapshot();
    c->applyLocaleDefaultCountry();
    lastLoginVisible_ = false;
    scheduleRebuild();
    return false;
}

void CommonLoginWidget::lastLoginButtonPressed(const QString& method, const QString& account, bool codeAvailable) {
    CommonLoginController* c = controller();
    // These providers need no account, field or tab, so the remembered account is not used.
    if (method == QLatin1String("apple")) {
        run(c->appleLogin(), "appleLogin");
        return;
    }
    if (method == QLatin1String("google")) {
        run(c->googleLogin(), "googleLogin");
        return;
    }
    QString key;
    if (method == kPhoneMethod) {
        if (!restoreLastPhoneOrHide()) return;
        QStringList parts = account.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // An account in a single part leaves phone_ as it is after the restore. With "+1 555 0100"
        // the field receives "555 0100".
        if (parts.size() > 1) {
            parts.removeFirst();
            phone_.setText(parts.join(QLatin1Char(' ')));
        }
        key = kPhoneMethod;
    } else if (method == kEmailMethod) {
        email_.setText(account);
        phone_.clear();
        key = kEmailMethod;
    } else {
        phone_.setText(account);
        key = kPhoneMethod;
    }
    if (method == kPhoneMethod || method == kEmailMethod) {
        const int position = tabsTextIndexOf(key);
        if (position >= 0) c->tabIndex = position;
        c->countdown = &countdownFor(key);
        // Example: a code was sent, the user went back and taps again while the countdown runs.
        // The code screen opens again and no second code is sent.
        if (codeAvailable && countdownFor(key).isCounting()) {
            showCodeInputSectionForTab(mainIndexOf(key));
            return;
        }
        mainTab_ = mainIndexOf(key);
    }
    c->isCodeLogin = codeAvailable;
    c->updateRightPanelText();
    if (!codeAvailable) {
        // Hiding the section and rebuilding brings up the tabbed inputs, with the account already
        // filled in and password mode selected.
        lastLoginVisible_ = false;
        scheduleRebuild();
        return;
    }
    // The request goes out only if validation returns no error. The text comes from the field and
    // not from account, so a phone number is sent without its first part.
    if (!validateAccount(key, key == kPhoneMethod ? phone_.text() : email_.text())) {
        run(c->requestVerificationCode(key == kEmailMethod ? email_.text() : phone_.text()),
            "requestVerificationCode.last");
    }
}

void CommonLoginWidget::lastLoginPasswordPressed(const QString& method, const QString& account) {
    QPointer<CommonLoginWidget> self(this);
    // Debounced, so quick repeated taps do not each start a sign-in. The password is read inside
    // the callback and is therefore the text at the time it runs.
    controller()->debouncer().call([self, method, account] {
        if (!self || !self->mounted()) return;
        CommonLoginController* c = self->controller();
        self->errors_.clearAll();
        const QString password = self->password_.text().trimmed();
        if (method == QLatin1String("username")) {
            // A username sign-in needs neither a tab nor a country restore, so it has its own
            // password check and returns early.
            if (password.isEmpty()) {
                self->errorToast(kit::tr(QStringLiteral("enterPassword")));
                return;
            }
            self->run(c->requestUsernameLogin(account, password), "requestUsernameLogin.last");
            return;
        }
        if (method == kPhoneMethod) {
            // The country must be restored before the request, because the number sent below lacks
            // its country part.
            if (!self->restoreLastPhoneOrHide()) return;
            QStringList parts = account.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() > 1) parts.removeFirst();
            self->phone_.setText(parts.join(QLatin1Char(' ')));
            c->tabIndex = std::max(0, self->tabsTextIndexOf(kPhoneMethod));
        } else {
            // Taken by every method that is neither username nor phone. The phone field is emptied
            // so that only one account is filled in.
            self->email_.setText(account);
            self->phone_.clear();
            c->tabIndex = std::max(0, self->tabsTextIndexOf(kEmailMethod));
        }
        // Set before the empty-password check, so the screen is in password mode even when this
        // attempt ends with a message.
        c->isCodeLogin = false;
        if (password.isEmpty()) {
            self->errorToast(kit::tr(QStringLiteral("enterPassword")));
            return;
        }
        self->run(c->requestLogin(method == kPhoneMethod ? self->phone_.text() : account, password),
                  "requestLogin.last");
    });
}

// ----- the bottom section -----

QWidget* CommonLoginWidget::buildBottomSection() {
    CommonLoginController* c = controller();
    QVBoxLayout* col = nullptr;
    QWidget* section = column(nullptr, &col);
    section->setObjectName(QStringLiteral("login.bottom"));
    // Without a finite content width the window's width counts. The result is capped at 310 below,
    // so a width of 384 gives 310 and a width of 300 stays 300.
    const double width = maxContentWidth_ < 1e9 ? maxContentWidth_ : double(window() ? window()->width() : 384);
    if (QWidget* others = buildDynamicOtherLoginMethods(std::min(width, 310.0))) col->addWidget(others);
    col->addSpacing(16);

    std::optional<QString> method = UserLoginStorage::getLastLoginMethod();
    const bool lastSupported = method && rules().isLoginMethodSupported(*method);
    auto* tip = loginLabel(kit::tr(QStringLiteral("automaticallyCreateAccount")), 12, loginAuxiliaryColor(), section);
    tip->setObjectName(QStringLiteral("login.autocreate.tip"));
    tip->setAlignment(Qt::AlignCenter);
    // The hidden tip keeps its space, so switching between code and password login does not move
    // the widgets around it.
    QSizePolicy keep = tip->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    tip->setSizePolicy(keep);
    // The tip applies only when a code login may create an account, and it is left out for someone
    // with a supported remembered sign-in.
    tip->setVisible(c->selfRegistration() && c->isCodeLogin() && !lastSupported);
    col->addWidget(tip);
    col->addSpacing(2);

    const bool english = agreement_text::isEnglishLocale();
    const QString agreement = c->userAgreementText();
    const QString privacy = agreement_text::privacyLinkText();
    // The order in policyTexts decides the link index: 0 is the agreement and 1 the privacy
    // policy. The click handler below relies on it.
    const QVariantMap props{
        {QStringLiteral("text"), agreement_text::line(english, agreement)},
        {QStringLiteral("policyTexts"), QVariantList{agreement, privacy}},
        {QStringLiteral("checked"), c->agreed()},
        {QStringLiteral("checkboxSemanticIdentifier"), QStringLiteral("login.agreement.checkbox")},
        {QStringLiteral("fontSize"), 12},
    };
    QPointer<CommonLoginController> cc(c);
    const QString agreementUrl = c->userAgreementUrl();
    const QString privacyUrl = c->privacyPolicyUrl();
    auto* row = new vexa::MPolicyRowVexa(
        vexa::policy_row_variants::getVexaVariant(), props,
        [cc](bool on) {
            if (cc) cc->toggleAgree(on);
        },
        [agreementUrl, privacyUrl](int index) { openExternalUrl(QUrl(index == 0 ? agreementUrl : privacyUrl)); },
        section);
    row->setObjectName(QStringLiteral("login.agreement"));
    col->addWidget(row);
    col->addSpacing(12);
    return section;
}

// ----- the other methods -----

QWidget* CommonLoginWidget::buildDynamicOtherLoginMethods(double width) {
    const LoginScreenRules r = rules();
    const auto choice = r.otherMethods(loginMode_, r.showAccountPwdSection(loginMode_, mainTabs()),
                                       UserLoginStorage::getLastLoginMethod(), width);
    // No other method to offer means no block at all, and the caller must accept null.
    if (!choice) return nullptr;
    // The rules work out both the icon size and how many methods fit, and both calls must get the
    // same width to agree.
    const auto layout = LoginScreenRules::otherMethodsLayout(width);
    QVBoxLayout* col = nullptr;
    QWidget* block = column(nullptr, &col, 12);
    block->setObjectName(QStringLiteral("login.other.methods"));
    auto* orLabel = loginLabel(kit::tr(QStringLiteral("or")), 12, loginAuxiliaryColor(), block);
    orLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(orLabel);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addStretch(1);
    // A name that buildMethodIcon does not know yields null and is skipped. The methods that do
    // not fit are gathered behind a single extra icon.
    for (const QString& m : choice->shown)
        if (QWidget* icon = buildMethodIcon(m, layout.iconSize)) row->addWidget(icon);
    if (!choice->rest.isEmpty()) row->addWidget(buildMoreIcon(choice->rest, layout.iconSize));
    row->addStretch(1);
    col->addLayout(row);
    return block;
}

QWidget* CommonLoginWidget::buildMethodIcon(const QString& method, int size) {
    QString image;
    QString id;
    if (method == kPhoneMethod) {
        image = QStringLiteral("login_phone.png");
        id = QStringLiteral("login.more.phone");
    } else if (method == kEmailMethod) {
        image = QStringLiteral("login_email.png");
        id = QStringLiteral("login.more.email");
    } else if (method == QLatin1String("apple")) {
        image = QStringLiteral("login_apple.png");
        id = QStringLiteral("login.icon.apple");
    } else if (method == QLatin1String("google")) {
        image = QStringLiteral("login_google.png");
        id = QStringLiteral("login.icon.google");
    } else if (method == QLatin1String("account")) {
        // The account entry has no image name, because its icon is put together below from a
        // background and a smaller figure.
        id = QStringLiteral("login.more.username");
    } else {
        return nullptr;
    }
    QPointer<CommonLoginWidget> self(this);
    auto* area = new TapArea(
        id,
        [self, method] {
            // The tap passes the method name on, so the icon row and the buttons in the dialog end
            // in the same runMethod.
            if (self) self->runMethod(method);
        },
        nullptr);
    area->setFixedSize(size, size);
    if (method == QLatin1String("account")) {
        loginIcon(QStringLiteral("login_bg.png"), QSize(size, size), {}, area);
        // The figure takes 46 percent of the icon, rounded down, and is centred. For a size of 40
        // that is 18, placed 11 from the left and top.
        const int inner = int(size * 0.46);
        QLabel* fg = loginIcon(QStringLiteral("login_account_two.png"), QSize(inner, inner), {}, area);
        fg->move((size - inner) / 2, (size - inner) / 2);
    } else {
        loginIcon(image, QSize(size, size), {}, area);
    }
    return area;
}

QWidget* CommonLoginWidget::buildMoreIcon(const QStringList& rest, int size) {
    QPointer<CommonLoginWidget> self(this);
    auto* area = new TapArea(
        QStringLiteral("login.more.entry"),
        [self, rest] {
            if (self) self->showMoreLoginMethods(rest);
        },
        nullptr);
    area->setFixedSize(size, size);
    loginIcon(QStringLiteral("login_more.png"), QSize(size, size), {}, area);
    // Minimum sizes keep the dots visible on small icons. A size of 40 gives 18 by 3, while 30
    // would give 13 by 2 and is raised to 16 by 3.
    const int w = std::max(16, int(size * 0.46));
    const int h = std::max(3, int(size * 0.08));
    QLabel* dots = loginIcon(QStringLiteral("login_ellipsis.png"), QSize(w, h), {}, area);
    dots->move((size - w) / 2, (size - h) / 2);
    return area;
}

QWidget* CommonLoginWidget::buildMoreButton(const QString& method, std::function<void()> close) {
    QString key;
    std::optional<QString> icon;
    std::optional<QString> id;
    if (method == kPhoneMethod) {
        key = QStringLiteral("phoneLogin");
        id = QStringLiteral("login.more.phone");
    } else if (method == kEmailMethod) {
        key = QStringLiteral("emailLogin");
        id = QStringLiteral("login.more.email");
    } else if (method == QLatin1String("apple")) {
        key = QStringLiteral("appleLogin");
        icon = QStringLiteral("packages/shared/assets/icons/login_apple_two.png");
    } else if (method == QLatin1String("google")) {
        key = QStringLiteral("googleLogin");
        icon = QStringLiteral("packages/shared/assets/icons/login_google_two.png");
    } else if (method == QLatin1String("account")) {
        key = QStringLiteral("accountLogin");
        icon = QStringLiteral("packages/shared/assets/icons/login_account.png");
        id = QStringLiteral("login.more.username");
    } else {
        return nullptr;
    }
    AppVexaButtonParams bp;
    bp.text = kit::tr(key);
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    bp.icon = icon;
    bp.height = 44;
    // Methods without an id of their own get one from the method name, for example
    // "login.more.button.apple".
    bp.semanticIdentifier = id ? *id : QStringLiteral("login.more.button.") + method;
    QPointer<CommonLoginWidget> self(this);
    bp.onPressed = [self, method, close] {
        // The dialog is closed before the method runs, so that a screen or dialog opened by the
        // method does not end up beneath it. The copies of method and close do not depend on the
        // button.
        if (close) close();
        if (self) self->runMethod(method);
    };
    return new AppVexaButton(bp);
}

void CommonLoginWidget::showMoreLoginMethods(const QStringList& rest) {
    kit::OverlayLayer* layer = kit::OverlayLayer::instance();
    // Checked before the card is created, since no one would own the card without a layer.
    if (!layer) return;
    const bool wide = ResponsiveUtils::isPad(this);
    auto* card = new LoginDialogCard(wide ? 320 : std::max(320, window() ? window()->width() : 320));
    card->setObjectName(QStringLiteral("login.more.dialog"));
    card->setAccessibleName(card->objectName());
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 20);
    col->setSpacing(12);
    // Buttons keep a guarded pointer to the card. A second tap after it has been destroyed does
    // nothing, and neither does a tap after the layer has gone.
    QPointer<QWidget> guard(card);
    auto close = [guard] {
        if (guard && kit::OverlayLayer::instance()) kit::OverlayLayer::instance()->closeDialog(guard);
    };
    auto* head = new QHBoxLayout;
    // The empty 20 on the left matches the 20 wide close button on the right and keeps the title
    // centred.
    if (wide) head->addSpacing(20);
    auto* title = loginLabel(kit::tr(QStringLiteral("moreLoginWay")), 16, loginTextColor(), card);
    title->setAlignment(Qt::AlignCenter);
    head->addWidget(title, 1);
    if (wide) {
        auto* x = new TapArea(QStringLiteral("login.more.close"), close, card);
        x->setFixedSize(20, 20);
        loginIcon(QStringLiteral("close.png"), QSize(20, 20), {}, x);
        head->addWidget(x);
    }
    col->addLayout(head);
    for (const QString& m : rest)
        if (QWidget* b = buildMoreButton(m, close)) col->addWidget(b);
    if (wide) {
        kit::DialogOptions options;
        // A tap outside does not close the wide dialog; the close icon or a chosen method does.
        options.barrierDismissible = false;
        layer->openDialog(card, options);
    } else {
        // The sheet spans the window, which replaces the minimum of 320 used when the card was
        // created.
        card->setFixedWidth(window() ? window()->width() : 384);
        // Layer and card are passed as parameters and not captured: parameters are copied into the
        // coroutine's frame, while captures would be lost with the temporary lambda as soon as
        // this statement ends.
        kit::spawn(
            [](QPointer<kit::OverlayLayer> l, QWidget* content) -> QCoro::Task<> {
                if (!l) co_return;
                auto sheet = l->showBottomSheet(content);
                co_await std::move(sheet);
            }(layer, card),
            QStringLiteral("moreLoginSheet"));
    }
}

// ----- the privacy dialog -----

QCoro::Task<> CommonLoginWidget::showPrivacyDialog(std::function<QCoro::Task<>()> onAgreed) {
    // Guards the widget across the suspension points below, where it may be destroyed while the
    // dialog is open.
    QPointer<CommonLoginWidget> self(this);
    kit::OverlayLayer* layer = kit::OverlayLayer::instance();
    if (!layer) {
        // Without a layer the question cannot be asked. The held action is dropped, so it cannot
        // run later without consent.
        controller()->_clearDeferredAction();
        co_return;
    }
    CommonLoginController* c = controller();
    const QString agreementUrl = c->userAgreementUrl();
    const QString privacyUrl = c->privacyPolicyUrl();
    auto* card = new LoginDialogCard(320);
    card->setObjectName(QStringLiteral("login.privacy.dialog"));
    card->setAccessibleName(card->objectName());
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(16);
    auto* title = loginLabel(kit::tr(QStringLiteral("agreeProviceTitle")), 16, loginTextColor(), card);
    QFont tf = title->font();
    tf.setWeight(QFont::Medium);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    const QString brand = loginBrandColor().name();
    auto link = [&brand](const QString& href, const QString& text) {
        // Passing all three values in one arg call replaces them in a single pass, so a percent
        // sign in the link text is not taken for a placeholder. Escaping keeps translated text
        // from being read as markup.
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
            .arg(href, brand, text.trimmed().toHtmlEscaped());
    };
    const QString html = QStringLiteral("<span style=\"line-height:150%\">") +
                         kit::tr(QStringLiteral("readFirst")).toHtmlEscaped() + QLatin1Char(' ') +
                         link(QStringLiteral("agreement"), c->userAgreementText()) + QLatin1Char(' ') +
                         kit::tr(QStringLiteral("and")).toHtmlEscaped() + QLatin1Char(' ') +
                         link(QStringLiteral("privacy"), kit::tr(QStringLiteral("privacyPolicy"))) + QLatin1Char(' ') +
                         kit::tr(QStringLiteral("agreeLogin")).toHtmlEscaped() + QStringLiteral("</span>");
    auto* text = new QLabel(card);
    text->setObjectName(QStringLiteral("login.privacy.text"));
    text->setTextFormat(Qt::RichText);
    text->setText(html);
    text->setWordWrap(true);
    QFont bf = text->font();
    bf.setPixelSize(14);
    text->setFont(bf);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The href values are internal names and not addresses; the label hands them over here, and
    // the real address is chosen from the two captured strings.
    connect(text, &QLabel::linkActivated, text, [agreementUrl, privacyUrl](const QString& href) {
        openExternalUrl(QUrl(href == QLatin1String("agreement") ? agreementUrl : privacyUrl));
    });
    col->addWidget(text);
    QPointer<QWidget> guard(card);
    AppVexaButtonPairParams pp;
    pp.cancelText = kit::tr(QStringLiteral("refuse"));
    pp.confirmText = kit::tr(QStringLiteral("agree"));
    pp.cancelSemanticIdentifier = QStringLiteral("login.privacy.refuse");
    pp.confirmSemanticIdentifier = QStringLiteral("login.privacy.agree");
    pp.height = 40;
    // Refusing closes the dialog with false and agreeing with true; that value is what the waiting
    // coroutine receives.
    pp.onCancel = [guard] {
        if (guard && kit::OverlayLayer::instance()) kit::OverlayLayer::instance()->closeDialog(guard, false);
    };
    pp.onConfirm = [guard] {
        if (guard && kit::OverlayLayer::instance()) kit::OverlayLayer::instance()->closeDialog(guard, true);
    };
    col->addWidget(new AppVexaButtonPair(pp, card));

    kit::DialogOptions options;
    options.barrierDismissible = true;
    auto shown = layer->showDialog(card, options);
    // Execution stops here until the dialog closes. The local strings and widget pointers stay in
    // the coroutine frame, but the card must not be used after this point.
    const QVariant result = co_await std::move(shown);
    if (!self || !self->mounted()) co_return;
    // Closing by a tap outside need not deliver a bool. Only an explicit true counts as consent,
    // and anything else is a refusal.
    const bool agreed = result.typeId() == QMetaType::Bool && result.toBool();
    if (!agreed) {
        self->controller()->_clearDeferredAction();
        co_return;
    }
    // Stored before the action runs, so the action finds the consent already recorded.
    AppVersionStorage::setPrivacyPolicyAccepted();
    // A caller's own action takes the place of the one held by the controller. Nothing of the
    // widget is used after it, so no second check is needed on this path.
    if (onAgreed) {
        auto action = onAgreed();
        co_await std::move(action);
        co_return;
    }
    auto held = self->controller()->onPrivacyDialogAgreed();
    const NewLoginActionResult r = co_await std::move(held);
    // The widget may have gone while the held action ran, so it is checked again before the result
    // is applied.
    if (self && self->mounted()) self->applyResult(r);
}

}  // namespace doro
