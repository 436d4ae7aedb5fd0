#pragma once

#include "shared/modules/mfa_forced/mfa_gatekeeper.h"

#include <qcoro/qcorotask.h>

class LogoutService;

namespace doro {

// The desktop's gate presenter: the prompt; its continue action closes the open dialog, narrows
// the window (maximum, minimum, then size 384 x 732) and pushes "/mfa" with the mode. Its sign-out
// goes through `logout`.
class DesktopMfaGatePresenter final : public ForcedMfaPresenter {
public:
    explicit DesktopMfaGatePresenter(LogoutService* logout) : logout_(logout) {}
    QCoro::Task<> present(ForcedMfaMode mode) override;

    static QCoro::Task<> continueToForcedPage(ForcedMfaMode mode);

private:
    LogoutService* logout_;
};

}  // namespace doro
