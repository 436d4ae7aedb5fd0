/*
 * Renews expired tokens and signs the user out when renewal cannot help. Errors are sorted into
 * fatal, expired or unrelated; expired ones join a single refresh call, which stores the new
 * tokens or falls through to logout. A logout latch stops further refreshes, and callers arriving
 * during a logout wait for it. After a successful logout the latch stays set, so reset() has to
 * run at the next login before any refresh can work again.
 */
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/doro_client_stub.h"

#include "shared/net/doro_client_methods.h"
#include "shared/net/error_codes.h"
#include "shared/net/grpc_client.h"
#include "shared/net/grpc_error_message.h"

#include "kit/deps.h"

namespace net {
namespace {
const QString kTokenRefreshInterceptorTag = QStringLiteral("TokenRefresh");
}

TokenRefreshInterceptor& TokenRefreshInterceptor::instance() {
    static TokenRefreshInterceptor* i = new TokenRefreshInterceptor;
    return *i;
}

GrpcClient* TokenRefreshInterceptor::client() {
    // Looked up lazily and again after the client is destroyed, because the weak pointer is then
    // null.
    if (!client_) client_ = kit::Deps::instance().tryFind<GrpcClient>();
    return client_;
}

// A structured auth code decides first; errors without one are judged by wording, ignoring case,
// so "Token has expired" counts.
bool TokenRefreshInterceptor::isTokenExpiredError(const NetError& error) {
    if (auto code = GrpcErrorMessage::getErrorCode(error); code && ErrorCodes::isAuthFailure(*code)) return true;
    const QString lower = error.toString().toLower();
    return lower.contains(QLatin1String("token has expired")) || lower.contains(QLatin1String("invalid token"));
}

void TokenRefreshInterceptor::reset() {
    logoutTriggered_ = false;
    // A fresh flight keeps the new session from joining a refresh begun in the old one.
    refresh_ = std::make_unique<kit::SingleFlight<bool>>();
    // Drops this reference only; a logout still running holds its own and can complete its
    // waiters.
    logoutInProgress_.reset();
    netInfo(QStringLiteral("Token refresh state reset after login"), kTokenRefreshInterceptorTag);
}

QCoro::Task<bool> TokenRefreshInterceptor::handleTokenRefresh(NetError error) {
    if (logoutTriggered_) {
        netInfo(QStringLiteral("Token refresh skipped, logout already triggered"), kTokenRefreshInterceptorTag);
        co_return false;
    }
    // An error without an envelope yields an empty optional, which compares unequal here. This
    // test comes before the expiry test so that a disabled account is signed out without trying a
    // refresh.
    if (GrpcErrorMessage::getErrorCode(error) == ErrorCodes::kAccountDisabled) {
        netWarning(QStringLiteral("Token refresh blocked, fatal auth error"), kTokenRefreshInterceptorTag);
        co_await synchronizedLogout();
        co_return false;
    }
    if (isTokenExpiredError(error)) co_return co_await singleFlightRefresh();
    co_return false;
}

// Takes no error to classify: the caller has already established an auth failure.
QCoro::Task<bool> TokenRefreshInterceptor::refreshTokenForAuthFailure() {
    netInfo(QStringLiteral("Token refresh requested source=getUserInfo"), kTokenRefreshInterceptorTag);
    co_return co_await singleFlightRefresh();
}

QCoro::Task<bool> TokenRefreshInterceptor::singleFlightRefresh() {
    // Repeated here because refreshTokenForAuthFailure() arrives without having checked the latch.
    if (logoutTriggered_) co_return false;
    GrpcClient* c = client();
    if (!c) {
        netError(QStringLiteral("Token refresh impossible: no GrpcClient registered"), kTokenRefreshInterceptorTag);
        co_return false;
    }
    TokenStore* tokens = c->services().tokens;
    const bool hasAccess = !tokens->accessToken().isEmpty();
    const bool hasRefresh = !tokens->refreshToken().isEmpty();
    // Logs whether the tokens exist, never their values.
    netInfo(QStringLiteral("Token refresh check hasAccessToken=%1 hasRefreshToken=%2").arg(hasAccess).arg(hasRefresh),
            kTokenRefreshInterceptorTag);
    // Without a refresh token there is nothing to send, so the session ends here; a missing access
    // token alone does not stop the refresh.
    if (!hasRefresh) {
        netWarning(QStringLiteral("Token refresh blocked, refresh token missing"), kTokenRefreshInterceptorTag);
        co_await synchronizedLogout();
        co_return false;
    }
    if (refresh_->running())
        netInfo(QStringLiteral("Token refresh waiting for in-flight request"), kTokenRefreshInterceptorTag);
    // Named objects only: GCC 12 destroys some temporaries of a co_await expression twice.
    std::function<QCoro::Task<bool>()> work = [this, client = QPointer<GrpcClient>(c)] {
        netInfo(QStringLiteral("Token refresh started"), kTokenRefreshInterceptorTag);
        return runRefreshCall(client);
    };
    bool ok = false;
    // Callers are promised a bool, so anything thrown by the flight counts as a failed refresh.
    try {
        QCoro::Task<bool> flight = refresh_->run(std::move(work));
        ok = co_await flight;
    } catch (...) {
        ok = false;
    }
    co_return ok;
}

// The catch block just records the failure, because C++ forbids co_await inside a handler and the
// logout has to be awaited.
QCoro::Task<bool> TokenRefreshInterceptor::runRefreshCall(QPointer<GrpcClient> c) {
    NetError failure;
    bool failed = false;
    try {
        if (!c) throw std::logic_error("no GrpcClient registered");
        TokenStore* tokens = c->services().tokens;
        // Read again instead of being passed in, since the store may have changed before this call
        // runs.
        const QString refresh = tokens->refreshToken();
        if (refresh.isEmpty()) throw NetException(NetError::exception(QStringLiteral("Refresh token is empty")));
        pb::Auth::Tokens request;
        request.set_access_token(tokens->accessToken().toStdString());
        request.set_refresh_token(refresh.toStdString());
        const CallOptions options = MethodRule::get("AuthRefreshToken").callOptions(*tokens);
        const pb::Auth::Tokens answer = co_await c->stub().authRefreshToken(request, options);
        // The client can be destroyed during the await; leaving here avoids using the token store
        // obtained through it.
        if (!c) co_return false;
        // A sign-out during the await must win: storing the answer would put tokens back into a
        // session that has ended.
        if (logoutTriggered_ || tokens->accessToken().isEmpty()) {
            netInfo(QStringLiteral("Token refresh answer dropped: signed out meanwhile"), kTokenRefreshInterceptorTag);
            co_return false;
        }
        tokens->updateTokens(QString::fromStdString(answer.access_token()),
                             QString::fromStdString(answer.refresh_token()));
        netInfo(QStringLiteral("Token refresh succeeded hasAccessToken=%1 hasRefreshToken=%2")
                    .arg(!answer.access_token().empty())
                    .arg(!answer.refresh_token().empty()),
                kTokenRefreshInterceptorTag);
        co_return true;
    } catch (...) {
        failure = netErrorFromCurrentException();
        failed = true;
    }
    if (failed) {
        netWarning(QStringLiteral("Token refresh failed: %1").arg(failure.toString()), kTokenRefreshInterceptorTag);
        // Logout follows when no refresh token is left or the server rejects the tokens. A refresh
        // that fails with a plain "Connection reset" while a refresh token remains returns false
        // and keeps the user signed in.
        const bool noRefresh = !c || c->services().tokens->refreshToken().isEmpty();
        // Awaited inside the flight, so callers sharing this refresh do not resume until the
        // logout attempt is over.
        if (noRefresh || isTokenExpiredError(failure)) co_await synchronizedLogout();
    }
    co_return false;
}

QCoro::Task<> TokenRefreshInterceptor::synchronizedLogout() {
    if (logoutTriggered_) {
        netInfo(QStringLiteral("Logout skipped, already running"), kTokenRefreshInterceptorTag);
        // The local shared_ptr keeps the completer alive if reset() drops the member during the
        // wait. The waiter returns without learning whether the logout succeeded.
        if (auto running = logoutInProgress_; running && !running->isCompleted()) co_await *running;
        co_return;
    }
    GrpcClient* c = client();
    if (!c) {
        netError(QStringLiteral("Logout skipped, no GrpcClient registered"), kTokenRefreshInterceptorTag);
        co_return;
    }
    LogoutHandler* handler = c->services().logout;
    // Set before the first suspension, so a second caller takes the waiting branch, and auth
    // errors raised by the logout's own calls start no new refresh.
    logoutTriggered_ = true;
    auto mine = std::make_shared<kit::Completer<>>();
    logoutInProgress_ = mine;
    netInfo(QStringLiteral("Logout started reason=tokenExpired"), kTokenRefreshInterceptorTag);
    bool failed = false;
    QString error;
    try {
        // A false answer and an exception are handled alike: both mean the user is still signed in
        // as far as this class knows.
        if (!co_await handler->logout(QStringLiteral("tokenExpired"), QStringLiteral("tokenExpired"))) {
            failed = true;
            error = QStringLiteral("the logout handler did not sign out");
        }
    } catch (const std::exception& e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        error = QStringLiteral("unknown error");
    }
    if (failed) {
        netError(QStringLiteral("Logout failed: %1").arg(error), kTokenRefreshInterceptorTag);
        // Reopens the latch so that a later auth failure can try the logout again.
        logoutTriggered_ = false;
    }
    // Completes after the latch has its final value, and on failure too, so waiters are not left
    // hanging.
    mine->complete();
    // A reset() followed by another logout may have installed a newer completer during the await;
    // that one must stay for its own waiters.
    if (logoutInProgress_ == mine) logoutInProgress_.reset();
}

}  // namespace net
