/*
 * Holds the sign-in screen's state helpers and the handlers behind its tabs, fields and buttons. A
 * handler usually checks the input, brings the controller's tab, code mode and countdown in line
 * with the widget, and passes a controller task to run(), which shows error text as a toast. Two
 * indexes must not be mixed: mainTab_ counts the main tabs, while the controller's tabIndex counts
 * the full tab list. Handlers convert through the tab's key, such as "phone". Visible changes take
 * effect through scheduleRebuild().
 */
#include "shared/modules/login/common_login_widget.h"

#include "shared/common/utils/debouncer.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/models/manager_config.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QApplication>

namespace doro {

namespace {
const QString kPhone = QStringLiteral("phone");
const QString kEmail = QStringLiteral("email");
}  // namespace

// ----- state helpers -----

LoginScreenRules CommonLoginWidget::rules() const { return LoginScreenRules(Config::instance().newLoginMethodResp()); }

QStringList CommonLoginWidget::tabsText() const { return Config::instance().newLoginTabsText(); }

QStringList CommonLoginWidget::mainTabs() const { return rules().mainTabs(tabsText()); }

// The stored tab can fall outside the list when the configuration changes. With two tabs a stored
// 3 gives 1 and a stored -1 gives 0; with no tabs the result is 0, which is then not a valid
// index.
int CommonLoginWidget::safeMainIndex() const {
    const qsizetype count = mainTabs().size();
    if (count == 0) return 0;
    return std::clamp(mainTab_, 0, int(count) - 1);
}

// An index out of range falls back to the clamped current tab, so the result is empty only when
// there are no main tabs.
std::optional<QString> CommonLoginWidget::keyAt(int index) const {
    const QStringList tabs = mainTabs();
    if (tabs.isEmpty()) return std::nullopt;
    if (index >= 0 && index < tabs.size()) return tabs.at(index);
    return tabs.at(safeMainIndex());
}

QString CommonLoginWidget::currentKey() const { return keyAt(mainTab_).value_or(kEmail); }

// An unknown key gives the first tab, so this can't tell whether a key is present.
int CommonLoginWidget::mainIndexOf(const QString& key) const {
    const qsizetype i = mainTabs().indexOf(key);
    return i < 0 ? 0 : int(i);
}

// Unlike mainIndexOf(), this gives -1 for an absent key; callers either skip the assignment or
// raise it to 0.
int CommonLoginWidget::tabsTextIndexOf(const QString& key) const { return int(tabsText().indexOf(key)); }

// The dial code is part of the key, so the same number under another country counts as another
// account: "1|5550100" differs from "44|5550100".
QString CommonLoginWidget::phoneAccountKey() const {
    return controller()->dialCode().trimmed() + QLatin1Char('|') + phone_.text().trimmed();
}

// Lower case makes a change of capitals alone count as the same account when a sent code is
// considered for reuse.
QString CommonLoginWidget::emailAccountKey() const { return email_.text().trimmed().toLower(); }

QString CommonLoginWidget::accountKey(const QString& key) const {
    return key == kPhone ? phoneAccountKey() : emailAccountKey();
}

// Returns the message to show, or nothing when the account is valid. Emptiness is tested first so
// that a blank field asks for input instead of reporting a bad format. A phone is checked against
// the ISO country, not the dial code.
std::optional<QString> CommonLoginWidget::validateAccount(const QString& key, const QString& raw) const {
    const QString text = raw.trimmed();
    if (key == kPhone) {
        if (text.isEmpty()) return kit::tr(QStringLiteral("enterPhoneNumber"));
        if (!GetRegExp::isPhone(text, controller()->isoCode)) return kit::tr(QStringLiteral("enterCorrectPhone"));
        return std::nullopt;
    }
    if (text.isEmpty()) return kit::tr(QStringLiteral("enterEmail"));
    if (!GetRegExp::isEmail(text)) return kit::tr(QStringLiteral("enterCorrectEmail"));
    return std::nullopt;
}

bool CommonLoginWidget::validateActiveAccountInput() {
    // An error already recorded for the field wins over a new check, so handlers that want a fresh
    // verdict clear the errors first.
    const QString fieldError = errors_.getError(QStringLiteral("account"))();
    std::optional<QString> message;
    if (!fieldError.isEmpty()) message = fieldError;
    else message = validateAccount(currentKey(), currentKey() == kPhone ? phone_.text() : email_.text());
    if (!message) return true;
    errorToast(*message);
    return false;
}

// The username survives when the flag is false, which is how a change of main tab keeps it.
void CommonLoginWidget::resetVisibleInputState(bool resetUsername) {
    errors_.clearAll();
    phone_.clear();
    email_.clear();
    code_.clear();
    password_.clear();
    if (resetUsername) username_.clear();
}

// Puts the screen back to the start the configuration asks for, dropping typed input and stopping
// both countdowns.
void CommonLoginWidget::handleLoginInitConfig() {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    codes_.countdown(kPhone).stopCountdown();
    codes_.countdown(kEmail).stopCountdown();
    phone_.clear();
    email_.clear();
    username_.clear();
    cells_.clear();
    resetVisibleInputState(true);
    CommonLoginController* c = controller();
    const QStringList tabs = mainTabs();
    std::optional<QString> target;
    // E-mail is preferred wherever it stands: with the tabs phone and email, mainTab_ becomes 1.
    // Without e-mail the first tab is used.
    if (tabs.contains(kEmail)) target = kEmail;
    else if (!tabs.isEmpty()) target = tabs.first();
    // With no main tab the screen falls back to username and password, if that method is on;
    // otherwise the login mode stays as it was.
    if (!target) {
        if (rules().on(QStringLiteral("usernameAndPassword"))) {
            loginMode_ = LoginMode::accountPwd;
            showCodeInput_ = false;
            c->tabIndex = std::max(0, tabsTextIndexOf(QStringLiteral("username")));
            c->isCodeLogin = false;
            c->updateRightPanelText();
        }
    } else {
        loginMode_ = LoginMode::main;
        showCodeInput_ = false;
        mainTab_ = mainIndexOf(*target);
        c->tabIndex = std::max(0, tabsTextIndexOf(*target));
        // The controller gets the address of the tab's countdown, not a copy, so codes_ must keep
        // that object alive while the controller uses it. Each tab has its own, which is why this
        // is set again on every switch.
        c->countdown = &codes_.countdown(*target);
        c->isCodeLogin = rules().defaultCodeLogin(*target);
        c->updateRightPanelText();
    }
    phoneSnapshotStatus_ = QStringLiteral("none");
    if (mounted()) scheduleRebuild();
}

void CommonLoginWidget::showCodeInputSectionForTab(int index) {
    // An index outside the main tabs is replaced by the clamped current one, so mainTab_ never
    // takes a stray value here.
    mainTab_ = keyAt(index) && index >= 0 && index < mainTabs().size() ? index : safeMainIndex();
    showCodeInput_ = true;
    cells_.clear();
    scheduleRebuild();
}

void CommonLoginWidget::leaveCodeInput() {
    showCodeInput_ = false;
    cells_.clear();
    scheduleRebuild();
}

void CommonLoginWidget::errorToast(const QString& text) {
    kit::spawn(showFeedbackErrorToast(text, std::nullopt, QStringLiteral("login.error.toast")),
               QStringLiteral("loginErrorToast"));
}

void CommonLoginWidget::applyResult(const NewLoginActionResult& result) {
    // A missing or blank error text shows nothing.
    if (result.errorText && !result.errorText->trimmed().isEmpty()) errorToast(*result.errorText);
}

// Runs a controller task in the background and applies its result only if the widget still exists
// and is mounted when the task ends.
void CommonLoginWidget::run(QCoro::Task<NewLoginActionResult> task, const char* what) {
    QPointer<CommonLoginWidget> self(this);
    // The widget pointer and the task are parameters, not captures: a coroutine keeps its
    // parameters in its own frame, while captures would die with this local lambda as soon as
    // run() returns.
    auto body = [](QPointer<CommonLoginWidget> self, QCoro::Task<NewLoginActionResult> task) -> QCoro::Task<> {
        const NewLoginActionResult result = co_await std::move(task);
        if (self && self->mounted()) self->applyResult(result);
    };
    kit::spawn(body(self, std::move(task)), QString::fromLatin1(what));
}

// Picks the account to carry into the forgot-password page. Username mode comes first, then the
// caller's fallback, then the field of the current tab. A blank value at the chosen step gives no
// prefill and doesn't move on to the next one. Only a phone brings its dial code and ISO country
// along.
std::optional<ForgotPasswordPrefillData> CommonLoginWidget::buildForgotPasswordPrefill(
    const std::optional<QString>& fallback) const {
    if (loginMode_ == LoginMode::accountPwd ||
        (mainTabs().isEmpty() && rules().showAccountPwdSection(loginMode_, {}))) {
        const QString account = username_.text().trimmed();
        if (account.isEmpty()) return std::nullopt;
        return ForgotPasswordPrefillData{account, false, true, std::nullopt, std::nullopt};
    }
    if (fallback) {
        const QString account = fallback->trimmed();
        if (account.isEmpty()) return std::nullopt;
        return ForgotPasswordPrefillData{account, false, true, std::nullopt, std::nullopt};
    }
    if (currentKey() == kPhone) {
        const QString account = phone_.text().trimmed();
        if (account.isEmpty()) return std::nullopt;
        return ForgotPasswordPrefillData{account, true, false, controller()->dialCode(), controller()->isoCode};
    }
    const QString account = email_.text().trimmed();
    if (account.isEmpty()) return std::nullopt;
    return ForgotPasswordPrefillData{account, false, false, std::nullopt, std::nullopt};
}

// ----- actions -----

void CommonLoginWidget::onTabChanged(int index) {
    // The key must be read before mainTab_ changes, or the new tab's code state would be stopped
    // instead of the old one's.
    const QString oldKey = currentKey();
    if (index != mainTab_) codes_.stop(oldKey);
    mainTab_ = index;
    phone_.clear();
    email_.clear();
    resetVisibleInputState(false);
    const QString key = keyAt(index).value_or(kEmail);
    CommonLoginController* c = controller();
    const int position = tabsTextIndexOf(key);
    // A key missing from the full list leaves the controller's tab alone here, whereas
    // switchToTab() falls back to 0.
    if (position >= 0) c->tabIndex = position;
    c->countdown = &codes_.countdown(key);
    if (key == kPhone) {
        c->refreshPhoneCountryState();
        resolveLastLoginVisibility();
    }
    c->isCodeLogin = rules().defaultCodeLogin(key);
    c->updateRightPanelText();
    scheduleRebuild();
}

void CommonLoginWidget::onRightPanelTap() {
    CommonLoginController* c = controller();
    c->isCodeLogin = !c->isCodeLogin();
    // Both secrets are cleared, so nothing typed in one mode is still there in the other.
    code_.clear();
    password_.clear();
    errors_.clearAll();
    c->updateRightPanelText();
    scheduleRebuild();
}

void CommonLoginWidget::onGetCodePressed() {
    const QString key = currentKey();
    // A code already sent to this same account can be used again while a flow token exists. The
    // code section then opens at once, with no validation and no new request.
    if (codes_.canReuse(key, accountKey(key), !controller()->flowToken.isEmpty())) {
        showCodeInputSectionForTab(mainTab_);
        return;
    }
    const QString account = (key == kPhone ? phone_.text() : email_.text()).trimmed();
    if (!validateActiveAccountInput()) return;
    CommonLoginController* c = controller();
    const int position = tabsTextIndexOf(key);
    if (position >= 0) c->tabIndex = position;
    c->isCodeLogin = rules().defaultCodeLogin(key);
    // The countdown must be the current tab's before the request starts, since the controller
    // works with the one it was last given.
    c->countdown = &codes_.countdown(key);
    run(c->requestVerificationCode(account), "requestVerificationCode");
}

void CommonLoginWidget::onLoginPressed() {
    QPointer<CommonLoginWidget> self(this);
    // The fields are read when the debounced callback runs, not at the press. The QPointer covers
    // a widget that has been destroyed by then.
    controller()->debouncer().call([self] {
        if (!self || !self->mounted()) return;
        // Needed before the validation below, which would otherwise stop at an error left from an
        // earlier attempt.
        self->errors_.clearAll();
        const QString key = self->currentKey();
        const QString account = (key == kPhone ? self->phone_.text() : self->email_.text()).trimmed();
        if (!self->validateActiveAccountInput()) return;
        const QString password = self->password_.text().trimmed();
        if (password.isEmpty()) {
            self->errorToast(kit::tr(QStringLiteral("enterPassword")));
            return;
        }
        CommonLoginController* c = self->controller();
        const int position = self->tabsTextIndexOf(key);
        if (position >= 0) c->tabIndex = position;
        self->run(c->requestLogin(account, password), "requestLogin");
    });
}

// A username is only checked for being present, as it has no format rule here, and the
// controller's tab is left alone.
void CommonLoginWidget::onUsernameLoginPressed() {
    QPointer<CommonLoginWidget> self(this);
    controller()->debouncer().call([self] {
        if (!self || !self->mounted()) return;
        self->errors_.clearAll();
        const QString user = self->username_.text().trimmed();
        if (user.isEmpty()) {
            self->errorToast(kit::tr(QStringLiteral("enterUsername")));
            return;
        }
        const QString password = self->password_.text().trimmed();
        if (password.isEmpty()) {
            self->errorToast(kit::tr(QStringLiteral("enterPassword")));
            return;
        }
        self->run(self->controller()->requestUsernameLogin(user, password), "requestUsernameLogin");
    });
}

void CommonLoginWidget::onCodeCompleted(const QString& code) {
    QPointer<CommonLoginWidget> self(this);
    controller()->debouncer().call([self, code] {
        if (!self || !self->mounted()) return;
        self->errors_.clearAll();
        // The code arrives from the separate cells; it is copied to the code field and also passed
        // in the place of the password below.
        self->code_.setText(code);
        const QString key = self->currentKey();
        const QString account = key == kPhone ? self->phone_.text() : self->email_.text();
        CommonLoginController* c = self->controller();
        const int position = self->tabsTextIndexOf(key);
        if (position >= 0) c->tabIndex = position;
        // Set before the request so that the controller treats the second argument as a code, even
        // if the tab was in password mode.
        c->isCodeLogin = true;
        self->run(c->requestLogin(account, code), "requestLogin.code");
    });
}

void CommonLoginWidget::onResendCode() {
    // The old digits go first, so they are gone even when a missing account ends the call early.
    cells_.clear();
    const QString key = currentKey();
    const QString account = key == kPhone ? phone_.text() : email_.text();
    if (account.trimmed().isEmpty()) {
        errorToast(kit::tr(key == kPhone ? QStringLiteral("enterPhoneNumber") : QStringLiteral("enterEmail")));
        return;
    }
    CommonLoginController* c = controller();
    c->countdown = &codes_.countdown(key);
    // A resend skips the reuse test of onGetCodePressed() and asks for a new code each time.
    run(c->requestVerificationCode(account), "requestVerificationCode.resend");
}

// Moves to a main tab by key and empties the form, including the username, which onTabChanged()
// would keep.
void CommonLoginWidget::switchToTab(const QString& key) {
    clearLastLoginSnapshot();
    if (key == kPhone) resetPhoneCountryForRelogin();
    CommonLoginController* c = controller();
    c->tabIndex = std::max(0, tabsTextIndexOf(key));
    // The rule name is built from the key: "phone" looks up "phoneCode". If that method is off,
    // the tab opens in password mode.
    c->isCodeLogin = rules().on(key + QStringLiteral("Code"));
    c->updateRightPanelText();
    phone_.clear();
    username_.clear();
    email_.clear();
    resetVisibleInputState(true);
    loginMode_ = LoginMode::main;
    mainTab_ = mainIndexOf(key);
    c->countdown = &codes_.countdown(key);
    scheduleRebuild();
}

// Changes state only; the caller has to schedule the rebuild.
void CommonLoginWidget::enterAccountPwdMode() {
    CommonLoginController* c = controller();
    c->tabIndex = 0;
    c->isCodeLogin = false;
    phone_.clear();
    username_.clear();
    email_.clear();
    resetVisibleInputState(true);
    loginMode_ = LoginMode::accountPwd;
}

void CommonLoginWidget::switchToAccountPwdLogin() {
    // The fields are logged by length, never by content, so no account or password reaches the
    // log.
    kit::logDebug(QStringLiteral("login_mfa_debug"),
                  QStringLiteral("switch to account: mode=%1 tab=%2 phone=%3 user=%4 email=%5 password length=%6")
                      .arg(int(loginMode_))
                      .arg(mainTab_)
                      .arg(phone_.text().size())
                      .arg(username_.text().size())
                      .arg(email_.text().size())
                      .arg(password_.text().size()));
    cells_.clear();
    showCodeInput_ = false;
    enterAccountPwdMode();
    kit::logDebug(QStringLiteral("login_mfa_debug"), QStringLiteral("mode=%1").arg(int(loginMode_)));
    scheduleRebuild();
}

// Dispatches a method name. Phone and e-mail change tab, the two account names share one form, and
// the third-party and passkey sign-ins start a task at once. An unknown name does nothing.
void CommonLoginWidget::runMethod(const QString& method) {
    CommonLoginController* c = controller();
    if (method == kPhone || method == kEmail) switchToTab(method);
    else if (method == QLatin1String("account") || method == QLatin1String("username")) switchToAccountPwdLogin();
    else if (method == QLatin1String("google")) run(c->googleLogin(), "googleLogin");
    else if (method == QLatin1String("apple")) run(c->appleLogin(), "appleLogin");
    else if (method == QLatin1String("passkey")) run(c->passkeyLogin(), "passkeyLogin");
    else if (method == QLatin1String("scan")) clearLastLoginSnapshot();
}

}  // namespace doro
