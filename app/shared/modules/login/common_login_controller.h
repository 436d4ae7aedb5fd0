#pragma once

#include "shared/base/base_controller.h"
#include "shared/common/auth/auth_error_message.h"
#include "shared/common/i18n/country_code_entity.h"
#include "shared/models/auth_flow.h"
#include "shared/modules/login/login_types.h"
#include "shared/net/grpc_init_error_type.h"

#include "kit/async.h"
#include "kit/reactive.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CountDownTimerManager;
class Debouncer;
class ErrorCodeLocalizer;
class ErrorManager;
class ManagerConfig;
class UserModel;

namespace kit {
class Deps;
class Translations;
}  // namespace kit
namespace net {
class GrpcClient;
class LanguageInfo;
class LoginService;
class UserService;
}  // namespace net

namespace doro {

class DoroManager;
class GoogleAuthService;

// What the sign-in controller works with. The login service, the manager address, the client,
// the configuration and the user model are required; without the user service no user is
// fetched after a sign-in.
struct CommonLoginServices {
    net::LoginService* login = nullptr;
    net::UserService* user = nullptr;
    DoroManager* manager = nullptr;
    net::GrpcClient* client = nullptr;
    ManagerConfig* config = nullptr;
    UserModel* model = nullptr;
    // The language of the error texts; the client's when not given.
    const net::LanguageInfo* language = nullptr;
    // The texts of error codes the manager sent without a message (the MFA setup step's).
    const ErrorCodeLocalizer* codes = nullptr;
    // The shown language when the app's version service is absent (none reads as not Chinese).
    kit::Translations* translations = nullptr;
    // The screen's Google sign-in; without it a Google sign-in fails as unavailable.
    GoogleAuthService* google = nullptr;

    // Throws kit::DepsError when a required one is not registered. The translations and the
    // Google sign-in are left to the caller.
    static CommonLoginServices fromDeps(kit::Deps& deps);
};

// The sign-in screen's controller: the state it shows, the privacy-agreement gate with its one
// held action, the manager connection before an action, the login methods and tabs, the code,
// password, Google and Apple flows and the last-login snapshot. It reaches its screen only by UI
// actions.
class CommonLoginController : public BaseController {
    Q_OBJECT
public:
    using ActionFn = std::function<QCoro::Task<NewLoginActionResult>()>;

    // One held action and how it runs.
    struct DeferredAction {
        ActionFn action;
        bool reloadPageDataFirst = false;
        bool needsConnection = false;
        DeferredLoadingTarget loadingTarget = DeferredLoadingTarget::none;
        bool globalLoading = false;
    };

    // Seeds `agreed` of every new controller; cleared by a successful sign-in.
    static bool agreedInProcess;
    // Set when a version conflict signs the user out to switch manager: the next action joins
    // the manager afresh, with the version check.
    static bool reconnectBeforeNextAction;

    explicit CommonLoginController(CommonLoginServices services, CommonLoginConfig config = {});
    ~CommonLoginController() override;

    // ----- state shown by the screen -----
    kit::Rx<LoginStep> loginStep{LoginStep::login};
    kit::Rx<bool> agreed{false};
    kit::Rx<int> tabIndex{0};
    kit::Rx<bool> isCodeLogin{true};
    kit::Rx<QString> rightPanelText{QStringLiteral("passwordLogin")};
    kit::Rx<bool> selfRegistration{true};
    kit::Rx<bool> isSendingCode{false};
    kit::Rx<bool> isLoginLoading{false};
    kit::Rx<bool> isPasskeyLoading{false};
    kit::Rx<bool> passwordObscured{true};
    kit::RxList<CountryCodeEntity> countryCodes;
    kit::Rx<std::optional<CountryCodeEntity>> selectedCountry;
    kit::Rx<QString> dialCode;
    QString isoCode;
    PhoneCountrySource phoneCountrySource = PhoneCountrySource::localeDefault;
    QString flowToken;
    std::optional<AuthFlowResult> mfaFlowResult;
    std::optional<ForgotPasswordPrefillData> forgotPasswordPrefill;
    QString pendingLoginMethod, pendingLoginAccount, pendingAccountType, pendingDialCode, pendingIsoCode;
    bool externalSignInInProgress = false;
    bool passkeyInProgress = false;
    // Attached by the screen; every use is skipped while absent.
    ErrorManager* errorManager = nullptr;
    CountDownTimerManager* countdown = nullptr;

    const CommonLoginConfig& config() const { return config_; }
    const CommonLoginServices& services() const { return services_; }
    Debouncer& debouncer() { return *debouncer_; }
    bool hasDeferredAction() const { return deferredAction_.has_value(); }
    const QSet<int>& googleRequestIds() const { return googleRequestIds_; }
    std::optional<int> activeAppleRequestId() const { return activeAppleRequestId_; }

    // ----- start, agreement, connection -----
    void onInit() override;
    // Applies the cached methods and runs the initial connect (or holds it behind the gate).
    void onReady();
    void toggleAgree(std::optional<bool> value);
    QCoro::Task<NewLoginActionResult> onPrivacyDialogAgreed();
    void _clearDeferredAction();
    // Stores `action` in the one slot (replacing any held one) and runs the gate.
    QCoro::Task<NewLoginActionResult> holdAndRun(DeferredAction action);
    // One password or code attempt held behind the connection and the loading flag.
    using LoginAttempt = std::function<QCoro::Task<LoginAttemptResult>(CommonLoginController&)>;
    QCoro::Task<NewLoginActionResult> holdLoginAttempt(LoginAttempt attempt);
    // Runs `action` once the manager connection is good; shows the connection error otherwise.
    QCoro::Task<bool> ensureConnectedThen(std::function<QCoro::Task<>()> action);
    QCoro::Task<net::GrpcInitErrorType> resolveConnection();
    QCoro::Task<net::GrpcInitErrorType> establishConnection(QString address);
    QCoro::Task<> connectAndLoadConfig();
    void loadLoginPageData(bool reload);
    void handleConfigManagerExited();
    QCoro::Task<> handleManagerSwitched();
    QCoro::Task<NewLoginActionResult> requestOpenConfigManager();
    QString userAgreementUrl() const;
    QString privacyPolicyUrl() const;
    QString userAgreementText() const;
    void onForgotPasswordClosed();

