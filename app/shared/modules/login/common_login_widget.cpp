#include "shared/modules/login/common_login_widget.h"

#include "shared/base/app_event_bus.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/debouncer.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/models/manager_config.h"
#include "shared/modules/forgot_password/common_forgot_password_controller.h"
#include "shared/modules/login/cancelable_loading_dialog.h"
#include "shared/modules/login/login_external_sign_in.h"
#include "shared/modules/mfa_setup/common_mfa_setup_controller.h"
#include "shared/net/grpc_client.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/mountable.h"
#include "kit/navigator.h"
#include "kit/translations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

namespace {
const QString kCommonLoginWidgetTag = QStringLiteral("CommonLoginWidget");
const QString kPhone = QStringLiteral("phone");
const QString kEmail = QStringLiteral("email");
}  // namespace

CommonLoginWidget::CommonLoginWidget(CommonLoginConfig config, double maxContentWidth, QWidget* parent,
                                     std::optional<CommonLoginServices> services)
    : BaseView(parent), config_(config), maxContentWidth_(maxContentWidth), services_(services) {
    setObjectName(QStringLiteral("login.view"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
}

CommonLoginWidget::~CommonLoginWidget() = default;

std::shared_ptr<CommonLoginController> CommonLoginWidget::createController() {
    return std::make_shared<CommonLoginController>(
        services_ ? *services_ : CommonLoginServices::fromDeps(kit::Deps::instance()), config_);
}

void CommonLoginWidget::initState() {
    BaseView::initState();
    CommonLoginController* c = controller();
    // 1. the error texts and the phone countdown go to the controller
    c->errorManager = &errors_;
    c->countdown = &phoneCountdown_;

    // 2. a countdown that starts means a code went out: the code screen opens
    watchers_ += phoneCountdown_.isCounting.listen([this](const bool& on) {
        if (!on || !mounted()) return;
        lastPhoneCodeAccount_ = phoneAccountKey();
        showCodeInput_ = true;
        cells_.clear();
        scheduleRebuild();
    });
    watchers_ += emailCountdown_.isCounting.listen([this](const bool& on) {
        if (!on || !mounted()) return;
        lastEmailCodeAccount_ = emailAccountKey();
        showCodeInput_ = true;
        cells_.clear();
        scheduleRebuild();
    });

    // 3. edits clear their field's error and free a code sent to another account
    connect(&phone_, &vexa::TextEditingController::changed, this, [this] {
        if (!errors_.getError(QStringLiteral("account"))().isEmpty()) errors_.clearError(QStringLiteral("account"));
        checkCountdownOnEdit(kPhone);
    });
    connect(&email_, &vexa::TextEditingController::changed, this, [this] {
        if (!errors_.getError(QStringLiteral("account"))().isEmpty()) errors_.clearError(QStringLiteral("account"));
        checkCountdownOnEdit(kEmail);
    });
    connect(&password_, &vexa::TextEditingController::changed, this, [this] {
        if (!errors_.getError(QStringLiteral("password"))().isEmpty()) errors_.clearError(QStringLiteral("password"));
    });
    for (vexa::TextEditingController* f : {&code_, &cells_})
        connect(f, &vexa::TextEditingController::changed, this, [this] {
            if (!errors_.getError(QStringLiteral("code"))().isEmpty()) errors_.clearError(QStringLiteral("code"));
        });

    // 4. the controller's UI actions
    QPointer<CommonLoginWidget> self(this);
    addUiActionListener(UiActionType::loginShowPrivacyDialog,
                        [self](const QVariant&, const QVariant&, const QVariant&) {
                            if (self) kit::spawn(self->showPrivacyDialog(), QStringLiteral("privacyDialog"));
                        });
    addUiActionListener(UiActionType::loginManagerChange, [self](const QVariant&, const QVariant&, const QVariant&) {
        if (self) self->handleLoginInitConfig();
    });
    addUiActionListener(UiActionType::loginExitCodeInput, [self](const QVariant&, const QVariant&, const QVariant&) {
        if (!self || !self->mounted()) return;
        self->phoneCountdown_.stopCountdown();
        self->emailCountdown_.stopCountdown();
        self->lastPhoneCodeAccount_.clear();
        self->lastEmailCodeAccount_.clear();
        if (self->showCodeInput_) self->leaveCodeInput();
    });
    addUiActionListener(UiActionType::commonLoading, [](const QVariant& on, const QVariant&, const QVariant&) {
        if (on.typeId() == QMetaType::Bool && on.toBool()) LoadingOverlay::show();
        else LoadingOverlay::hide();
    });

    // 5. the version dialog's manager switch runs here while the screen lives
    if (net::GrpcClient* client = (services_ ? services_->client : kit::Deps::instance().tryFind<net::GrpcClient>()))
        client->setOnSwitchManager([self] {
            if (self) self->handleSwitchManagerBeforeLogin();
        });

    // 6. a language change re-picks the country, the last sign-in and the error texts
    if (AppVersionService* app = AppVersionService::instance()) {
        watchers_ += app->isChinese.listen([self](const bool&) {
            QTimer::singleShot(50, self, [self] {
                if (!self || !self->mounted()) return;
                self->controller()->refreshPhoneCountryState();
                self->resolveLastLoginVisibility();
                self->errors_.updateAllErrorsByLocale();
                self->scheduleRebuild();
            });
        });
    }

    // 7. the phone country and the last sign-in as stored
    c->refreshPhoneCountryState();
    resolveLastLoginVisibility();

    // 8. the method switches
    watchers_ += Config::instance().newLoginMethodResp.listen([this](const auto&) {
        if (!mounted()) return;
        resolveLastLoginVisibility();
        scheduleRebuild();
    });
    watchers_ += Config::instance().newLoginTabsText.listen([this](const auto&) {
        if (!mounted()) return;
        resolveLastLoginVisibility();
        scheduleRebuild();
    });

    // 9. the country list
    watchers_ += c->countryCodes.listen([this](const auto&) {
        if (!mounted()) return;
        validatePhoneLastLoginSnapshotAfterCountryCodesLoaded();
        scheduleRebuild();
    });

    // 10. the manager configuration page
    events_ += AppEventBus::instance().on<LoginInitConfigRequestedEvent>([self](const auto&) {
        if (self && self->mounted()) self->handleLoginInitConfig();
    });
    events_ += AppEventBus::instance().on<ConfigManagerExitedEvent>([self](const auto&) {
        if (!self || !self->mounted()) return;
        self->controller()->handleConfigManagerExited();
        self->handleLoginInitConfig();
    });

    // What the body shows follows the controller.
    auto redraw = [this](const auto&) {
        if (mounted()) scheduleRebuild();
    };
    watchers_ += c->loginStep.listen(redraw);
    watchers_ += c->isCodeLogin.listen(redraw);
    watchers_ += c->agreed.listen(redraw);
    watchers_ += c->selfRegistration.listen(redraw);
    watchers_ += c->selectedCountry.listen(redraw);
    watchers_ += c->rightPanelText.listen(redraw);
    auto loading = [this](const bool&) {
        if (!mounted()) return;
        blockInteractionsWhileLoggingIn();
        scheduleRebuild();
    };
    watchers_ += c->isSendingCode.listen(loading);
    watchers_ += c->isLoginLoading.listen(loading);
    watchers_ += c->isPasskeyLoading.listen(loading);

    // 11. the Google and Apple sign-ins
    if (!externalSignIn_) externalSignIn_ = new LoginExternalSignIn(c, this);

    rebuildNow();
    if (isVisible()) showEvent(nullptr);
}

void CommonLoginWidget::showEvent(QShowEvent* event) {
    if (event) BaseView::showEvent(event);
    if (readyScheduled_ || !controller()) return;
    readyScheduled_ = true;
    QPointer<CommonLoginController> c(controller());
    QTimer::singleShot(0, this, [c] {
        if (c) c->onReady();
    });
}

void CommonLoginWidget::disposeState() {
    events_.cancelAll();
    CommonLoginController* c = controller();
    if (c) c->debouncer().cancel();
    watchers_.cancelAll();
    if (c) {
        c->errorManager = nullptr;
        c->countdown = nullptr;
    }
    if (net::GrpcClient* client = (services_ ? services_->client : kit::Deps::instance().tryFind<net::GrpcClient>()))
        client->setOnSwitchManager({});
    phoneCountdown_.dispose();
    emailCountdown_.dispose();
    if (externalSignIn_) externalSignIn_->deleteLater();
}

void CommonLoginWidget::retranslate() {
    errors_.updateAllErrorsByLocale();
    rebuildNow();
}

void CommonLoginWidget::rebuild() { scheduleRebuild(); }

void CommonLoginWidget::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QPointer<CommonLoginWidget> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->rebuildPending_) self->rebuildNow();
    });
}

