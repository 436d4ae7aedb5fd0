/*
 * Drives the account page's password dialog: an account that has a password proves the old one or
 * goes through recovery, and one without goes straight to choosing it. step_ picks the view and
 * build() redraws the body from the dialog's fields, so the coroutines change state first and then
 * call build(). The old-password check leaves a flow token that the new-password submission
 * completes, while a first password is set through the user service. After a server call the
 * coroutines test that the dialog still exists and is not closed before they touch it.
 */
#include "shared/modules/account_setting/account_password_dialog.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/models/user_model.h"
#include "shared/modules/account_setting/account_setting_services.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/net/error_codes.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"
#include "shared/services/error_manager/error_manager.h"
#include "shared/services/logout/logout_service.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/mountable.h"
#include "kit/translations.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kPasswordSuccessToast = QStringLiteral("account.success.toast");
const QString kPasswordErrorToast = QStringLiteral("account.error.toast");

void toast(const QString& key, bool error) {
    kit::spawn(error ? doro::showFeedbackErrorToast(kit::tr(key), std::nullopt, kPasswordErrorToast)
                     : doro::showFeedbackNormalToast(kit::tr(key), std::nullopt, kPasswordSuccessToast),
               QStringLiteral("passwordToast"));
}

// For text that is already worded for the user, such as a server message; toast() would look it up
// as a translation key.
void readyToast(const QString& text) {
    kit::spawn(doro::showFeedbackErrorToast(text, std::nullopt, kPasswordErrorToast), QStringLiteral("passwordToast"));
}

}  // namespace

bool isPasswordLoginSession(const QString& accessToken) {
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    // split keeps empty parts, so "a..c" also gives three; the isEmpty test turns that one away,
    // while "a.b" fails on the count.
    if (parts.size() != 3 || parts[1].isEmpty()) return false;
    // Without the abort option Qt skips characters outside the alphabet and decodes the rest, so a
    // damaged part could still yield bytes. With it the result converts to false.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    return doc.object().value(QStringLiteral("credential_type")).toString() == QLatin1String("password");
}

QString newPasswordError(const QString& password, const QString& repeat) {
    // An empty result means there is no error to show, not that the pair may be sent. With "abc"
    // and "abd" the mismatch is reported; with "abc" twice the mismatch test passes and the
    // minimum length of six gives "passwordError".
    if (password.isEmpty() || repeat.isEmpty()) return {};
    if (password != repeat) return QStringLiteral("confirmPasswordError");
    if (!GetRegExp::isPassword(password)) return QStringLiteral("passwordError");
    return {};
}

// The references and the two pointers are kept without ownership, so what they name must outlive
// the dialog. The starting step is read once: hasPassword true starts at the old password, false
// at the new one.
AccountPasswordDialog::AccountPasswordDialog(UserModel& user, net::LoginService& logins, net::UserService& users,
                                             doro::CommonForgotPasswordServices recovery, LogoutService* logout,
                                             const ErrorCodeLocalizer* codes, QWidget* parent)
    : QWidget(parent),
      user_(user),
      logins_(logins),
      recovery_(recovery),
      users_(users),
      logout_(logout),
      codes_(codes),
      step_(user.hasPassword.value() ? Step::oldPassword : Step::setNewPassword) {
    setObjectName(QStringLiteral("account.password.form"));
    setFixedWidth(320);
    setAttribute(Qt::WA_StyledBackground);
    // The dots of the object name are escaped because a bare dot in a selector starts a class
    // name. Selecting by name keeps this background off the child widgets.
    setStyleSheet(QStringLiteral("#account\\.password\\.form { background: #FFFFFF; border-radius: 12px; }"));
    new QVBoxLayout(this);
    build();
    // The recovery view follows the language itself and keeps what was typed.
    kit::onLanguageChanged(this, [this] {
        // A rebuild loses no input: the texts and mask flags live in the dialog, not in the body,
        // and error_ holds a key that refresh() translates again.
        if (step_ != Step::recovery) build();
    });
}

QCoro::Task<> AccountPasswordDialog::show(QWidget* context, AccountSettingServices& services) {
    kit::OverlayLayer* layer = doro::overlayFor(context);
    if (!layer) co_return;
    auto* dialog = new AccountPasswordDialog(services.user(), services.logins(), services.users(), services.recovery(),
                                             services.logout(), services.errorCodes());
    kit::DialogOptions options;
    options.barrierDismissible = false;
    co_await layer->showDialog(dialog, options);
}

// Asks for text, not for a valid pair: "abc" and "abd" enable confirm, and the mismatch is
// reported on submission.
bool AccountPasswordDialog::confirmEnabled() const {
    if (submitting_ || recoveryLoading_) return false;
    if (step_ == Step::oldPassword) return !texts_[oldField].text().isEmpty();
    return !texts_[newField].text().isEmpty() && !texts_[repeatField].text().isEmpty();
}

