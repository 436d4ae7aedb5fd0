/*
 * Runs a logout from lock to sign-in page, so that a failing server call or cleanup does not keep
 * the user signed in locally. performLogout takes LogoutLocker, runs the pre-cleanup and the
 * server call, then startLogout for the local half, and releases the lock before passing on an
 * error it kept. The start and navigation times are shared by the whole process and feed the
 * static checks for recent logouts and repeated navigation. LogoutSeam lets the manager client
 * start the same logout by names.
 */
#include "shared/services/logout/base_logout_handler.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/net/grpc_client.h"
#include "shared/net/interceptors/connection_error_interceptor.h"
#include "shared/net/services/user_service.h"
#include "shared/services/logout/logout_locker.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <stdexcept>

namespace {

const QString kBaseLogoutHandlerTag = QStringLiteral("Logout");

// A function-level static: one value for all handlers, which the static hasRecentLogout can read
// without an instance.
std::optional<qint64>& lastLogoutStartedAt() {
    static std::optional<qint64> t;
    return t;
}

std::optional<qint64>& lastLoginNavigationAt() {
    static std::optional<qint64> t;
    return t;
}

qint64 nowMs() { return kit::Clock::instance().nowMs(); }

QString localTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The server call, completing `done` with "" or the error's text.
QCoro::Task<> callServer(net::UserService* users, kit::Completer<QString> done) {
    // This task is spawned, not awaited, so an error must end up in `done`; otherwise serverLogout
    // would learn nothing and wait out the whole time limit.
    try {
        if (!users) throw std::runtime_error("UserService not registered");
        co_await users->logOut();
        done.complete(QString());
    } catch (...) {
        done.complete(BaseLogoutHandler::errorText(std::current_exception()));
    }
}

}  // namespace

BaseLogoutHandler::BaseLogoutHandler(net::GrpcClient* client, net::UserService* users)
    : client_(client), users_(users) {}

BaseLogoutHandler::~BaseLogoutHandler() = default;

QCoro::Task<> BaseLogoutHandler::logout(std::optional<LogoutReason> reason, LogoutType type) {
    co_await performLogout(reason, type);
}

// Measured from the start, not the end: a logout that waits 10 s for the server stops counting as
// recent after 3 s, while still running.
bool BaseLogoutHandler::hasRecentLogout() {
    const auto& started = lastLogoutStartedAt();
    return started && nowMs() - *started < kRecentLogoutMs;
}

// A skipped attempt does not renew the window. With attempts at 0, 500 and 900 ms, the second is
// skipped and the third passes, since 900 is measured from 0.
bool BaseLogoutHandler::shouldSkipLoginNavigation() {
    const qint64 now = nowMs();
    auto& last = lastLoginNavigationAt();
    if (last && now - *last < kLoginNavigationDedupMs) {
        log(QStringLiteral("BaseLogoutHandler 登录跳转去重，本次：") + localTime(now) + QStringLiteral("， 上次：") +
            localTime(*last));
        return true;
    }
    last = now;
    return false;
}

void BaseLogoutHandler::markLoginNavigationAttempt() { lastLoginNavigationAt() = nowMs(); }

void BaseLogoutHandler::resetTimes() {
    lastLogoutStartedAt().reset();
    lastLoginNavigationAt().reset();
}

QCoro::Task<> BaseLogoutHandler::performLogout(std::optional<LogoutReason> reason, LogoutType type) {
    // Taken outside the try: if acquiring throws, there is no lock to release.
    co_await LogoutLocker::acquire();
    const bool withServer = logoutCallsServer(type);
    // An error is kept here instead of being dealt with in the handler, because C++ allows no
    // co_await inside a catch block and startLogout still has to be awaited.
    std::exception_ptr escaped;
    try {
        lastLogoutStartedAt() = nowMs();
        log(QStringLiteral("BaseLogoutHandler 开始登出 (原因: ") + toString(reason) + QStringLiteral(", 类型: ") +
            toString(type) + QStringLiteral(")"));
        if (withServer) doro::LoadingOverlay::show();
        // Its own try, so that a failed pre-cleanup does not skip the server logout.
        try {
            co_await performPreLogoutCleanup();
        } catch (...) {
            logError(QStringLiteral("BaseLogoutHandler performPreLogoutCleanup 异常: ") +
                     errorText(std::current_exception()));
        }
        // The server is told before startLogout invalidates the client's pending API requests.
        if (withServer) co_await serverLogout();
    } catch (...) {
        escaped = std::current_exception();
    }
    try {
        co_await startLogout(reason, type);
    } catch (...) {
        logError(QStringLiteral("BaseLogoutHandler startLogout 异常: ") + errorText(std::current_exception()));
    }
    doro::LoadingOverlay::hide();
    LogoutLocker::release();
    // Rethrown last: thrown any earlier, it would leave the lock held and block the next logout.
    if (escaped) std::rethrow_exception(escaped);
}

