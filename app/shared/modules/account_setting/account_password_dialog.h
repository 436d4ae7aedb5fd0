#pragma once

#include "kit/overlay.h"

#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/forgot_password/password_flow_session.h"
#include "vexa_components/vexa/core/text_editing_controller.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

class AccountSettingServices;
class ErrorCodeLocalizer;
class LogoutService;
class QLabel;
class QVBoxLayout;
class UserModel;

namespace doro {
class AppVexaButtonPair;
class AppVexaPasswordInput;
}  // namespace doro

namespace net {
class LoginService;
class UserService;
}  // namespace net

// True only when the access token has three dot-separated parts whose middle one, read as
// base64url JSON, holds "credential_type": "password". Any other shape answers false; the token
// is not verified.
bool isPasswordLoginSession(const QString& accessToken);

// The new-password error key: none while a field is empty, "confirmPasswordError" when the two
// differ (checked first), "passwordError" when the rule ^[0-9a-zA-Z!@$._-]{6,128}$ fails.
QString newPasswordError(const QString& password, const QString& repeat);

// Sets or changes the login password: the old-password check through the password flow, then
// the new password (the flow's completion, or a first password). A change while signed in with
// a password ends with the password-change logout.
class AccountPasswordDialog : public QWidget, public kit::DialogPopGuard {
    Q_OBJECT
public:
    enum class Step { oldPassword, setNewPassword, recovery };

    // The recovery runs over `recovery`; the password-change logout goes through `logout` (without
    // one it is skipped and logged); error codes without a message read through `codes`.
    AccountPasswordDialog(UserModel& user, net::LoginService& logins, net::UserService& users,
                          doro::CommonForgotPasswordServices recovery, LogoutService* logout,
                          const ErrorCodeLocalizer* codes, QWidget* parent = nullptr);

    // Opens the dialog over the app (a barrier tap does not close it); completes when it closes.
    static QCoro::Task<> show(QWidget* context, AccountSettingServices& services);

    Step step() const { return step_; }
    bool submitting() const { return submitting_; }
    bool recoveryLoading() const { return recoveryLoading_; }
    bool canPop() const override { return false; }
    void onPopped(const QVariant&) override { closed_ = true; }

private:
    void build();
    // A field changed: the shown new-password error goes and confirm follows the texts.
    void onTextChanged();
    void refresh();
    void confirm();
    QCoro::Task<> checkOldPassword();
    QCoro::Task<> submitNewPassword();
    // Opens a password flow for the signed-in account and shows the recovery view at its code step.
    QCoro::Task<> goRecovery();
    void buildRecovery(QVBoxLayout* column);
    void finishModifySuccess();
    bool handleFlowFatal(const QString& code);
    void closeDialog();
    bool confirmEnabled() const;

    UserModel& user_;
    net::LoginService& logins_;
    doro::CommonForgotPasswordServices recovery_;
    net::UserService& users_;
    LogoutService* logout_;
    const ErrorCodeLocalizer* codes_;
    Step step_;
    QString flowToken_;
    enum Field { oldField, newField, repeatField };
    // Released with the dialog.
    std::array<vexa::TextEditingController, 3> texts_;
    // Each field shows its text masked until its eye is pressed.
    std::array<bool, 3> hidden_{true, true, true};
    std::array<QPointer<doro::AppVexaPasswordInput>, 3> fields_{};
    QString error_;
    bool submitting_ = false;
    bool recoveryLoading_ = false;
    std::optional<doro::PasswordFlowSession> recoveryFlow_;
    bool closed_ = false;
    QWidget* body_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* errorGap_ = nullptr;
    doro::AppVexaButtonPair* buttons_ = nullptr;
};
