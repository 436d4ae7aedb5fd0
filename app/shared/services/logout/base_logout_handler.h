#pragma once

#include "shared/net/net_services.h"
#include "shared/services/logout/logout_service.h"
#include "shared/services/logout/logout_types.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace net {
class GrpcClient;
class UserService;
}  // namespace net

// The one logout. A logout runs whole under LogoutLocker, in a fixed order: the overlay,
// the pre-cleanup, the server logout (bounded by 20 s), then the second half: stop the manager
// client's work, the post-cleanup, the message, the reset of the shared reconnect, the way back
// to sign-in and a final record. Every step logs its own failure and the next one runs; the
// overlay is hidden and the lock released on every path. A subclass supplies the four platform
// steps.
class BaseLogoutHandler : public LogoutService {
public:
    static constexpr qint64 kServerLogoutLimitMs = 20'000;
    static constexpr qint64 kRecentLogoutMs = 3'000;
    static constexpr qint64 kLoginNavigationDedupMs = 800;

    // `client` and `users` may be absent: the steps that need them then log their failure.
    BaseLogoutHandler(net::GrpcClient* client, net::UserService* users);
    ~BaseLogoutHandler() override;
    BaseLogoutHandler(const BaseLogoutHandler&) = delete;
    BaseLogoutHandler& operator=(const BaseLogoutHandler&) = delete;

    // One whole logout: performLogout.
    QCoro::Task<> logout(std::optional<LogoutReason> reason = std::nullopt,
                         LogoutType type = LogoutType::normal) override;

    // True from the moment a logout took the lock until 3 s later.
    static bool hasRecentLogout();
    // True (and logged) within 800 ms of the last recorded attempt; otherwise records now.
    static bool shouldSkipLoginNavigation();
    static void markLoginNavigationAttempt();
    // Forgets both times (tests).
    static void resetTimes();

    // One whole logout under the lock. An error escaping the body reaches the caller after the
    // lock was released and the overlay hidden.
    QCoro::Task<> performLogout(std::optional<LogoutReason> reason, LogoutType type);

    virtual QString typeName() const = 0;

    // The text of an error caught with catch (...).
    static QString errorText(std::exception_ptr error);

protected:
    virtual QCoro::Task<> performPreLogoutCleanup() = 0;
    virtual QCoro::Task<> performPostLogoutCleanup() = 0;
    virtual QCoro::Task<> showLogoutMessage(std::optional<LogoutReason> reason, bool success) = 0;
    virtual QCoro::Task<> navigateToLogin() = 0;
    // The service of the server logout: the one given at construction.
    virtual net::UserService* userService() const { return users_; }

    static void log(const QString& message);
    static void logError(const QString& message);

private:
    QCoro::Task<> serverLogout();
    QCoro::Task<> startLogout(std::optional<LogoutReason> reason, LogoutType type);

    net::GrpcClient* client_;
    net::UserService* users_;
    QObject timerContext_;
};

// The manager client's logout seam over the logout service: the reason and type arrive by name
// ("tokenExpired"); true once the logout ran. Without a service it logs and answers false. The
// manager client is made before the logout handler that works on it, so the seam follows the
// handler once that exists.
class LogoutSeam final : public net::LogoutHandler {
public:
    explicit LogoutSeam(LogoutService* service = nullptr) : service_(service) {}
    void follow(LogoutService* service) { service_ = service; }
    QCoro::Task<bool> logout(QString reason, QString type) override;

private:
    LogoutService* service_;
};