void CommonLoginWidget::rebuildNow() {
    rebuildPending_ = false;
    if (!mounted() || !controller()) return;
    const QString key = stepBodyKey();
    if (body_ && !key.isEmpty() && key == bodyKey_) return;
    QWidget* old = body_;
    QWidget* next = buildStepBody();
    bodyKey_ = key;
    if (old) {
        column_->removeWidget(old);
        kit::disposeTree(old);
        old->hide();
        old->deleteLater();
    }
    body_ = next;
    column_->addWidget(next, 1);
    // The MFA and recovery views start here (inside a frame when centred).
    if (next->property("stepBody").toBool()) {
        kit::mount(next);
        for (QWidget* child : next->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) kit::mount(child);
    }
    blockInteractionsWhileLoggingIn();
}

void CommonLoginWidget::blockInteractionsWhileLoggingIn() {
    if (!body_ || !controller()) return;
    const CommonLoginController* c = controller();
    const bool busy = c->isLoginLoading() || c->isSendingCode() || c->isPasskeyLoading();
    if (c->loginStep() == LoginStep::login || !body_->property("stepBody").toBool())
        body_->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
}

// ----- state helpers -----

LoginScreenRules CommonLoginWidget::rules() const { return LoginScreenRules(Config::instance().newLoginMethodResp()); }

