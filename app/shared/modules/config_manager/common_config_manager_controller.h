#pragma once

#include "shared/base/base_controller.h"
#include "shared/net/grpc_init_error_type.h"

#include "kit/reactive.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class UserModel;

namespace net {
class GrpcClient;
class LoginService;
}  // namespace net

namespace doro {

class DoroManager;

// The sign-in screen's side of a manager switch, registered in kit::Deps by whoever owns that
// screen: the one-shot reconnect flag, and the reset of a live sign-in screen for the new manager.
class SignInManagerSwitch {
public:
    virtual ~SignInManagerSwitch() = default;
    virtual void clearReconnectBeforeSignIn() = 0;
    // Resets a live sign-in screen for the new manager; nothing when none is alive.
    virtual QCoro::Task<> handleManagerSwitched() = 0;
};

// The page options; nothing on the page changes with them.
struct CommonConfigManagerConfig {
    bool showBack = true;
    bool showTitle = true;
    bool showOfficial = true;
    double spacing = 12;
};

// Joins a new manager address; a different address signs the user out of the old one.
class CommonConfigManagerController : public BaseController {
    Q_OBJECT
public:
    CommonConfigManagerController(DoroManager& manager, net::LoginService& login, net::GrpcClient* client,
                                  UserModel& user, SignInManagerSwitch* signIn, CommonConfigManagerConfig config = {},
                                  QObject* parent = nullptr);

    kit::Rx<QString> addressText;
    kit::Rx<std::optional<QString>> errorText;
    kit::Rx<bool> switching{false};

    QString managerAddress() const;
    QStringList historyAddresses() const;
    const CommonConfigManagerConfig& config() const { return config_; }

    // Validates and switches; the result is not looked at.
    QCoro::Task<> setAddress(QString address);
    // Single-flight: a second call during a switch answers connectionError at once.
    QCoro::Task<net::GrpcInitErrorType> switchManager(QString address);

protected:
    void init() override {}
    void close() override {}

private:
    void handleSwitchManagerError(net::GrpcInitErrorType error);
    QCoro::Task<> wipeSignInData();

    DoroManager& manager_;
    net::LoginService& login_;
    net::GrpcClient* client_;
    UserModel& user_;
    SignInManagerSwitch* signIn_;
    CommonConfigManagerConfig config_;
};

}  // namespace doro
