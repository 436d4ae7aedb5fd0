#pragma once

#include "shared/base/base_view.h"
#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/login/common_login_controller.h"
#include "shared/modules/login/login_account_section.h"
#include "shared/modules/login/login_screen_rules.h"
#include "shared/modules/login/login_tab_codes.h"
#include "shared/services/error_manager/error_manager.h"

#include "vexa_components/vexa/core/text_editing_controller.h"

#include "kit/subscription.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

class QVBoxLayout;

namespace doro {

class CommonForgotPasswordController;
class CommonMfaSetupController;
class LoginExternalSignIn;

// The sign-in screen: the header with the manager address, the e-mail/phone tabs or the user-name
// section or the last sign-in, the code screen, the other methods and the agreement line; the MFA
// and recovery steps take the whole body. Each section is a child widget built from its slice of
// the screen's and the controller's state; the screen owns every text field and one resend
// countdown per tab, runs the sections' actions and turns the controller's UI actions into
// dialogs and resets.
class CommonLoginWidget : public BaseView<CommonLoginController> {
    Q_OBJECT
public:
    // The recovery step runs over `recovery`.
    CommonLoginWidget(CommonLoginServices services, CommonForgotPasswordServices recovery,
                      CommonLoginConfig config = {}, double maxContentWidth = std::numeric_limits<double>::infinity(),
                      QWidget* parent = nullptr);
    ~CommonLoginWidget() override;

    LoginMode loginMode() const { return loginMode_; }
    int mainTab() const { return mainTab_; }
    bool showCodeInput() const { return showCodeInput_; }
    bool lastLoginVisible() const { return lastLoginVisible_; }
    CountDownTimerManager& phoneCountdown() { return codes_.countdown(QStringLiteral("phone")); }
    CountDownTimerManager& emailCountdown() { return codes_.countdown(QStringLiteral("email")); }
    ErrorManager& errors() { return errors_; }
    const QString& lastPhoneCodeAccount() const { return codes_.lastAccount(QStringLiteral("phone")); }
    const QString& lastEmailCodeAccount() const { return codes_.lastAccount(QStringLiteral("email")); }
    QStringList mainTabs() const;
    QWidget* body() const { return body_; }
    // Builds the body now instead of after the current event.
    void rebuildNow();

    // Leaving the screen by back navigation is allowed (the login step without the code screen).
    bool canPop() const;
    // A back request: refused ones go to the step (leave the code screen, cancel MFA, ...).
    void handleBackRequest();

    // The privacy dialog; only "Allow" runs `onAgreed` (or the controller's held action).
    QCoro::Task<> showPrivacyDialog(std::function<QCoro::Task<>()> onAgreed = {});
    // The manager switch asked for by the version dialog, behind the agreement.
    void handleSwitchManagerBeforeLogin();
    QCoro::Task<> doSwitchManager();

protected:
    std::shared_ptr<CommonLoginController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;
    void retranslate() override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ----- state helpers -----
    LoginScreenRules rules() const;
    QStringList tabsText() const;
    int safeMainIndex() const;
    std::optional<QString> keyAt(int index) const;
    QString currentKey() const;
    int mainIndexOf(const QString& key) const;
    int tabsTextIndexOf(const QString& key) const;
    QString phoneAccountKey() const;
    QString emailAccountKey() const;
    // The account a code of the tab is sent to: dial code and number, or the e-mail address.
    QString accountKey(const QString& key) const;
    std::optional<QString> validateAccount(const QString& key, const QString& text) const;
    bool validateActiveAccountInput();
    void resetVisibleInputState(bool resetUsername = false);
    void handleLoginInitConfig();
    void showCodeInputSectionForTab(int index);
    void applyResult(const NewLoginActionResult& result);
    void errorToast(const QString& text);
    void run(QCoro::Task<NewLoginActionResult> task, const char* what);
    void scheduleRebuild();
    void blockInteractionsWhileLoggingIn();

    // ----- last sign-in -----
    bool resolveLastLoginVisibility();
    void validatePhoneLastLoginSnapshotAfterCountryCodesLoaded();
    void clearLastLoginSnapshot();
    std::optional<ForgotPasswordPrefillData> buildLastLoginPasswordForgotPrefill(const QString& method,
                                                                                 const QString& account) const;
    std::optional<ForgotPasswordPrefillData> buildForgotPasswordPrefill(const std::optional<QString>& fallback) const;
    void resetPhoneCountryForRelogin();
    void lastLoginOtherAccount(const QString& method, bool passwordSection);
    void lastLoginButtonPressed(const QString& method, const QString& account, bool codeAvailable);
    void lastLoginPasswordPressed(const QString& method, const QString& account);
    bool restoreLastPhoneOrHide();

    // ----- the body and its sections, each given its slice of the state -----
    QWidget* buildStepBody();
    QString stepBodyKey() const;
    QWidget* buildLoginBody();
    QWidget* buildMainLoginSection();
    QWidget* buildBottomSection();
    QWidget* buildCodeEntry();
    QWidget* buildLastSignIn(const QString& method, const QString& account);
    LoginPasswordSlice passwordSlice();
    std::function<void()> forgotPasswordAction(std::function<std::optional<ForgotPasswordPrefillData>()> prefill);

    // ----- actions -----
    void onTabChanged(int index);
    void onRightPanelTap();
    void onGetCodePressed();
    void onLoginPressed();
    void onUsernameLoginPressed();
    void onCodeCompleted(const QString& code);
    void onResendCode();
    void leaveCodeInput();
    void switchToTab(const QString& key);
    // The user-name form with empty inputs, signing in by password.
    void enterAccountPwdMode();
    void switchToAccountPwdLogin();
    void runMethod(const QString& method);

    CommonLoginConfig config_;
    double maxContentWidth_;
    CommonLoginServices services_;
    CommonForgotPasswordServices recovery_;

    LoginMode loginMode_ = LoginMode::main;
    int mainTab_ = 0;
    bool showCodeInput_ = false;
    bool lastLoginVisible_ = true;
    QString phoneSnapshotStatus_ = QStringLiteral("none");
    LoginTabCodes codes_;
    ErrorManager errors_;
    vexa::TextEditingController phone_;
    vexa::TextEditingController email_;
    vexa::TextEditingController username_;
    vexa::TextEditingController password_;
    vexa::TextEditingController code_;
    vexa::TextEditingController cells_;

    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
    // What the body was built for: an MFA or recovery body is kept while this stays the same.
    QString bodyKey_;
    QPointer<CommonMfaSetupController> setupController_;
    QPointer<CommonForgotPasswordController> recoveryController_;
    QPointer<LoginExternalSignIn> externalSignIn_;
    bool rebuildPending_ = false;
    bool readyScheduled_ = false;
    kit::Subscriptions events_;
    kit::Subscriptions watchers_;
};

}  // namespace doro