QStringList CommonLoginWidget::tabsText() const { return Config::instance().newLoginTabsText(); }

QStringList CommonLoginWidget::mainTabs() const { return rules().mainTabs(tabsText()); }

int CommonLoginWidget::safeMainIndex() const {
    const qsizetype count = mainTabs().size();
    if (count == 0) return 0;
    return std::clamp(mainTab_, 0, int(count) - 1);
}

std::optional<QString> CommonLoginWidget::keyAt(int index) const {
    const QStringList tabs = mainTabs();
    if (tabs.isEmpty()) return std::nullopt;
    if (index >= 0 && index < tabs.size()) return tabs.at(index);
    return tabs.at(safeMainIndex());
}

QString CommonLoginWidget::currentKey() const { return keyAt(mainTab_).value_or(kEmail); }

int CommonLoginWidget::mainIndexOf(const QString& key) const {
    const qsizetype i = mainTabs().indexOf(key);
    return i < 0 ? 0 : int(i);
}

int CommonLoginWidget::tabsTextIndexOf(const QString& key) const { return int(tabsText().indexOf(key)); }

CountDownTimerManager& CommonLoginWidget::countdownFor(const QString& key) {
    return key == kPhone ? phoneCountdown_ : emailCountdown_;
}

QString CommonLoginWidget::phoneAccountKey() const {
    return controller()->dialCode().trimmed() + QLatin1Char('|') + phone_.text().trimmed();
}

QString CommonLoginWidget::emailAccountKey() const { return email_.text().trimmed().toLower(); }

bool CommonLoginWidget::canReuseActiveCodeForTab(const QString& key) const {
    const CommonLoginController* c = controller();
    if (c->flowToken.isEmpty()) return false;
    const bool phone = key == kPhone;
    const CountDownTimerManager& cd = phone ? phoneCountdown_ : emailCountdown_;
    const QString& last = phone ? lastPhoneCodeAccount_ : lastEmailCodeAccount_;
    return cd.isCounting() && !last.isEmpty() && last == (phone ? phoneAccountKey() : emailAccountKey());
}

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
    const QString fieldError = errors_.getError(QStringLiteral("account"))();
    std::optional<QString> message;
    if (!fieldError.isEmpty()) message = fieldError;
    else message = validateAccount(currentKey(), currentKey() == kPhone ? phone_.text() : email_.text());
    if (!message) return true;
    errorToast(*message);
    return false;
}

void CommonLoginWidget::stopCountdownForTab(const QString& key) {
    countdownFor(key).stopCountdown();
    (key == kPhone ? lastPhoneCodeAccount_ : lastEmailCodeAccount_).clear();
}

void CommonLoginWidget::checkCountdownOnEdit(const QString& key) {
    const bool phone = key == kPhone;
    CountDownTimerManager& cd = countdownFor(key);
    QString& last = phone ? lastPhoneCodeAccount_ : lastEmailCodeAccount_;
    if (cd.isCounting() && !last.isEmpty() && last != (phone ? phoneAccountKey() : emailAccountKey())) {
        cd.stopCountdown();
        last.clear();
    }
}

