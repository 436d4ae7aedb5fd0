/*
 * Turns a server answer that demands MFA into one prompt, and signs out a session whose prompt was
 * left open by an earlier run. A gate code enters through GatekeeperMfaGateSeam::present, which
 * spawns handleErrorCode. That drops the code if a sign-out or another gate is in the way, has
 * resolveMode choose setup or verify, stores the choice and waits for the presenter. The stored
 * value links the two halves: it blocks further prompts until clearPending removes it, and
 * logoutIfPendingOnStartup reads it at the next start. The presenter and the registry must be set
 * on the singleton beforehand.
 */
#include "shared/modules/mfa_forced/mfa_gatekeeper.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/models/user_model.h"
#include "shared/net/error_codes.h"
#include "shared/net/services/login_service.h"
#include "shared/services/logout/base_logout_handler.h"
#include "shared/services/logout/logout_locker.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/log.h"

#include <QScopeGuard>

namespace doro {

namespace {
const QString kMfaGatekeeperTag = QStringLiteral("MfaGate");

// A pending gate value; an unknown one is cleared and counts as none.
QCoro::Task<std::optional<ForcedMfaMode>> storedGate(bool* pending) {
    // The bool reports a usable stored gate. It lives in the caller's coroutine frame, so the
    // pointer stays valid while the clearing below is awaited.
    const QString stored = UserLoginStorage::getPendingMfaGate();
    *pending = false;
    if (stored.isEmpty()) co_return std::nullopt;
    const auto mode = forcedMfaModeFromStorage(stored);
    if (mode) {
        *pending = true;
        co_return mode;
    }
    kit::logWarning(kMfaGatekeeperTag, QStringLiteral("pending MFA gate names no known mode, cleared"));
    auto clear = UserLoginStorage::clearPendingMfaGate();
    co_await std::move(clear);
    co_return std::nullopt;
}
}  // namespace

MfaGatekeeper& MfaGatekeeper::instance() {
    static MfaGatekeeper gatekeeper;
    return gatekeeper;
}

bool MfaGatekeeper::isMfaGateCode(const QString& code) { return net::ErrorCodes::isMfaGateCode(code); }

std::optional<ForcedMfaMode> MfaGatekeeper::modeFromCode(const QString& code) {
    if (isMfaGateCode(code)) return ForcedMfaMode::verify;
    return std::nullopt;
}

std::optional<ForcedMfaMode> MfaGatekeeper::modeFromFlowResult(const AuthFlowResult& result, const UserModel* user) {
    if (result.state == LoginFlowState::mfaSetup) return ForcedMfaMode::setup;
    if (result.state != LoginFlowState::mfaVerify) return std::nullopt;
    // Only a loaded user, one with an account id, can overrule the flow. With no TOTP and no
    // e-mail or phone method of its own the result is setup, even if the flow lists methods to
    // verify with.
    if (user && !user->accountId.isEmpty()) {
        const MfaMethods& own = user->mfaMethods();
        if (!own.totp && own.email.isEmpty() && own.phone.isEmpty()) return ForcedMfaMode::setup;
    }
    // One specified method is enough for verify; an empty list, or one holding only unspecified
    // entries, falls through to setup.
    for (const MfaMethodInfo& info : result.mfaMethods)
        if (info.method != MfaMethod::unspecified) return ForcedMfaMode::verify;
    return ForcedMfaMode::setup;
}

bool MfaGatekeeper::logoutInProgress() { return LogoutLocker::locked() || BaseLogoutHandler::hasRecentLogout(); }

// The code is taken by value because the spawned coroutine outlives the caller's string.
QCoro::Task<> MfaGatekeeper::handleErrorCode(QString code) {
    if (!isMfaGateCode(code) || logoutInProgress() || busy_) co_return;
    // Set before the first suspension, so a second gate code arriving during any of the awaits
    // below is turned away. The scope guard resets it on each way out, exceptions included, which
    // also means it stays set for as long as the prompt is open.
    busy_ = true;
    auto clearBusy = qScopeGuard([this] { busy_ = false; });
    bool pending = false;
    auto stored = storedGate(&pending);
    co_await std::move(stored);
    // A gate already on record means its prompt was shown and clearPending has not run since, so
    // no second one opens.
    if (pending) co_return;

    auto resolve = resolveMode(code);
    const std::optional<ForcedMfaMode> mode = co_await std::move(resolve);
    if (!mode) co_return;
    // A sign-out may have started while the manager answered.
    if (logoutInProgress()) co_return;
    // Checked before the mode is stored; otherwise a gate nobody could see would be recorded and
    // would block later ones.
    if (!presenter_) {
        kit::logError(kMfaGatekeeperTag, QStringLiteral("MFA gate presenter missing for ") + toString(*mode));
        co_return;
    }
    // Stored before the prompt opens, so that a run which ends with the prompt still showing
    // leaves a trace for logoutIfPendingOnStartup.
    UserLoginStorage::setPendingMfaGate(storageValue(*mode));
    auto shown = presenter_->present(*mode);
    co_await std::move(shown);
}

// Asks the login service to resume the flow and reads the mode from its state. A missing service,
// an exception, a failed call or a state unrelated to MFA all end in modeFromCode, which gives
// verify for the gate code.
QCoro::Task<std::optional<ForcedMfaMode>> MfaGatekeeper::resolveMode(QString code) {
    net::LoginService* login = registry_ ? registry_->tryFind<net::LoginService>() : nullptr;
    if (!login) {
        kit::logError(kMfaGatekeeperTag, QStringLiteral("MFA gate flowResume failed: no login service"));
        co_return modeFromCode(code);
    }
    try {
        auto call = login->flowResume();
        const auto result = co_await std::move(call);
        if (result.isSuccess && result.data) {
            if (const auto mode =
                    modeFromFlowResult(*result.data, registry_ ? registry_->tryFind<UserModel>() : nullptr))
                co_return mode;
        }
    } catch (const std::exception& e) {
        kit::logError(kMfaGatekeeperTag, QStringLiteral("MFA gate flowResume failed: ") + QString::fromUtf8(e.what()));
    }
    co_return modeFromCode(code);
}

QCoro::Task<> MfaGatekeeper::clearPending() {
    auto clear = UserLoginStorage::clearPendingMfaGate();
    co_await std::move(clear);
}

QCoro::Task<MfaGatekeeper::PendingGateOutcome> MfaGatekeeper::logoutIfPendingOnStartup(net::LogoutHandler* logout) {
    const QString stored = UserLoginStorage::getPendingMfaGate();
    if (stored.isEmpty()) co_return PendingGateOutcome::none;
    if (!forcedMfaModeFromStorage(stored)) {
        kit::logWarning(kMfaGatekeeperTag, QStringLiteral("pending MFA gate names no known mode, cleared"));
        auto clear = clearPending();
        co_await std::move(clear);
        co_return PendingGateOutcome::none;
    }
    // Without a stored access token nothing is signed out, and the gate value stays in storage.
    if (UserLoginStorage::getAccessToken().isEmpty()) co_return PendingGateOutcome::none;
    // Cleared ahead of the sign-out, so a missing handler or a failing sign-out does not repeat
    // the whole procedure at each start.
    auto clear = clearPending();
    co_await std::move(clear);
    if (!logout) {
        kit::logError(kMfaGatekeeperTag, QStringLiteral("MFA pending logout skipped: global handler missing"));
        co_return PendingGateOutcome::handlerMissing;
    }
    try {
        auto signOut = logout->logout(QStringLiteral("tokenExpired"), QStringLiteral("tokenExpired"));
        co_await std::move(signOut);
    } catch (const std::exception& e) {
        kit::logError(kMfaGatekeeperTag, QStringLiteral("MFA pending logout failed: ") + QString::fromUtf8(e.what()));
    }
    co_return PendingGateOutcome::signedOut;
}

bool GatekeeperMfaGateSeam::present(const QString& code) {
    if (!MfaGatekeeper::isMfaGateCode(code)) return false;
    // Returns true as soon as the work is spawned. That means the code was recognised, not that a
    // prompt appears: handleErrorCode may still drop it.
    kit::spawn(MfaGatekeeper::instance().handleErrorCode(code), QStringLiteral("mfaGate"));
    return true;
}

}  // namespace doro
