/*
 * Drives the start-up screen: it decides between the sign-in page and home and goes there once.
 * startSplashFlow waits for the stored tokens, then takes one of three ways: no access token leads
 * to sign-in, a pending MFA gate to a sign-out attempt, and otherwise tryAutoLogin checks the
 * session within a time limit. The steps share navigated_, which canProceed reads, so that whoever
 * sets it first keeps the others from navigating. Since the controller may be destroyed while a
 * coroutine waits, those that go on using members test a QPointer first.
 */
#include "shared/modules/splash/common_splash_controller.h"

#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/modules/mfa_forced/mfa_gatekeeper.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"
#include "shared/net/services/login_service.h"
#include "shared/net/services/user_service.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>

#include <memory>

namespace doro {

namespace {

const QString kCommonSplashControllerTag = QStringLiteral("SplashController");

QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Services may be null here; the flow tests them at the point of use, so a missing one changes the
// path instead of stopping start-up.
CommonSplashServices CommonSplashServices::fromDeps(kit::Deps& deps) {
    CommonSplashServices s;
    s.login = deps.tryFind<net::LoginService>();
    s.user = deps.tryFind<net::UserService>();
    s.manager = deps.tryFind<DoroManager>();
    s.client = deps.tryFind<net::GrpcClient>();
    s.logout = deps.tryFind<net::LogoutHandler>();
    s.tunnel = deps.tryFind<TunnelStopper>();
    return s;
}

CommonSplashController::CommonSplashController(CommonSplashServices services, CommonSplashConfig config)
    : services_(services), config_(std::move(config)) {}

void CommonSplashController::onReady() {
    if (started_) return;
    started_ = true;
    kit::logDebug(kCommonSplashControllerTag, QStringLiteral("onReady - 开始启动流程"));
    kit::spawn(startSplashFlow(), QStringLiteral("splash flow"));
}

// False also while a logout handler is at work, because navigated_ is then set in advance, not
// just on a page change.
bool CommonSplashController::canProceed() const { return !closed_ && !isClosed() && !navigated_; }

void CommonSplashController::navigateToLogin() {
    if (!canProceed()) return;
    navigated_ = true;
    emitUiAction(UiActionType::commonNavigate, config_.loginRoute);
}

void CommonSplashController::navigateToHome() {
    if (!canProceed()) return;
    navigated_ = true;
    emitUiAction(UiActionType::commonNavigate, config_.homeRoute);
}

QCoro::Task<> CommonSplashController::startSplashFlow() {
    QPointer<CommonSplashController> self(this);
    co_await UserLoginStorage::secureTokensReady();
    if (!self) co_return;
    if (UserLoginStorage::getAccessToken().isEmpty()) {
        kit::logDebug(kCommonSplashControllerTag,
                      QStringLiteral("no access token, sign-in after the minimum display time"));
        // The minimum display time is kept on this path alone; the automatic sign-in takes
        // whatever its check needs.
        co_await kit::sleepFor(config_.minimumDisplayMs);
        if (self && canProceed()) navigateToLogin();
        co_return;
    }
    if (!UserLoginStorage::getPendingMfaGate().isEmpty()) {
        kit::logDebug(kCommonSplashControllerTag, QStringLiteral("pending MFA gate on start-up"));
        // Blocks this controller's own navigation while the logout handler runs. It stays set
        // after signedOut and is taken back otherwise, because clearTokenAndGoLogin and the end of
        // tryAutoLogin do nothing while canProceed is false.
        navigated_ = true;
        const auto outcome = co_await MfaGatekeeper::logoutIfPendingOnStartup(services_.logout);
        if (!self) co_return;
        if (outcome == MfaGatekeeper::PendingGateOutcome::signedOut) co_return;
        navigated_ = false;
        if (outcome == MfaGatekeeper::PendingGateOutcome::handlerMissing) {
            // The same local sign-out as a failed automatic sign-in.
            kit::logError(kCommonSplashControllerTag, QStringLiteral("MFA pending logout: signing out locally"));
            co_await clearTokenAndGoLogin();
            co_return;
        }
    }
    kit::logDebug(kCommonSplashControllerTag, QStringLiteral("access token present, automatic sign-in"));
    co_await tryAutoLogin();
}

QString CommonSplashController::resolveAddress() const {
    if (services_.manager) {
        // The last saved connection wins over the current address. The address may hold the
        // translated "pleaseSelect" text in place of a real one, so that counts as none.
        const QString last = services_.manager->history().getSavedLastConnection();
        if (!last.isEmpty()) return last;
        const QString current = services_.manager->address();
        if (!current.isEmpty() && current != kit::tr(QStringLiteral("pleaseSelect"))) return current;
    }
    return QString();
}

QCoro::Task<> CommonSplashController::tryAutoLogin() {
    QPointer<CommonSplashController> self(this);
    try {
        const QString address = resolveAddress();
        if (address.isEmpty()) {
            kit::logDebug(kCommonSplashControllerTag, QStringLiteral("no manager address, automatic sign-in failed"));
            co_await handleAutoLoginFailure();
            co_return;
        }
        // The check keeps running after the limit; its join still records the manager address.
        auto outcome = std::make_shared<kit::Completer<SessionCheck>>();
        // The values come in as parameters, not captures: parameters are copied into the
        // coroutine's frame, while the lambda object may be gone before the check ends. The
        // completer is shared because the check, the timer and this wait can end in different
        // orders.
        kit::spawn(
            [](QPointer<CommonSplashController> controller, QString a,
               std::shared_ptr<kit::Completer<SessionCheck>> done) -> QCoro::Task<> {
                SessionCheck check;
                try {
                    if (controller) check = co_await controller->connectAndValidateSession(a);
                } catch (...) {
                    done->completeError(std::current_exception());
                    co_return;
                }
                done->complete(check);
            }(self, address, outcome),
            QStringLiteral("splash session check"));
        // Ends the wait, not the check: past the limit the flow goes on with the same
        // SessionCheck{} that a failed connection gives.
        kit::Timer::singleShot(config_.sessionCheckLimitMs, this, [outcome] { outcome->complete(SessionCheck{}); });
        const SessionCheck result = co_await *outcome;
        if (!self) co_return;
        kit::logInfo(kCommonSplashControllerTag,
                     QStringLiteral("Splash auto login validation result: ok=%1 isTokenExpired=%2")
                         .arg(flag(result.ok), flag(result.isTokenExpired)));
        if (!canProceed()) co_return;
        // An expired session is the one result that signs the user out; with ok false for another
        // reason, such as a manager that could not be joined, home still opens.
        if (result.isTokenExpired) {
            kit::logDebug(kCommonSplashControllerTag, QStringLiteral("session expired"));
            co_await handleAutoLoginFailure(true);
            co_return;
        }
        kit::logDebug(kCommonSplashControllerTag, QStringLiteral("opening home, ok=") + flag(result.ok));
        navigateToHome();
    } catch (const std::exception& e) {
        // An exception from the check opens home as well, provided the controller still exists
        // after the wait.
        if (self && self->canProceed()) {
            kit::logDebug(kCommonSplashControllerTag,
                          QStringLiteral("automatic sign-in error: ") + QString::fromUtf8(e.what()));
            self->navigateToHome();
        }
    }
}

QCoro::Task<CommonSplashController::SessionCheck> CommonSplashController::connectAndValidateSession(QString address) {
    if (!services_.login) co_return SessionCheck{};
    // Taken before the first wait, so the rest of the coroutine works without touching the
    // controller, which can be destroyed while initGrpcClient runs.
    net::UserService* user = services_.user;
    const net::GrpcInitErrorType joined = co_await services_.login->initGrpcClient(address, false);
    if (joined != net::GrpcInitErrorType::success || !user) co_return SessionCheck{};
    // On the heap, so the callback can hold it even if it outlives this coroutine; it is read
    // after getUserInfo has finished.
    auto expired = std::make_shared<bool>(false);
    net::UserInfoOptions options;
    options.onFailure = [expired](bool isTokenExpired) { *expired = isTokenExpired; };
    const bool ok = co_await user->getUserInfo(options);
    co_return SessionCheck{*expired, ok};
}

QCoro::Task<> CommonSplashController::handleAutoLoginFailure(bool shouldShowTokenExpiredMessage) {
    QPointer<CommonSplashController> self(this);
    if (!canProceed()) co_return;
    const bool connected = services_.client && services_.client->grpcConnected();
    kit::logInfo(kCommonSplashControllerTag,
                 QStringLiteral("Splash auto login failure: shouldShowTokenExpiredMessage=%1 "
                                "accessTokenPresent=%2 refreshTokenPresent=%3 grpcConnected=%4")
                     .arg(flag(shouldShowTokenExpiredMessage), flag(!UserLoginStorage::getAccessToken().isEmpty()),
                          flag(!UserLoginStorage::getRefreshToken().isEmpty()), flag(connected)));
    // The tunnel is stopped before the sign-out. The screen may close during the wait, so both
    // self and canProceed are tested again.
    if (services_.tunnel) {
        try {
            co_await services_.tunnel->stopVpn();
        } catch (...) {
            // A tunnel that cannot be stopped does not keep the user signed in.
        }
        if (!self) co_return;
    }
    if (!canProceed()) co_return;
    if (!services_.logout) {
        kit::logDebug(kCommonSplashControllerTag, QStringLiteral("no global logout handler, signing out locally"));
        co_await clearTokenAndGoLogin();
        co_return;
    }
    // Set before the handler is called, so that other paths do not navigate while it runs. The
    // first argument below is empty unless an expired session is the reason.
    navigated_ = true;
    try {
        if (shouldShowTokenExpiredMessage)
            co_await services_.logout->logout(QStringLiteral("tokenExpired"), QStringLiteral("tokenExpired"));
        else co_await services_.logout->logout(QString(), QStringLiteral("autoLoginFailed"));
    } catch (const std::exception& e) {
        kit::logError(kCommonSplashControllerTag,
                      QStringLiteral("sign-out after automatic sign-in failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> CommonSplashController::clearTokenAndGoLogin() {
    QPointer<CommonSplashController> self(this);
    if (!canProceed()) co_return;
    // Tokens go before the client is shut down, so a slow or failing shutdown still leaves the
    // stored sign-in removed.
    co_await UserLoginStorage::removeAll();
    if (!self) co_return;
    if (services_.client) {
        try {
            co_await services_.client->shutdown(QStringLiteral("splash"));
        } catch (...) {
            // The client is being dropped anyway.
        }
        if (!self) co_return;
    }
    if (canProceed()) navigateToLogin();
}

}  // namespace doro
