/*
 * Runs login actions behind two gates, the user's agreement and a connection to the manager, and
 * resets the login state when the manager changes. An action is put in a single slot, waits there
 * until the agreement is given, and then runs with its loading flag set and, if it asks for one,
 * after a connection has been made. Coroutines here can outlive the controller, so code that
 * continues after a wait checks a guarded pointer before touching members. Outcomes for the user
 * leave as UI actions, while the results go back to the awaiting caller.
 */
#include "shared/modules/login/common_login_controller.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/debouncer.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/check_version_compatibility.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"
#include "shared/services/app_version/app_version_service.h"
#include "shared/services/error_manager/error_manager.h"

#include "kit/deps.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>
#include <QScopeGuard>

namespace doro {

namespace {
const QString kCommonLoginControllerTag = QStringLiteral("CommonLoginController");
}  // namespace

// Shared by all controllers of the process: the constructor copies it into the new instance, so an
// agreement given once also holds for a login screen opened later.
bool CommonLoginController::agreedInProcess = false;
// A one-time request that forces the next connected action to connect anew, even if the client
// reports a live connection.
bool CommonLoginController::reconnectBeforeNextAction = false;

CommonLoginServices CommonLoginServices::fromDeps(kit::Deps& deps) {
    CommonLoginServices s;
    s.login = deps.find<net::LoginService>();
    s.user = deps.tryFind<net::UserService>();
    s.manager = deps.find<DoroManager>();
    s.client = deps.find<net::GrpcClient>();
    s.config = deps.find<ManagerConfig>();
    s.model = deps.find<UserModel>();
    s.codes = deps.tryFind<ErrorCodeLocalizer>();
    return s;
}

CommonLoginController::CommonLoginController(CommonLoginServices services, CommonLoginConfig config)
    : services_(services), config_(config), debouncer_(std::make_unique<Debouncer>()) {
    agreed = agreedInProcess;
    dialCode = net::LoginService::defaultDialCode();
    isoCode = net::LoginService::defaultIsoCode();
}

CommonLoginController::~CommonLoginController() = default;

// The version service decides alone if it exists. The translation locale is consulted without it,
// and an unknown locale counts as not Chinese.
bool CommonLoginController::appIsChinese() const {
    if (AppVersionService* service = AppVersionService::instance()) return service->isChinese();
    const auto locale = services_.translations ? services_.translations->locale() : std::nullopt;
    return locale && locale->language() == QLocale::Chinese;
}

// A language given directly in the services takes precedence over the one held by the client. The
// result is null when neither is there, so callers must check it.
const net::LanguageInfo* CommonLoginController::language() const {
    if (services_.language) return services_.language;
    return services_.client ? services_.client->services().language : nullptr;
}

void CommonLoginController::onInit() {
    BaseController::onInit();
    UserLoginStorage::setUser(QString());
    kit::logInfo(kCommonLoginControllerTag, QStringLiteral("init"));
}

void CommonLoginController::close() {
    // Pending external sign-ins are answered with an empty token, so that a coroutine waiting for
    // one can end instead of hanging after the screen has closed.
    if (googleIdTokenCompleter_) googleIdTokenCompleter_->complete(std::nullopt);
    if (appleIdentityTokenCompleter_) appleIdentityTokenCompleter_->complete(std::nullopt);
}

void CommonLoginController::onReady() {
    // The cached methods are applied before any connection attempt, so the screen does not have to
    // wait for the network to show them.
    _applyCachedLoginMethods();
    tabIndex = 0;
    // With this setting the connection starts at once and does not pass the agreement gate.
    // Otherwise the same work is held as a deferred action and starts after the agreement.
    if (config_.connectOnOpen) {
        kit::spawn(connectAndLoadConfig(), QStringLiteral("connectAndLoadConfig"));
        return;
    }
    DeferredAction initial;
    QPointer<CommonLoginController> self(this);
    initial.action = [self]() -> QCoro::Task<NewLoginActionResult> {
        if (self) co_await self->connectAndLoadConfig();
        co_return NewLoginActionResult::empty();
    };
    kit::spawn(holdAndRun(std::move(initial)), QStringLiteral("initialConnect"));
}

// ----- agreement gate -----

void CommonLoginController::toggleAgree(std::optional<bool> value) {
    // A missing value, as from a checkbox without a definite state, counts as not agreed.
    const bool on = value.value_or(false);
    agreed = on;
    agreedInProcess = on;
    // Acceptance is stored when switched on. Switching off changes the two flags above but leaves
    // the stored acceptance as it is.
    if (on) AppVersionStorage::setPrivacyPolicyAccepted();
}

QCoro::Task<NewLoginActionResult> CommonLoginController::holdAndRun(DeferredAction action) {
    // There is one slot, so a newer action replaces one still waiting for the agreement, and the
    // dialog later runs the newest.
    deferredAction_ = std::move(action);
    co_return co_await runWithAgreementCheck();
}

QCoro::Task<NewLoginActionResult> CommonLoginController::runWithAgreementCheck() {
    if (!deferredAction_) co_return NewLoginActionResult::empty();
    // The held action stays in the slot while the dialog is open. This caller gets an empty result
    // right away; the real one goes to the caller of onPrivacyDialogAgreed.
    if (!agreed()) {
        clearLoadingFlags();
        emitUiAction(UiActionType::loginShowPrivacyDialog);
        co_return NewLoginActionResult::empty();
    }
    // The run works on a copy, because a manager switch can empty the slot while the action is
    // still waiting for the network.
    DeferredAction held = *deferredAction_;
    QPointer<CommonLoginController> self(this);
    // The slot is emptied after every run, also when the action fails.
    const auto emptySlot = qScopeGuard([self] {
        if (self) self->deferredAction_.reset();
    });
    auto run = executeAction(std::move(held));
    co_return co_await std::move(run);
}

QCoro::Task<NewLoginActionResult> CommonLoginController::onPrivacyDialogAgreed() {
    toggleAgree(true);
    // The slot can be empty here, for example after a manager switch behind the open dialog. The
    // agreement is still recorded.
    if (!deferredAction_) co_return NewLoginActionResult::empty();
    DeferredAction held = *deferredAction_;
    QPointer<CommonLoginController> self(this);
    // The slot is emptied after every run, also when the action fails.
    const auto emptySlot = qScopeGuard([self] {
        if (self) self->deferredAction_.reset();
    });
    auto run = executeAction(std::move(held));
    co_return co_await std::move(run);
}

void CommonLoginController::_clearDeferredAction() { deferredAction_.reset(); }

void CommonLoginController::clearLoadingFlags() {
    isLoginLoading = false;
    isSendingCode = false;
    isPasskeyLoading = false;
}

void CommonLoginController::setLoadingFlag(DeferredLoadingTarget target) {
    switch (target) {
        case DeferredLoadingTarget::login:
            isLoginLoading = true;
            break;
        case DeferredLoadingTarget::code:
            isSendingCode = true;
            break;
        case DeferredLoadingTarget::passkey:
            isPasskeyLoading = true;
            break;
        case DeferredLoadingTarget::none:
            break;
    }
}

void CommonLoginController::clearFieldErrors() {
    if (errorManager) errorManager->clearAll();
}

QCoro::Task<NewLoginActionResult> CommonLoginController::executeAction(DeferredAction action) {
    // The flag goes up before the first wait, so the button shows its progress at once. The guard
    // takes it down on return and on an exception alike, and clears all three flags, not just the
    // one set here.
    setLoadingFlag(action.loadingTarget);
    QPointer<CommonLoginController> self(this);
    const auto clearFlags = qScopeGuard([self] {
        if (self) self->clearLoadingFlags();
    });
    auto run = runDeferredAction(std::move(action));
    co_return co_await std::move(run);
}

QCoro::Task<NewLoginActionResult> CommonLoginController::runDeferredAction(DeferredAction action) {
    // An action without need of a connection runs directly and skips the global loading display
    // and the page reload, even if it asks for them.
    if (!action.needsConnection) co_return co_await action.action();
    QPointer<CommonLoginController> self(this);
    const bool global = action.globalLoading;
    if (global) emitUiAction(UiActionType::commonLoading, true);
    const auto endLoading = qScopeGuard([self, global] {
        if (self && global) self->emitUiAction(UiActionType::commonLoading, false);
    });
    // The connection helper takes a step without a result, so the step leaves its result in this
    // shared slot. If the connection fails, the step never runs and the slot stays empty, which
    // becomes the empty result below.
    auto kept = std::make_shared<std::optional<NewLoginActionResult>>();
    std::function<QCoro::Task<>()> step = [self, action, kept]() -> QCoro::Task<> {
        if (!self) co_return;
        if (action.reloadPageDataFirst) self->loadLoginPageData(false);
        auto run = action.action();
        *kept = co_await std::move(run);
    };
    auto connected = ensureConnectedThen(std::move(step));
    co_await std::move(connected);
    co_return kept->value_or(NewLoginActionResult::empty());
}

// ----- connection -----

QCoro::Task<bool> CommonLoginController::ensureConnectedThen(std::function<QCoro::Task<>()> action) {
    // The returned bool tells whether the action was run to its end, not whether the login
    // succeeded. It is false when the connection failed or the controller was destroyed during the
    // wait.
    QPointer<CommonLoginController> self(this);
    const net::GrpcInitErrorType result = co_await resolveConnectionBeforeLoginAction();
    if (!self) co_return false;
    if (result != net::GrpcInitErrorType::success) {
        handleConnectionError(result);
        co_return false;
    }
    co_await action();
    co_return true;
}

QCoro::Task<net::GrpcInitErrorType> CommonLoginController::resolveConnectionBeforeLoginAction() {
    if (reconnectBeforeNextAction) {
        // The request is consumed before connecting, so a failed attempt does not force another
        // reconnect for the following action. The version check is switched back on for this
        // attempt.
        reconnectBeforeNextAction = false;
        net::CheckVersionCompatibility::skipNextVersionCheck = false;
        co_return co_await establishConnection(services_.manager->address());
    }
    co_return co_await resolveConnection();
}

QCoro::Task<net::GrpcInitErrorType> CommonLoginController::resolveConnection() {
    if (services_.client && services_.client->grpcConnected()) co_return net::GrpcInitErrorType::success;
    co_return co_await establishConnection(services_.manager->address());
}

QCoro::Task<net::GrpcInitErrorType> CommonLoginController::establishConnection(QString address) {
    // Applied methods belong to one manager, so they are dropped when the address differs.
    // Surrounding spaces do not count: " host " and "host" are the same.
    if (address.trimmed() != services_.manager->address().trimmed()) _clearAppliedLoginMethods();
    co_return co_await services_.login->initGrpcClient(address, true);
}

void CommonLoginController::handleConnectionError(net::GrpcInitErrorType result) {
    QString key;
    switch (result) {
        case net::GrpcInitErrorType::addressEmpty:
            key = QStringLiteral("addressEmpty");
            break;
        case net::GrpcInitErrorType::invalidAddressFormat:
            key = QStringLiteral("invalidAddressFormat");
            break;
        case net::GrpcInitErrorType::connectionError:
            // An attempt overtaken by a newer one (still under way or already through) failed for
            // no fault of the manager; the newer attempt's caller tells its own outcome.
            if (services_.client && (services_.client->initInFlight() > 0 || services_.client->grpcConnected())) {
                kit::logInfo(kCommonLoginControllerTag, QStringLiteral("Connection attempt overtaken by a newer one"));
                return;
            }
            key = QStringLiteral("connectionErrorManager2");
            break;
        default:
            return;  // the version dialog has already been shown while joining
    }
    emitUiAction(UiActionType::commonShowToast, kit::tr(key));
}

// Shows the loading display for the whole attempt and takes it down by guard on each way out. A
// failure ends in a toast or silence and is not passed to the caller.
QCoro::Task<> CommonLoginController::connectAndLoadConfig() {
    QPointer<CommonLoginController> self(this);
    emitUiAction(UiActionType::commonLoading, true);
    const auto endLoading = qScopeGuard([self] {
        if (self) self->emitUiAction(UiActionType::commonLoading, false);
    });
    const net::GrpcInitErrorType result = co_await resolveConnection();
    if (!self) co_return;
    if (result == net::GrpcInitErrorType::success) loadLoginPageData(true);
    else handleConnectionError(result);
}

void CommonLoginController::loadLoginPageData(bool reload) {
    loadCountryCodes(reload);
    applyLoginMethods(reload);
}

// ----- manager switch -----

void CommonLoginController::resetForManagerSwitch() {
    kit::logInfo(kCommonLoginControllerTag, QStringLiteral("controller 重置状态"));
    // An exception from the countdown or the error fields is logged and must not stop the reset,
    // or data of the old manager would survive in the fields below.
    try {
        if (countdown) countdown->stopCountdown();
        clearFieldErrors();
    } catch (const std::exception& e) {
        kit::logWarning(kCommonLoginControllerTag,
                        QStringLiteral("controller 重置状态异常 ") + QString::fromUtf8(e.what()));
    }
    _clearAppliedLoginMethods();
    flowToken.clear();
    mfaFlowResult.reset();
    forgotPasswordPrefill.reset();
    loginStep = LoginStep::login;
    // Delayed and held work is dropped, so that an action started for the old manager does not run
    // against the new one.
    debouncer_->cancel();
    deferredAction_.reset();
    externalSignInInProgress = false;
    // The member is emptied before the waiting coroutine is answered, so code resumed by the
    // answer finds no completer that has already been used.
    if (auto apple = std::exchange(appleIdentityTokenCompleter_, std::nullopt)) apple->complete(std::nullopt);
    activeAppleRequestId_.reset();
    if (auto google = std::exchange(googleIdTokenCompleter_, std::nullopt)) google->complete(std::nullopt);
    googleRequestIds_.clear();
    clearLoadingFlags();
    tabIndex = 0;
    isCodeLogin = true;
    passwordObscured = true;
    phoneCountrySource = PhoneCountrySource::localeDefault;
    dialCode = net::LoginService::defaultDialCode();
    isoCode = net::LoginService::defaultIsoCode();
    selectedCountry = std::nullopt;
    rightPanelText = QStringLiteral("passwordLogin");
}

// The reset comes before the event, so its handlers see the cleared state. This path relies on the
// cached methods and starts no reload, unlike handleManagerSwitched.
void CommonLoginController::handleConfigManagerExited() {
    resetForManagerSwitch();
    emitUiAction(UiActionType::loginManagerChange);
    _applyCachedLoginMethods();
    updateRightPanelText();
}

QCoro::Task<> CommonLoginController::handleManagerSwitched() {
    resetForManagerSwitch();
    emitUiAction(UiActionType::loginManagerChange);
    _applyCachedLoginMethods();
    // The cache fills the screen first, then the page data is requested again for the new manager.
    loadLoginPageData(true);
    co_return;
}

// Opening the manager settings also requires the agreement. Without it, the navigation is held and
// takes place after the dialog has been accepted.
QCoro::Task<NewLoginActionResult> CommonLoginController::requestOpenConfigManager() {
    DeferredAction open;
    QPointer<CommonLoginController> self(this);
    open.action = [self]() -> QCoro::Task<NewLoginActionResult> {
        if (self) self->emitUiAction(UiActionType::commonNavigate, QStringLiteral("/config_manager"));
        co_return NewLoginActionResult::empty();
    };
    auto run = holdAndRun(std::move(open));
    co_return co_await std::move(run);
}

QString CommonLoginController::userAgreementUrl() const {
    // The base address is a string literal set at build time, since it is pasted into the
    // QStringLiteral macro. The web language goes last as the value of the query.
    return QStringLiteral(DORO_AGREEMENT_BASE_URL) + QStringLiteral("/service/doro/manager/user-agreement/h5?lang=") +
           AppVersionStorage::resolveWebLanguage();
}

QString CommonLoginController::privacyPolicyUrl() const {
    return QStringLiteral(DORO_AGREEMENT_BASE_URL) + QStringLiteral("/service/doro/manager/privacy-policy/h5?lang=") +
           AppVersionStorage::resolveWebLanguage();
}

QString CommonLoginController::userAgreementText() const {
    const QString text = kit::tr(QStringLiteral("serviceAgreement"));
    // In Chinese, the title is set in the book title marks customary there; other languages show
    // the plain text.
    if (appIsChinese()) return QStringLiteral("《") + text + QStringLiteral("》");
    return text;
}

void CommonLoginController::onForgotPasswordClosed() {
    // The prefill is dropped on closing, so the next recovery does not start with the account of
    // the previous one.
    forgotPasswordPrefill.reset();
    loginStep = LoginStep::login;
}

}  // namespace doro
