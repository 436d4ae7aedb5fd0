#pragma once

#include "doro/common/utils/window_manager.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace doro {

class WindowManagerUtil;

// The close request of the operating system: ignored while the window is being destroyed; signed
// out, the program ends; signed in, the window hides and the app stays in the notification area.
class WindowCloseListener final : public WindowListener {
public:
    explicit WindowCloseListener(WindowManagerUtil& util) : util_(util) {}
    void onWindowClose() override;

private:
    WindowManagerUtil& util_;
};

// The process-wide window helper: close interception, show-and-activate, hide and exit, through
// the process-wide WindowManager.
class WindowManagerUtil {
public:
    static WindowManagerUtil& instance();
    // For tests: a fresh instance in place of the process-wide one.
    static void resetInstanceForTest();

    // Once only: prevent-close on and the close listener installed.
    QCoro::Task<> init();
    // Restores a minimised window and shows a hidden one (each followed by a 50 ms wait on the
    // kit clock), then focuses it and keeps it in the task bar. Failures are printed, not thrown.
    QCoro::Task<> showAndActivateWindow();
    // Keeps the window in the task bar, then hides it. Failures are printed, not thrown.
    QCoro::Task<> hideWindow();
    // Marks the window as going, lets it close and destroys it, which ends the program.
    QCoro::Task<> exit();

    bool initialised() const { return initialised_; }
    bool exiting() const { return exiting_; }

private:
    friend class WindowCloseListener;
    WindowManagerUtil() = default;

    bool initialised_ = false;
    bool exiting_ = false;
    std::unique_ptr<WindowCloseListener> listener_;
};

}  // namespace doro
