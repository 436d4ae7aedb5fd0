#include "shared/net/interceptors/token_refresh_interceptor.h"

#include "shared/net/error_codes.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/net_services.h"

#include "kit/deps.h"

namespace net {
namespace {
const QString kTag = QStringLiteral("TokenRefresh");
}

TokenRefreshInterceptor& TokenRefreshInterceptor::instance() {
    static TokenRefreshInterceptor* i = new TokenRefreshInterceptor;
    return *i;
}

GrpcClient* TokenRefreshInterceptor::client() {
    if (!client_) client_ = kit::Deps::instance().tryFind<GrpcClient>();
    return client_;
}

bool TokenRefreshInterceptor::isTokenExpiredError(const NetError& error) {
    if (auto code = GrpcErrorMessage::getErrorCode(error); code && ErrorCodes::isAuthFailure(*code)) return true;
    const QString lower = error.toString().toLower();
    return lower.contains(QLatin1String("token has expired")) || lower.contains(QLatin1String("invalid token"));
}

void TokenRefreshInterceptor::reset() {
    logoutTriggered_ = false;
    refreshInFlight_.reset();
    logoutInProgress_.reset();
    netInfo(QStringLiteral("Token refresh state reset after login"), kTag);
}

QCoro::Task<bool> TokenRefreshInterceptor::handleTokenRefresh(NetError error) {
    if (logoutTriggered_) {
        netInfo(QStringLiteral("Token refresh skipped, logout already triggered"), kTag);
        co_return false;
    }
    if (GrpcErrorMessage::getErrorCode(error) == ErrorCodes::kAccountDisabled) {
        netWarning(QStringLiteral("Token refresh blocked, fatal auth error"), kTag);
        co_await synchronizedLogout();
        co_return false;
    }
    if (isTokenExpiredError(error)) co_return co_await singleFlightRefresh();
    co_return false;
}

QCoro::Task<bool> TokenRefreshInterceptor::refreshTokenForAuthFailure() {
    netInfo(QStringLiteral("Token refresh requested source=getUserInfo"), kTag);
    co_return co_await singleFlightRefresh();
}

QCoro::Task<bool> TokenRefreshInterceptor::singleFlightRefresh() {
    if (logoutTriggered_) co_return false;
    auto& s = NetServices::instance();
    const bool hasAccess = !s.accessToken().isEmpty();
    const bool hasRefresh = !s.refreshToken().isEmpty();
    netInfo(QStringLiteral("Token refresh check hasAccessToken=%1 hasRefreshToken=%2").arg(hasAccess).arg(hasRefresh),
            kTag);
    if (!hasRefresh) {
        netWarning(QStringLiteral("Token refresh blocked, refresh token missing"), kTag);
        co_await synchronizedLogout();
        co_return false;
    }
    if (refreshInFlight_) {
        netInfo(QStringLiteral("Token refresh waiting for in-flight request"), kTag);
        auto pending = refreshInFlight_;
        try {
            co_return co_await *pending;
        } catch (...) {
            co_return false;
        }
    }
    auto mine = std::make_shared<kit::Completer<bool>>();
    refreshInFlight_ = mine;
    netInfo(QStringLiteral("Token refresh started"), kTag);
    const bool ok = co_await runRefreshCall(mine);
    mine->complete(ok);
    if (refreshInFlight_ == mine) refreshInFlight_.reset();
    co_return ok;
}

QCoro::Task<bool> TokenRefreshInterceptor::runRefreshCall(std::shared_ptr<kit::Completer<bool>> /*mine*/) {
    auto& s = NetServices::instance();
    NetError failure;
    bool failed = false;
    try {
        const QString refresh = s.refreshToken();
        if (refresh.isEmpty()) throw NetException(NetError::exception(QStringLiteral("Refresh token is empty")));
        GrpcClient* c = client();
        if (!c) throw std::logic_error("no GrpcClient registered");
        pb::Auth::Tokens request;
        request.set_access_token(s.accessToken().toStdString());
        request.set_refresh_token(refresh.toStdString());
        CallOptions options;
        options.timeout = std::chrono::milliseconds(15'000);
        const pb::Auth::Tokens answer = co_await c->stub().authRefreshToken(request, options);
        if (logoutTriggered_ || s.accessToken().isEmpty()) {
            netInfo(QStringLiteral("Token refresh answer dropped: signed out meanwhile"), kTag);
            co_return false;
        }
        s.updateToken(QString::fromStdString(answer.access_token()), QString::fromStdString(answer.refresh_token()));
        netInfo(QStringLiteral("Token refresh succeeded hasAccessToken=%1 hasRefreshToken=%2")
                    .arg(!answer.access_token().empty())
                    .arg(!answer.refresh_token().empty()),
                kTag);
        co_return true;
    } catch (...) {
        failure = netErrorFromCurrentException();
        failed = true;
    }
    if (failed) {
        netWarning(QStringLiteral("Token refresh failed: %1").arg(failure.toString()), kTag);
        if (s.refreshToken().isEmpty() || isTokenExpiredError(failure)) co_await synchronizedLogout();
    }
    co_return false;
}

QCoro::Task<> TokenRefreshInterceptor::synchronizedLogout() {
    if (logoutTriggered_) {
        netInfo(QStringLiteral("Logout skipped, already running"), kTag);
        if (auto running = logoutInProgress_; running && !running->isCompleted()) co_await *running;
        co_return;
    }
    auto& s = NetServices::instance();
    if (!s.hasLogoutHandler || !s.hasLogoutHandler()) {
        netError(QStringLiteral("Logout skipped, global handler missing"), kTag);
        co_return;
    }
    logoutTriggered_ = true;
    auto mine = std::make_shared<kit::Completer<>>();
    logoutInProgress_ = mine;
    netInfo(QStringLiteral("Logout started reason=tokenExpired"), kTag);
    bool failed = false;
    QString error;
    try {
        co_await s.logout(QStringLiteral("tokenExpired"), QStringLiteral("tokenExpired"));
    } catch (const std::exception& e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        error = QStringLiteral("unknown error");
    }
    if (failed) {
        netError(QStringLiteral("Logout failed: %1").arg(error), kTag);
        logoutTriggered_ = false;
    }
    mine->complete();
    if (logoutInProgress_ == mine) logoutInProgress_.reset();
}

}  // namespace net
