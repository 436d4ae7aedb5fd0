#pragma once

#include "shared/base/base_controller.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace kit {
class Deps;
}
namespace net {
class GrpcClient;
class LoginService;
class LogoutHandler;
class UserService;
}  // namespace net

namespace doro {

class DoroManager;

// Stops the tunnel before a sign-out; true when the native side said so.
class TunnelStopper {
public:
    virtual ~TunnelStopper() = default;
    virtual QCoro::Task<bool> stopVpn() = 0;
};

// The splash's fixed timings and routes.
struct CommonSplashConfig {
    qint64 minimumDisplayMs = 3000;
    QString loginRoute = QStringLiteral("/login");
    QString homeRoute = QStringLiteral("/home");
    // How long the session check may take before the home page opens anyway.
    qint64 sessionCheckLimitMs = 8000;
};

// What the splash works with. Without a login or user service every stored session counts as
// unchecked (the home page opens); without a logout handler the splash signs out locally;
// without a tunnel stopper the stop is skipped.
struct CommonSplashServices {
    net::LoginService* login = nullptr;
    net::UserService* user = nullptr;
    DoroManager* manager = nullptr;
    net::GrpcClient* client = nullptr;
    net::LogoutHandler* logout = nullptr;
    TunnelStopper* tunnel = nullptr;

    static CommonSplashServices fromDeps(kit::Deps& deps);
};

// Decides once where the app goes from the splash: sign-in without a stored session, a forced
// sign-out for a pending MFA gate, otherwise a session check against the last manager and then
// home or a sign-out.
class CommonSplashController : public BaseController {
    Q_OBJECT
public:
    struct SessionCheck {
        bool isTokenExpired = false;
        bool ok = false;
    };

    explicit CommonSplashController(CommonSplashServices services, CommonSplashConfig config = {});

    // Starts the flow once; returns at once.
    void onReady();
    bool started() const { return started_; }
    bool navigated() const { return navigated_; }

protected:
    void init() override {}
    void close() override { closed_ = true; }

private:
    bool canProceed() const;
    void navigateToLogin();
    void navigateToHome();
    QCoro::Task<> startSplashFlow();
    QCoro::Task<> tryAutoLogin();
    QCoro::Task<SessionCheck> connectAndValidateSession(QString address);
    QCoro::Task<> handleAutoLoginFailure(bool shouldShowTokenExpiredMessage = false);
    QCoro::Task<> clearTokenAndGoLogin();
    QString resolveAddress() const;

    CommonSplashServices services_;
    CommonSplashConfig config_;
    bool started_ = false;
    bool navigated_ = false;
    bool closed_ = false;
};

}  // namespace doro