    // ----- login methods and tabs -----
    void applyLoginMethods(bool rebuildTabs);
    void _applyCachedLoginMethods();
    void _clearAppliedLoginMethods();
    void updateRightPanelText();
    // The tab at `tabIndex`; "username" when there is none.
    QString currentTabKey() const;

    // ----- sign-in flows -----
    QCoro::Task<NewLoginActionResult> requestVerificationCode(QString account);
    QCoro::Task<std::optional<QString>> startGetCode(QString account);
    QCoro::Task<NewLoginActionResult> requestLogin(QString account, QString secret);
    QCoro::Task<LoginAttemptResult> loginFetch(QString account, QString secret);
    QCoro::Task<NewLoginActionResult> requestUsernameLogin(QString username, QString password);
    QCoro::Task<LoginAttemptResult> loginWithUsernamePwd(QString username, QString password);
    QCoro::Task<NewLoginActionResult> requestForgotPassword(std::optional<ForgotPasswordPrefillData> prefill);
    QCoro::Task<NewLoginActionResult> googleLogin();
    QCoro::Task<NewLoginActionResult> appleLogin();
    QCoro::Task<NewLoginActionResult> passkeyLogin(bool strictAccountMatch = false);
    QCoro::Task<> loginWithGoogleIdToken(QString token, std::optional<QString> email = std::nullopt);
    QCoro::Task<> loginWithAppleIdentityToken(QString token);
    QCoro::Task<> handleProcessLoginSuccessTokens(QString accessToken, QString refreshToken);
    QCoro::Task<> onMfaResult(AuthFlowResult result);
    void onMfaCancel(std::optional<QString> errorCode = std::nullopt);
    // The screen's answers to loginRequestGoogleSignIn / loginRequestAppleSignIn; answers with an
    // id that is not awaited are ignored.
    void completeGoogleIdToken(int requestId, std::optional<QString> idToken, std::optional<QString> email = {});
    void completeAppleIdentityToken(int requestId, std::optional<QString> identityToken);

    // ----- phone country and the last-login snapshot -----
    void loadCountryCodes(bool reload);
    bool refreshPhoneCountryState();
    void applyLocaleDefaultCountry();
    bool restorePhoneLastLoginSnapshot(bool requireCountrySelection);
    bool hasValidPhoneLastLoginSnapshot(bool requireCountrySelection = false) const;
    void syncPhoneCountryFromPicker(const CountryCodeEntity& entity);
    void applyUserSelectedPhoneCountry(const CountryCodeEntity& entity);
    void resetPhoneCountrySource();
    void _persistLastLoginSnapshot();

protected:
    void init() override {}
    void close() override;

private:
    bool appIsChinese() const;
    QCoro::Task<NewLoginActionResult> runWithAgreementCheck();
    QCoro::Task<NewLoginActionResult> executeAction(DeferredAction action);
    QCoro::Task<NewLoginActionResult> runDeferredAction(DeferredAction action);
    QCoro::Task<net::GrpcInitErrorType> resolveConnectionBeforeLoginAction();
    void handleConnectionError(net::GrpcInitErrorType result);
    void resetForManagerSwitch();
    void clearLoadingFlags();
    void setLoadingFlag(DeferredLoadingTarget target);
    void clearFieldErrors();

    void applyMethods(const LoginMethods& methods, bool rebuildTabs);
    void applyAllLoginMethods(bool rebuildTabs);
    void rebuildTabs();
    void setDefaultLoginType();
    bool methodOn(const QString& key, bool whenMissing = false) const;

    // The text of a verification answer (none when it carried a flow result, which is handled).
    QCoro::Task<std::optional<QString>> onVerifyResult(bool success, std::optional<AuthFlowResult> data,
                                                       std::optional<QString> message, std::optional<QString> errorCode,
                                                       AuthErrorAction action, AuthErrorChannel channel);
    std::optional<QString> showLoginFailure(const QString& message, const std::optional<QString>& errorCode,
                                            AuthErrorAction action, AuthErrorChannel channel);
    QCoro::Task<> handleFlowResult(AuthFlowResult result);
    QCoro::Task<> thirdPartyVerify(CredentialMethod method, QString token);
    QCoro::Task<std::optional<QString>> requestGoogleIdToken();
    QCoro::Task<std::optional<QString>> requestAppleIdentityToken();
    void endAppleWait(int id);
    AuthErrorChannel currentAuthErrorChannel() const;
    AuthPhone phoneOf(const QString& number) const;
    void toastError(const QString& text);
    const net::LanguageInfo* language() const;

    CommonLoginServices services_;
    CommonLoginConfig config_;
    std::unique_ptr<Debouncer> debouncer_;
    std::optional<DeferredAction> deferredAction_;

    std::optional<kit::Completer<std::optional<QString>>> googleIdTokenCompleter_;
    QSet<int> googleRequestIds_;
    int googleRequestCounter_ = 0;
    std::optional<QString> googleEmail_;
    std::optional<kit::Completer<std::optional<QString>>> appleIdentityTokenCompleter_;
    std::optional<int> activeAppleRequestId_;
    int appleRequestCounter_ = 0;
};

}  // namespace doro