void CommonLoginWidget::resetVisibleInputState(bool resetUsername) {
    errors_.clearAll();
    phone_.clear();
    email_.clear();
    code_.clear();
    password_.clear();
    if (resetUsername) username_.clear();
}

void CommonLoginWidget::handleLoginInitConfig() {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    phoneCountdown_.stopCountdown();
    emailCountdown_.stopCountdown();
    phone_.clear();
    email_.clear();
    username_.clear();
    cells_.clear();
    resetVisibleInputState(true);
    CommonLoginController* c = controller();
    const QStringList tabs = mainTabs();
    std::optional<QString> target;
    if (tabs.contains(kEmail)) target = kEmail;
    else if (!tabs.isEmpty()) target = tabs.first();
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
        c->countdown = &countdownFor(*target);
        c->isCodeLogin = rules().defaultCodeLogin(*target);
        c->updateRightPanelText();
    }
    phoneSnapshotStatus_ = QStringLiteral("none");
    if (mounted()) scheduleRebuild();
}

void CommonLoginWidget::showCodeInputSectionForTab(int index) {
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
    if (result.errorText && !result.errorText->trimmed().isEmpty()) errorToast(*result.errorText);
}

void CommonLoginWidget::run(QCoro::Task<NewLoginActionResult> task, const char* what) {
    QPointer<CommonLoginWidget> self(this);
    auto body = [](QPointer<CommonLoginWidget> self, QCoro::Task<NewLoginActionResult> task) -> QCoro::Task<> {
        const NewLoginActionResult result = co_await std::move(task);
        if (self && self->mounted()) self->applyResult(result);
    };
    kit::spawn(body(self, std::move(task)), QString::fromLatin1(what));
}

// ----- back -----

bool CommonLoginWidget::canPop() const {
    return controller() && controller()->loginStep() == LoginStep::login && !showCodeInput_;
}

void CommonLoginWidget::handleBackRequest() {
    if (canPop()) {
        if (kit::Navigator* nav = kit::Navigator::root()) nav->back();
        return;
    }
    CommonLoginController* c = controller();
    switch (c->loginStep()) {
        case LoginStep::forgotPassword:
            if (recoveryController_) recoveryController_->handleBack();
            else c->onForgotPasswordClosed();
            break;
        case LoginStep::mfaSetup:
            if (setupController_ && setupController_->canGoBack()) setupController_->goBack();
            else c->onMfaCancel(std::nullopt);
            break;
        case LoginStep::mfaVerify:
            c->onMfaCancel(std::nullopt);
            break;
        case LoginStep::login:
            if (showCodeInput_) leaveCodeInput();
            break;
    }
}

void CommonLoginWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        handleBackRequest();
        event->accept();
        return;
    }
    BaseView::keyPressEvent(event);
}

// ----- the manager switch -----

void CommonLoginWidget::handleSwitchManagerBeforeLogin() {
    if (controller()->agreed()) {
        kit::spawn(doSwitchManager(), QStringLiteral("switchManager"));
        return;
    }
    QPointer<CommonLoginWidget> self(this);
    kit::spawn(showPrivacyDialog([self]() -> QCoro::Task<> {
                   if (!self) co_return;
                   auto run = self->doSwitchManager();
                   co_await std::move(run);
               }),
               QStringLiteral("switchManagerPrivacy"));
}

QCoro::Task<> CommonLoginWidget::doSwitchManager() {
    QPointer<CommonLoginWidget> self(this);
    controller()->toggleAgree(true);
    bool onConfigPage = false;
    if (kit::Navigator* nav = kit::Navigator::root())
        onConfigPage = nav->currentRoute() == QLatin1String("/config_manager") ||
                       nav->previousRoute() == QLatin1String("/config_manager");
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    phone_.clear();
    username_.clear();
    email_.clear();
    errors_.clearAll();
    net::GrpcClient* client = services_ ? services_->client : kit::Deps::instance().tryFind<net::GrpcClient>();
    if (client) {
        try {
            auto shutdown = client->shutdown(QStringLiteral("switchManager"), std::chrono::seconds(5));
            co_await std::move(shutdown);
        } catch (const std::exception& e) {
            kit::logWarning(kCommonLoginWidgetTag,
                            QStringLiteral("switch manager: shutdown failed: ") + QString::fromUtf8(e.what()));
            co_return;
        }
    }
    if (!self) co_return;
    auto wipe = UserLoginStorage::removeAll();
    co_await std::move(wipe);
    auto snapshot = UserLoginStorage::clearLastLoginSnapshot();
    co_await std::move(snapshot);
    if (!self || !self->mounted()) co_return;
    if (!onConfigPage)
        self->controller()->emitUiAction(UiActionType::commonNavigate, QStringLiteral("/config_manager"));
}