void AccountPasswordDialog::build() {
    if (body_) {
        kit::disposeTree(body_);
        body_->hide();
        // Deleted later, not at once, because a press on a button inside the old body can lead
        // here: the forgot-password link runs goRecovery(), which rebuilds before its first wait.
        body_->deleteLater();
    }
    // The widgets behind these pointers go with the old body. Some views create no error label or
    // button pair, so refresh() tests those two for null.
    fields_ = {};
    errorLabel_ = nullptr;
    errorGap_ = nullptr;
    buttons_ = nullptr;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    if (step_ == Step::recovery) {
        buildRecovery(column);
        return;
    }
    QFont titleFont = font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Medium);
    auto* title = new QLabel(body_);
    title->setTextFormat(Qt::PlainText);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(24);

    // Typing admits only ASCII letters, digits and ! @ # $ & * . - _ [ ].
    static const vexa::InputFormatters typed{
        std::make_shared<vexa::AllowCharactersFormatter>(GetRegExp::inputPassRegExp())};
    // Makes one password field. The lambda captures by reference because it runs within build();
    // the two handlers outlive that call, so they copy the index and reach the dialog through a
    // QPointer.
    auto field = [&](const QString& id, const QString& hintKey, Field which) {
        doro::AppVexaPasswordInputParams p;
        p.hintText = kit::tr(hintKey);
        p.controller = &texts_[which];
        p.obscureText = hidden_[which];
        p.inputFormatters = typed;
        p.height = 44;
        p.toggleSemanticIdentifier = id + QStringLiteral(".visibility");
        QPointer<AccountPasswordDialog> self(this);
        p.onToggleObscure = [self, which] {
            if (!self) return;
            self->hidden_[which] = !self->hidden_[which];
            if (self->fields_[which]) self->fields_[which]->setObscureText(self->hidden_[which]);
        };
        p.onChanged = [self](const QString&) {
            if (self) self->onTextChanged();
        };
        auto* input = new doro::AppVexaPasswordInput(p, body_);
        input->setObjectName(id + QStringLiteral(".input"));
        fields_[which] = input;
        column->addWidget(input);
    };
    if (step_ == Step::oldPassword) {
        title->setText(
            kit::tr(user_.hasPassword.value() ? QStringLiteral("modifyPassword") : QStringLiteral("setPassword")));
        field(QStringLiteral("account.password.old"), QStringLiteral("oldPassword"), oldField);
        column->addSpacing(4);
        if (recoveryLoading_) {
            auto* verifying = new QLabel(kit::tr(QStringLiteral("verifyingAccount")), body_);
            verifying->setObjectName(QStringLiteral("account.recovery.loading"));
            verifying->setTextFormat(Qt::PlainText);
            verifying->setStyleSheet(QStringLiteral("color: #86909C; font-size: 12px;"));
            column->addWidget(verifying, 0, Qt::AlignRight);
        } else {
            doro::AppVexaButtonParams forgot;
            forgot.text = kit::tr(QStringLiteral("forgetPassword"));
            forgot.variant = QStringLiteral("toolbar-buttonSet-copy");
            forgot.backgroundColor = QColor(Qt::white);
            forgot.textColor = QColor(0x16, 0x77, 0xFF);
            forgot.height = 24;
            forgot.semanticIdentifier = QStringLiteral("account.recovery.entry");
            forgot.onPressed = [this] { kit::spawn(goRecovery(), QStringLiteral("passwordRecovery")); };
            column->addWidget(new doro::AppVexaButton(forgot, body_), 0, Qt::AlignRight);
        }
    } else {
        title->setText(kit::tr(QStringLiteral("setNewPassword")));
        field(QStringLiteral("account.password.new"), QStringLiteral("newPassword"), newField);
        column->addSpacing(16);
        field(QStringLiteral("account.password.confirm"), QStringLiteral("enterNewPasswordAgain"), repeatField);
        // The gap is a widget, not layout spacing, so that refresh() can hide it together with the
        // label and leave no blank 6 pixels when there is no error.
        errorGap_ = new QWidget(body_);
        errorGap_->setFixedHeight(6);
        column->addWidget(errorGap_);
        errorLabel_ = new QLabel(body_);
        errorLabel_->setObjectName(QStringLiteral("account.password.new.error"));
        errorLabel_->setTextFormat(Qt::PlainText);
        errorLabel_->setWordWrap(true);
        errorLabel_->setStyleSheet(QStringLiteral("color: #F53F3F;"));
        column->addWidget(errorLabel_);
    }
    column->addSpacing(24);
    doro::AppVexaButtonPairParams pair;
    pair.cancelText = kit::tr(QStringLiteral("cancel"));
    pair.confirmText = kit::tr(QStringLiteral("confirm"));
    pair.onCancel = [this] { closeDialog(); };
    pair.onConfirm = [this] { confirm(); };
    pair.confirmEnabled = confirmEnabled();
    pair.confirmLoading = submitting_;
    pair.height = 40;
    pair.cancelSemanticIdentifier = QStringLiteral("account.password.cancel");
    pair.confirmSemanticIdentifier = QStringLiteral("account.password.submit");
    buttons_ = new doro::AppVexaButtonPair(pair, body_);
    buttons_->setObjectName(QStringLiteral("account.password.submit.pair"));
    column->addWidget(buttons_);
    refresh();
}

