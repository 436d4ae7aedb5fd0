#pragma once

#include "shared/modules/mfa_forced/forced_mfa_mode.h"

#include "kit/mountable.h"

#include "shared/models/auth_flow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ErrorCodeLocalizer;
class LogoutService;
class QVBoxLayout;
class UserModel;

namespace kit {
class Deps;
}

namespace net {
class LanguageInfo;
class LoginService;
class UserService;
}  // namespace net

namespace doro {

// What the forced-MFA page works with; any may be absent (a missing login service ends the page
// in a sign-out, a missing logout service only logs).
struct CommonForcedMfaServices {
    net::LoginService* login = nullptr;
    net::UserService* users = nullptr;
    UserModel* user = nullptr;
    const net::LanguageInfo* language = nullptr;
    LogoutService* logout = nullptr;
    const ErrorCodeLocalizer* codes = nullptr;

    static CommonForcedMfaServices fromDeps(kit::Deps& deps);
};

// The body of the forced-MFA page: resumes the signed-in session's flow and embeds the MFA setup
// or verification view in forced mode. Success stores the new tokens, refreshes the user, clears
// the pending gate and calls `onDone`; a failure clears the gate and signs out.
class CommonForcedMfaWidget : public QWidget, public kit::Mountable {
    Q_OBJECT
public:
    CommonForcedMfaWidget(ForcedMfaMode mode, std::function<void()> onDone, CommonForcedMfaServices services,
                          QWidget* parent = nullptr);
    ~CommonForcedMfaWidget() override;

    void mount() override;
    void dispose() override;
    bool mounted() const override { return mounted_; }

    ForcedMfaMode mode() const { return mode_; }
    bool loading() const { return loading_; }
    QWidget* embedded() const { return embedded_; }

private:
    QCoro::Task<> resumeFlow();
    void applyFlowResult(const AuthFlowResult& result);
    QCoro::Task<> completeAuthenticated(AuthFlowResult result);
    void abortToLogin(const std::optional<QString>& code);
    void rebuild();

    ForcedMfaMode mode_;
    std::function<void()> onDone_;
    CommonForcedMfaServices services_;
    std::optional<AuthFlowResult> flowResult_;
    QString flowToken_;
    bool loading_ = true;
    bool mounted_ = false;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> embedded_;
};

}  // namespace doro
