#pragma once

#include "shared/modules/mfa_forced/forced_mfa_mode.h"
#include "shared/net/net_services.h"

#include "shared/models/auth_flow.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kit {
class Deps;
}

class UserModel;

namespace doro {

// Shows the gate prompt for a mode; completes once the prompt has been closed.
class ForcedMfaPresenter {
public:
    virtual ~ForcedMfaPresenter() = default;
    virtual QCoro::Task<> present(ForcedMfaMode mode) = 0;
};

// Turns the manager's "MFA needed" into one forced detour: decides setup or verify from a resumed
// flow, records the pending gate and hands the mode to the presenter. At most one gate runs at a
// time; a gate that arrives while a sign-out runs (or within 3 s of one) is ignored. The login
// service and the user model are looked up in the registry it is given when a gate is resolved
// (without one, or without a login service, the gate code alone decides).
class MfaGatekeeper {
public:
    static MfaGatekeeper& instance();

    static bool isMfaGateCode(const QString& code);
    // `verify` for the gate code, none for any other.
    static std::optional<ForcedMfaMode> modeFromCode(const QString& code);
    // setup for an MFA-setup state; for MFA verify: setup when the loaded user has no MFA method of
    // its own or the flow offers no method, verify otherwise; none for any other state.
    static std::optional<ForcedMfaMode> modeFromFlowResult(const AuthFlowResult& result, const UserModel* user);

    void setPresenter(ForcedMfaPresenter* presenter) { presenter_ = presenter; }
    void setRegistry(kit::Deps* registry) { registry_ = registry; }
    ForcedMfaPresenter* presenter() const { return presenter_; }
    bool busy() const { return busy_; }

    QCoro::Task<> handleErrorCode(QString code);
    QCoro::Task<std::optional<ForcedMfaMode>> resolveMode(QString code);

    // Completes when the pending gate has been removed from storage.
    static QCoro::Task<> clearPending();
    // What logoutIfPendingOnStartup did.
    enum class PendingGateOutcome {
        none,           // no gate or no access token stored, or a stored value naming no mode (cleared)
        signedOut,      // cleared, and the sign-out through `logout` has run (or failed, logged)
        handlerMissing  // cleared, but there is no logout handler: nobody signed out
    };
    // A gate left pending by the last run, with a stored access token: cleared, then the sign-out
    // with reason and type "tokenExpired" through `logout`.
    static QCoro::Task<PendingGateOutcome> logoutIfPendingOnStartup(net::LogoutHandler* logout);

private:
    MfaGatekeeper() = default;
    static bool logoutInProgress();

    ForcedMfaPresenter* presenter_ = nullptr;
    kit::Deps* registry_ = nullptr;
    bool busy_ = false;
};

// The manager client's MFA-gate seam: starts the gatekeeper for the gate code, not awaited.
class GatekeeperMfaGateSeam final : public net::MfaGatePresenter {
public:
    bool present(const QString& code) override;
};

}  // namespace doro