void AccountPasswordDialog::onTextChanged() {
    error_.clear();
    refresh();
}

void AccountPasswordDialog::refresh() {
    // The fields stay as they are (focus and caret with them); what depends on them follows.
    if (errorLabel_) {
        errorLabel_->setText(error_.isEmpty() ? QString() : kit::tr(error_));
        errorLabel_->setVisible(!error_.isEmpty());
        errorGap_->setVisible(!error_.isEmpty());
    }
    if (buttons_) buttons_->setConfirmEnabled(confirmEnabled());
}

// Gets no title or button pair from the dialog. The view starts from recoveryFlow_, and its first
// callback joins the ending of an ordinary password change, with showSuccessStep off because that
// ending shows a toast of its own. The second callback closes the dialog.
void AccountPasswordDialog::buildRecovery(QVBoxLayout* column) {
    doro::CommonForgotPasswordConfig config;
    config.size = doro::CommonLoginWidgetSize::small;
    config.loginLayout = false;
    config.initialSession = recoveryFlow_;
    config.embedded = true;
    config.showSuccessStep = false;
    config.semanticIdPrefix = QStringLiteral("account.recovery");
    QPointer<AccountPasswordDialog> self(this);
    auto* view = new doro::CommonForgotPasswordWidget(
        recovery_,
        [self] {
            if (self) self->finishModifySuccess();
        },
        [self] {
            if (self) self->closeDialog();
        },
        std::nullopt, config, {}, {}, body_);
    column->addWidget(view);
    kit::mount(view);
}

QCoro::Task<> AccountPasswordDialog::goRecovery() {
    if (submitting_ || recoveryLoading_) co_return;
    QPointer<AccountPasswordDialog> self(this);
    recoveryLoading_ = true;
    build();
    doro::PasswordFlowIdentifier identifier;
    identifier.accountId = user_.accountId;
    auto request = doro::requestPasswordFlowSession(logins_, identifier);
    const doro::PasswordFlowInitResult result = co_await std::move(request);
    // Both tests are needed: self turns null when the dialog is destroyed, while closed_ covers
    // one that was closed but not yet deleted.
    if (!self || closed_) co_return;
    recoveryLoading_ = false;
    switch (result.status) {
        case doro::PasswordFlowInitStatus::success:
            // Stored before the build() below, since buildRecovery() hands the session to the
            // view.
            recoveryFlow_ = result.session;
            step_ = Step::recovery;
            break;
        case doro::PasswordFlowInitStatus::noRecovery:
            toast(QStringLiteral("noRecoveryChannel"), true);
            break;
        case doro::PasswordFlowInitStatus::apiError:
            break;
    }
    build();
}

void AccountPasswordDialog::confirm() {
    if (submitting_ || recoveryLoading_) return;
    if (step_ == Step::oldPassword) kit::spawn(checkOldPassword(), QStringLiteral("passwordOldCheck"));
    else if (step_ == Step::setNewPassword) kit::spawn(submitNewPassword(), QStringLiteral("passwordSubmit"));
}

