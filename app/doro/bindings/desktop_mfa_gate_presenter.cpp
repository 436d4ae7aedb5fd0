/*
 * Shows the forced-MFA prompt and, when the user continues, leads to the page for the same mode.
 * present() waits for the prompt's task, while the continue action runs as a separately spawned
 * task.
 */
#include "doro/bindings/desktop_mfa_gate_presenter.h"

#include "doro/common/utils/window_size.h"
#include "shared/modules/mfa_forced/mfa_gate_prompt_dialog.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/navigator.h"
#include "kit/overlay.h"

#include <QVariant>

#include <exception>

namespace doro {

QCoro::Task<> DesktopMfaGatePresenter::present(ForcedMfaMode mode) {
    kit::OverlayLayer* layer = kit::OverlayLayer::instance();
    auto prompt = MfaGatePromptDialog::show(
        layer, mode, [mode] { kit::spawn(continueToForcedPage(mode), QStringLiteral("mfaGateContinue")); }, logout_);
    co_await std::move(prompt);
}

// Static, with the mode taken by value, so the spawned continuation does not depend on the
// presenter that showed the prompt.
QCoro::Task<> DesktopMfaGatePresenter::continueToForcedPage(ForcedMfaMode mode) {
    if (kit::OverlayLayer* layer = kit::OverlayLayer::instance(); layer && layer->isDialogOpen())
        layer->closeTopDialog();
    // A standard exception from resizing is logged and swallowed, so the push to "/mfa" below
    // still happens.
    try {
        auto max = WindowSizeUtil::updateMaxSize(WindowSize::narrow());
        co_await std::move(max);
        auto min = WindowSizeUtil::updateMinSize(WindowSize::narrow());
        co_await std::move(min);
        auto size = WindowSizeUtil::setWindowSize(WindowSize::narrow());
        co_await std::move(size);
    } catch (const std::exception& e) {
        kit::logError(QStringLiteral("MfaGate"), QStringLiteral("window size failed: ") + QString::fromUtf8(e.what()));
    }
    if (kit::Navigator* nav = kit::Navigator::root()) nav->push(QStringLiteral("/mfa"), QVariant::fromValue(mode));
}

}  // namespace doro