// ----- actions -----

void CommonLoginWidget::onTabChanged(int index) {
    const QString oldKey = currentKey();
    if (index != mainTab_) stopCountdownForTab(oldKey);
    mainTab_ = index;
    phone_.clear();
    email_.clear();
    resetVisibleInputState(false);
    const QString key = keyAt(index).value_or(kEmail);
    CommonLoginController* c = controller();
    const int position = tabsTextIndexOf(key);
    if (position >= 0) c->tabIndex = position;
    c->countdown = &countdownFor(key);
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
    code_.clear();
    password_.clear();
    errors_.clearAll();
    c->updateRightPanelText();
    scheduleRebuild();
}

void CommonLoginWidget::onGetCodePressed() {
    const QString key = currentKey();
    if (canReuseActiveCodeForTab(key)) {
        showCodeInputSectionForTab(mainTab_);
        return;
    }
    const QString account = (key == kPhone ? phone_.text() : email_.text()).trimmed();
    if (!validateActiveAccountInput()) return;
    CommonLoginController* c = controller();
    const int position = tabsTextIndexOf(key);
    if (position >= 0) c->tabIndex = position;
    c->isCodeLogin = rules().defaultCodeLogin(key);
    c->countdown = &countdownFor(key);
    run(c->requestVerificationCode(account), "requestVerificationCode");
}

void CommonLoginWidget::onLoginPressed() {
    QPointer<CommonLoginWidget> self(this);
    controller()->debouncer().call([self] {
        if (!self || !self->mounted()) return;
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
        self->code_.setText(code);
        const QString key = self->currentKey();
        const QString account = key == kPhone ? self->phone_.text() : self->email_.text();
        CommonLoginController* c = self->controller();
        const int position = self->tabsTextIndexOf(key);
        if (position >= 0) c->tabIndex = position;
        c->isCodeLogin = true;
        self->run(c->requestLogin(account, code), "requestLogin.code");
    });
}

void CommonLoginWidget::onResendCode() {
    cells_.clear();
    const QString key = currentKey();
    const QString account = key == kPhone ? phone_.text() : email_.text();
    if (account.trimmed().isEmpty()) {
        errorToast(kit::tr(key == kPhone ? QStringLiteral("enterPhoneNumber") : QStringLiteral("enterEmail")));
        return;
    }
    CommonLoginController* c = controller();
    c->countdown = &countdownFor(key);
    run(c->requestVerificationCode(account), "requestVerificationCode.resend");
}

void CommonLoginWidget::switchToTab(const QString& key) {
    clearLastLoginSnapshot();
    if (key == kPhone) resetPhoneCountryForRelogin();
    CommonLoginController* c = controller();
    c->tabIndex = std::max(0, tabsTextIndexOf(key));
    c->isCodeLogin = rules().on(key + QStringLiteral("Code"));
    c->updateRightPanelText();
    phone_.clear();
    username_.clear();
    email_.clear();
    resetVisibleInputState(true);
    loginMode_ = LoginMode::main;
    mainTab_ = mainIndexOf(key);
    c->countdown = &countdownFor(key);
    scheduleRebuild();
}

void CommonLoginWidget::switchToAccountPwdLogin() {
    kit::logDebug(QStringLiteral("login_mfa_debug"),
                  QStringLiteral("switch to account: mode=%1 tab=%2 phone=%3 user=%4 email=%5 password length=%6")
                      .arg(int(loginMode_))
                      .arg(mainTab_)
                      .arg(phone_.text().size())
                      .arg(username_.text().size())
                      .arg(email_.text().size())
                      .arg(password_.text().size()));
    CommonLoginController* c = controller();
    c->tabIndex = 0;
    c->isCodeLogin = false;
    phone_.clear();
    username_.clear();
    email_.clear();
    cells_.clear();
    resetVisibleInputState(true);
    showCodeInput_ = false;
    loginMode_ = LoginMode::accountPwd;
    kit::logDebug(QStringLiteral("login_mfa_debug"), QStringLiteral("mode=%1").arg(int(loginMode_)));
    scheduleRebuild();
}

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