QCoro::Task<> BaseLogoutHandler::serverLogout() {
    // The call and the limit race; the first to finish decides, the other is ignored.
    kit::Completer<QString> done;
    // Started without awaiting, so that the timer below can be armed while the call runs. A
    // timeout does not cancel the call; it only ends the wait.
    kit::spawn(callServer(userService(), done), QStringLiteral("userLogout"));
    kit::Timer::singleShot(kServerLogoutLimitMs, &timerContext_, [done]() mutable {
        done.complete(
            QStringLiteral("TimeoutException after %1 ms: userLogout not completed").arg(kServerLogoutLimitMs));
    });
    const QString error = co_await done;
    // A failure or timeout is logged and goes no further, so the local logout follows either way.
    if (!error.isEmpty()) logError(QStringLiteral("BaseLogoutHandler userLogout 异常: ") + error);
}

QCoro::Task<> BaseLogoutHandler::startLogout(std::optional<LogoutReason> reason, LogoutType type) {
    try {
        // Throwing sends a missing client down the same logging path as a failing call, and the
        // post-cleanup still runs.
        if (!client_) throw std::runtime_error("GrpcClient not registered");
        client_->invalidatePendingApiRequests(QStringLiteral("logout"));
        client_->cancelReconnect(QStringLiteral("logout"));
    } catch (...) {
        logError(QStringLiteral("BaseLogoutHandler 取消旧 API 请求异常: ") + errorText(std::current_exception()));
    }
    try {
        co_await performPostLogoutCleanup();
    } catch (...) {
        logError(QStringLiteral("BaseLogoutHandler performPostLogoutCleanup 异常: ") +
                 errorText(std::current_exception()));
    }
    if (logoutShowsMessage(type)) {
        try {
            co_await showLogoutMessage(reason, logoutMessageIsSuccess(type));
        } catch (...) {
            logError(QStringLiteral("BaseLogoutHandler showLogoutMessage 异常: ") +
                     errorText(std::current_exception()));
        }
    }
    // Reset ahead of the navigation, so the sign-in page opens with the interceptor already reset.
    net::ConnectionErrorInterceptor::instance().reset();
    try {
        co_await navigateToLogin();
    } catch (...) {
        logError(QStringLiteral("BaseLogoutHandler navigateToLogin 异常: ") + errorText(std::current_exception()));
    }
    // Stamped after the navigation, so its time marks the end of the logout, whereas
    // lastLogoutStartedAt holds the start.
    const LogoutEvent event(reason, type, QDateTime::fromMSecsSinceEpoch(nowMs()));
    log(QStringLiteral("登出事件: ") + toString(event.type) + QStringLiteral(", 原因: ") + toString(event.reason) +
        QStringLiteral(", 时间: ") + event.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    log(QStringLiteral("BaseLogoutHandler 登出完成"));
}

void BaseLogoutHandler::log(const QString& message) { kit::logInfo(kBaseLogoutHandlerTag, message); }

void BaseLogoutHandler::logError(const QString& message) { kit::logError(kBaseLogoutHandlerTag, message); }

// An exception_ptr cannot be inspected directly, so it is rethrown to reach its type. A null
// pointer gives an empty text, which serverLogout reads as success; inside a catch block the
// pointer is not null.
QString BaseLogoutHandler::errorText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return {};
}

QCoro::Task<bool> LogoutSeam::logout(QString reason, QString type) {
    if (!service_) {
        kit::logError(kBaseLogoutHandlerTag,
                      QStringLiteral("Logout skipped, global handler missing (reason=%1 type=%2)").arg(reason, type));
        co_return false;
    }
    // An unknown type name is treated as a normal logout instead of being refused.
    const LogoutType t = logoutTypeFromName(type).value_or(LogoutType::normal);
    // An error that performLogout rethrows passes through here to the caller, so true means the
    // logout returned normally.
    co_await service_->logout(logoutReasonFromName(reason), t);
    co_return true;
}
