#pragma once

#include "shared/base/base_controller.h"
#include "shared/modules/account_setting/account_setting_types.h"
#include "shared/net/api_result.h"

#include <qcoro/qcorotask.h>

class ManagerConfig;
class UserModel;

namespace net {
class UserService;
}

// The rules of the account-security page: reload, rename, MFA switch, the unbind checks with
// their confirmation, the confirmed unbind, and Google/Apple binding. It keeps no account data:
// every value is read from the UserModel and the manager's login methods when needed.
class CommonAccountSettingController : public doro::BaseController {
    Q_OBJECT
public:
    CommonAccountSettingController(UserModel& user, net::UserService& users, ManagerConfig* config);

    const CommonAccountSettingConfig& config() const { return config_; }

    QCoro::Task<> refreshUserInfo();
    QCoro::Task<net::ApiResult<bool>> renameUsernameWithResult(QString name);
    QCoro::Task<> requestToggleMfa(bool enable);
    QCoro::Task<> toggleMfa(bool enable);

    void requestUnbindPhone();
    void requestUnbindEmail();
    void requestUnbindTotp();
    void requestUnbindApple();
    void requestUnbindGoogle();
    QCoro::Task<> handleConfirmedAction(QString action);

    QCoro::Task<net::ApiResult<bool>> bindGoogle();
    QCoro::Task<net::ApiResult<bool>> bindApple();

    bool hasPhone() const;
    bool hasEmail() const;
    bool hasTotp() const;
    bool hasApple() const;
    bool hasGoogle() const;
    // Sign-in ways the user could still use, counting only methods the manager allows.
    int loginMethodCount() const;

    // Credential methods of the manager's login methods (absent configuration: all off).
    bool managerAllows(int credentialMethod) const;
    bool allowsEmailCode() const { return managerAllows(5); }
    bool allowsPhoneCode() const { return managerAllows(4); }
    bool allowsApple() const { return managerAllows(7); }
    bool allowsGoogle() const { return managerAllows(8); }
    bool allowsUsernameAndPassword() const { return managerAllows(1); }

    // A rename failure that reads as a network problem: the runtime's transport wording (the
    // manager client's classifier) or one of the texts an unreachable manager gives.
    static bool isNetworkRenameError(const QString& message);

    UserModel& userModel() const { return user_; }
    net::UserService& userService() const { return users_; }

protected:
    void init() override;
    void close() override {}

private:
    int mfaMethodCount() const;
    bool canUnbindDirectly();
    bool canUnbindMfaMethod();
    void confirm(const QString& messageKey, CommonAccountSettingDialogAction action);
    void refuse(const QString& infoKey);
    QCoro::Task<> performUnbindAction(QCoro::Task<bool> call);
    QCoro::Task<> performTotpUnbind();
    void toast(const QString& key, bool error);

    UserModel& user_;
    net::UserService& users_;
    ManagerConfig* managerConfig_;
    CommonAccountSettingConfig config_;
};
