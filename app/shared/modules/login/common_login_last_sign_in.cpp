/*
 * Offers, replays and forgets the sign-in remembered in UserLoginStorage.
 * resolveLastLoginVisibility decides whether the remembered account is offered, and the phone
 * snapshot is checked again once the country codes are loaded. The two press handlers copy the
 * remembered account into the input fields and pass a request to the controller, while
 * lastLoginOtherAccount drops it and returns to the ordinary inputs. They share lastLoginVisible_,
 * the text fields and the controller's tab and login mode; the last two must be set before
 * updateRightPanelText, which derives its text from them.
 */
#include "shared/modules/login/common_login_widget.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/debouncer.h"
#include "shared/models/manager_config.h"

#include "kit/async.h"
#include "kit/translations.h"

namespace doro {

namespace {
const QString kPhoneMethod = QStringLiteral("phone");
const QString kEmailMethod = QStringLiteral("email");
}  // namespace

// ----- the last sign-in: its visibility, its forgot-password account and its actions -----

std::optional<ForgotPasswordPrefillData> CommonLoginWidget::buildLastLoginPasswordForgotPrefill(
    const QString& method, const QString& account) const {
    // With more than one space-separated part, the first is dropped: "+1 555 0100" gives "555
    // 0100", while "5550100" stays whole. The country code and ISO code are read from storage
    // instead, because the returned number no longer carries the prefix.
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

bool CommonLoginWidget::resolveLastLoginVisibility() {
    const std::optional<QString> method = UserLoginStorage::getLastLoginMethod();
    // The null test comes first so that an absent method is not dereferenced. A phone method must
    // also have a valid snapshot; other supported methods need no further check.
    bool visible = method && rules().isLoginMethodSupported(*method);
    if (visible && *method == kPhoneMethod) visible = controller()->hasValidPhoneLastLoginSnapshot(false);
    lastLoginVisible_ = visible;
    return visible;
}

void CommonLoginWidget::validatePhoneLastLoginSnapshotAfterCountryCodesLoaded() {
    // An empty optional compares unequal to the phone key, so having no remembered method also
    // ends here.
    if (UserLoginStorage::getLastLoginMethod() != kPhoneMethod) return;
    if (controller()->restorePhoneLastLoginSnapshot(true)) {
        phoneSnapshotStatus_ = QStringLiteral("matched");
        return;
    }
    clearLastLoginSnapshot();
    if (!mounted()) return;
    controller()->applyLocaleDefaultCountry();
    lastLoginVisible_ = false;
    scheduleRebuild();
}

void CommonLoginWidget::clearLastLoginSnapshot() {
    // The clearing is spawned and not awaited, so callers hide the section through
    // lastLoginVisible_ themselves.
    kit::spawn(UserLoginStorage::clearLastLoginSnapshot(), QStringLiteral("clearLastLoginSnapshot"));
    controller()->resetPhoneCountrySource();
}

void CommonLoginWidget::resetPhoneCountryForRelogin() {
    controller()->resetPhoneCountrySource();
    controller()->refreshPhoneCountryState();
}

void CommonLoginWidget::lastLoginOtherAccount(const QString& method, bool passwordSection) {
    clearLastLoginSnapshot();
    if (method == QLatin1String("username")) {
        enterAccountPwdMode();
        lastLoginVisible_ = false;
        scheduleRebuild();
        return;
    }
    if (method == kPhoneMethod) resetPhoneCountryForRelogin();
    phone_.clear();
    email_.clear();
    if (passwordSection) password_.clear();
    errors_.clearAll();
    lastLoginVisible_ = false;
    const QString key = method == kEmailMethod ? kEmailMethod : kPhoneMethod;
    if (passwordSection) loginMode_ = LoginMode::phoneEmail;
    mainTab_ = mainIndexOf(key);
    CommonLoginController* c = controller();
    const int position = tabsTextIndexOf(key);
    if (position >= 0) c->tabIndex = position;
    // The controller receives a pointer into codes_, not a copy, so the running countdown of this
    // key is the one it works with.
    c->countdown = &codes_.countdown(key);
    c->isCodeLogin = rules().defaultCodeLogin(key);
    c->updateRightPanelText();
    scheduleRebuild();
}

bool CommonLoginWidget::restoreLastPhoneOrHide() {
    CommonLoginController* c = controller();
    if (c->restorePhoneLastLoginSnapshot(!c->countryCodes().isEmpty())) return true;
    clearLastLoginSnapshot();
    c->applyLocaleDefaultCountry();
    lastLoginVisible_ = false;
    scheduleRebuild();
    return false;
}

void CommonLoginWidget::lastLoginButtonPressed(const QString& method, const QString& account, bool codeAvailable) {
    CommonLoginController* c = controller();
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
        // On failure the helper has already cleared the snapshot and scheduled a rebuild, so the
        // press ends without a request.
        if (!restoreLastPhoneOrHide()) return;
        QStringList parts = account.split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
        c->countdown = &codes_.countdown(key);
        // While a code is still counting down, the code screen is reopened without requesting
        // another one.
        if (codeAvailable && codes_.countdown(key).isCounting()) {
            showCodeInputSectionForTab(mainIndexOf(key));
            return;
        }
        mainTab_ = mainIndexOf(key);
    }
    c->isCodeLogin = codeAvailable;
    c->updateRightPanelText();
    if (!codeAvailable) {
        lastLoginVisible_ = false;
        scheduleRebuild();
        return;
    }
    // A result that tests true from validateAccount stops the request.
    if (!validateAccount(key, key == kPhoneMethod ? phone_.text() : email_.text())) {
        run(c->requestVerificationCode(key == kEmailMethod ? email_.text() : phone_.text()),
            "requestVerificationCode.last");
    }
}

void CommonLoginWidget::lastLoginPasswordPressed(const QString& method, const QString& account) {
    QPointer<CommonLoginWidget> self(this);
    controller()->debouncer().call([self, method, account] {
        // The debounced call may run after the widget has gone; hence the guard and the captured
        // copies of method and account.
        if (!self || !self->mounted()) return;
        CommonLoginController* c = self->controller();
        self->errors_.clearAll();
        const QString password = self->password_.text().trimmed();
        if (method == QLatin1String("username")) {
            if (password.isEmpty()) {
                self->errorToast(kit::tr(QStringLiteral("enterPassword")));
                return;
            }
            self->run(c->requestUsernameLogin(account, password), "requestUsernameLogin.last");
            return;
        }
        if (method == kPhoneMethod) {
            if (!self->restoreLastPhoneOrHide()) return;
            QStringList parts = account.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() > 1) parts.removeFirst();
            self->phone_.setText(parts.join(QLatin1Char(' ')));
            // tabsTextIndexOf can be negative when the tab is absent, and the clamp then selects
            // tab 0.
            c->tabIndex = std::max(0, self->tabsTextIndexOf(kPhoneMethod));
        } else {
            self->email_.setText(account);
            self->phone_.clear();
            c->tabIndex = std::max(0, self->tabsTextIndexOf(kEmailMethod));
        }
        c->isCodeLogin = false;
        // Tested after the account and tab are filled in, so they keep the remembered account when
        // the password is missing.
        if (password.isEmpty()) {
            self->errorToast(kit::tr(QStringLiteral("enterPassword")));
            return;
        }
        self->run(c->requestLogin(method == kPhoneMethod ? self->phone_.text() : account, password),
                  "requestLogin.last");
    });
}

}  // namespace doro