// Checks the old password in two calls: passwordFlowInit() gives a token, then
// passwordFlowVerify() tests the typed text under it. submitting_ stays true across both, which
// blocks confirm and recovery meanwhile. A failure that does not end the flow leaves the step and
// the typed text in place.
QCoro::Task<> AccountPasswordDialog::checkOldPassword() {
    if (submitting_ || recoveryLoading_) co_return;
    if (texts_[oldField].text().isEmpty()) {
        toast(QStringLiteral("enterOldPassword"), true);
        co_return;
    }
    QPointer<AccountPasswordDialog> self(this);
    submitting_ = true;
    build();
    const std::optional<QString> accountId = user_.accountId;
    const auto init = co_await logins_.passwordFlowInit(accountId);
    if (!self || closed_) co_return;
    if (!init.isSuccess || !init.data) {
        submitting_ = false;
        build();
        co_return;
    }
    bool passwordOffered = false;
    for (const PasswordFlowMethodInfo& m : init.data->methods)
        if (m.method == 1) passwordOffered = true;
    // Going on takes a state of 1, a non-empty token and method 1 in the list. With the first two
    // met, methods 2 and 1 pass; a list with 2 alone, or an empty one, ends here with the general
    // error.
    if (init.data->state != 1 || init.data->flowToken.isEmpty() || !passwordOffered) {
        submitting_ = false;
        build();
        toast(QStringLiteral("systemErrorTryAgainLater"), true);
        co_return;
    }
    // Kept in the dialog because submitNewPassword() completes the same flow with it; a later
    // check overwrites it.
    flowToken_ = init.data->flowToken;
    const QString token = flowToken_;
    const std::optional<QString> old = texts_[oldField].text();
    const auto verify = co_await logins_.passwordFlowVerify(token, std::nullopt, old);
    if (!self || closed_) co_return;
    submitting_ = false;
    if (verify.isSuccess) {
        step_ = Step::setNewPassword;
        build();
        co_return;
    }
    build();
    const QString code = verify.errorCode.value_or(QString());
    // Fatal codes come first: they close the dialog and show their own toast, so the ones below
    // must not follow.
    if (handleFlowFatal(code)) co_return;
    if (code == QLatin1String("shared.auth.password_wrong")) {
        toast(QStringLiteral("oldPasswordError"), true);
        co_return;
    }
    const QString message = verify.message.value_or(QString()).trimmed();
    if (message.isEmpty()) toast(QStringLiteral("systemErrorTryAgainLater"), true);
    else readyToast(message);
}

QCoro::Task<> AccountPasswordDialog::submitNewPassword() {
    if (submitting_) co_return;
    const QString newPassword = texts_[newField].text();
    const QString repeatPassword = texts_[repeatField].text();
    const QString error = newPasswordError(newPassword, repeatPassword);
    if (!error.isEmpty()) {
        error_ = error;
        build();
        co_return;
    }
    // newPasswordError() is empty for a missing field too, so this test is what stops an
    // incomplete pair from being sent.
    if (newPassword.isEmpty() || repeatPassword.isEmpty()) co_return;
    QPointer<AccountPasswordDialog> self(this);
    submitting_ = true;
    error_.clear();
    build();
    const QString password = newPassword;
    // An existing password is changed by completing the flow that checkOldPassword() opened; a
    // first password has no flow and no token, so it goes through users_ below.
    if (user_.hasPassword.value()) {
        const QString token = flowToken_;
        const auto done = co_await logins_.passwordFlowComplete(token, password);
        if (!self || closed_) co_return;
        submitting_ = false;
        if (done.isSuccess) {
            finishModifySuccess();
            co_return;
        }
        build();
        handleFlowFatal(done.errorCode.value_or(QString()));
        co_return;
    }
    const auto set = co_await users_.setPassword(password);
    if (!self || closed_) co_return;
    submitting_ = false;
    if (!set.isSuccess) {
        build();
        co_return;
    }
    // Updates the shared user model, so the next dialog opened for this user starts at the
    // old-password step.
    user_.hasPassword = true;
    closeDialog();
    toast(QStringLiteral("passwordSetSuccess"), false);
}

// Common ending of a password change and a recovery. When the token says the session was opened by
// password, the user is told to sign in again and is logged out; another kind of session keeps
// running and gets the plain success toast.
void AccountPasswordDialog::finishModifySuccess() {
    closeDialog();
    if (isPasswordLoginSession(doro::UserLoginStorage::getAccessToken())) {
        toast(QStringLiteral("passwordModifyRelogin"), false);
        if (logout_)
            kit::spawn(logout_->logout(LogoutReason::modifyPassword, LogoutType::modifyPassword),
                       QStringLiteral("modifyPasswordLogout"));
        else
            kit::logError(QStringLiteral("Account"),
                          QStringLiteral("password-change logout skipped: no logout service"));
    } else {
        toast(QStringLiteral("passwordModifySuccess"), false);
    }
}

// Returns true once it has closed the dialog and shown the reason, which tells the caller to add
// nothing. An invalid and an expired token share one text; other fatal codes are worded through
// codes_.
bool AccountPasswordDialog::handleFlowFatal(const QString& code) {
    if (!net::ErrorCodes::isFlowFatal(code)) return false;
    closeDialog();
    const bool expired = code == QLatin1String("shared.auth.flow_token_invalid") ||
                         code == QLatin1String("shared.auth.flow_token_expired");
    if (expired) toast(QStringLiteral("flowExpired"), true);
    else readyToast(findErrorMessageByCode(codes_, code));
    return true;
}

void AccountPasswordDialog::closeDialog() {
    if (closed_) return;
    // Set before the layer is called, so a repeated call stops at the test above and a coroutine
    // still waiting sees the flag and leaves without touching the view.
    closed_ = true;
    if (kit::OverlayLayer* layer = doro::overlayFor(this)) layer->closeDialog(this);
}
