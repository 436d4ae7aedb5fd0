/*
 * Decides what closing the window means and carries out showing, hiding and exiting through the
 * process-wide WindowManager. init() turns prevent-close on and installs a listener; from then on
 * a close request either hides the window or, with no stored user, ends the program. Showing and
 * hiding log their failures, while init() and exit() let them reach the caller.
 */
#include "doro/common/utils/window_manager_util.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include "kit/async.h"
#include "kit/clock.h"

#include <exception>

namespace doro {

namespace {

const QString kWindowManagerUtilTag = QStringLiteral("WindowManager");

std::unique_ptr<WindowManagerUtil>& storage() {
    static std::unique_ptr<WindowManagerUtil> util;
    return util;
}

WindowManager& requireWindowManager() {
    WindowManager* wm = WindowManager::instance();
    if (!wm) throw WindowManagerError("window requireWindowManager not initialised");
    return *wm;
}

// `e` must not be null, since rethrowing a null exception_ptr is undefined; the callers check it
// first.
QString describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

void WindowCloseListener::onWindowClose() {
    // exit() sets this flag before its first await, so a close request arriving during the
    // shutdown does not start a second exit or hide the window.
    if (util_.exiting_) return;
    if (UserLoginStorage::getUser().isEmpty()) {
        kit::spawn(util_.exit(), QStringLiteral("WindowManagerUtil.exit"));
    } else {
        kit::spawn(util_.hideWindow(), QStringLiteral("WindowManagerUtil.hideWindow"));
    }
}

WindowManagerUtil& WindowManagerUtil::instance() {
    if (!storage()) storage().reset(new WindowManagerUtil);
    return *storage();
}

void WindowManagerUtil::resetInstanceForTest() {
    // The WindowManager keeps a raw pointer to the listener, so it is removed before the reset
    // destroys it.
    if (storage() && storage()->listener_ && WindowManager::instance())
        WindowManager::instance()->removeListener(storage()->listener_.get());
    storage().reset(new WindowManagerUtil);
}

QCoro::Task<> WindowManagerUtil::init() {
    if (initialised_) co_return;
    // Set before the first await, so that a second call meanwhile installs nothing.
    initialised_ = true;
    try {
        WindowManager& wm = requireWindowManager();
        // Prevent-close comes first: if it is refused, no listener has been created or registered,
        // and a retry starts from the same state.
        co_await wm.setPreventClose(true);
        listener_ = std::make_unique<WindowCloseListener>(*this);
        wm.addListener(listener_.get());
    } catch (...) {
        // A refused init may be tried again.
        initialised_ = false;
        throw;
    }
}

QCoro::Task<> WindowManagerUtil::showAndActivateWindow() {
    std::exception_ptr failure;
    try {
        WindowManager& wm = requireWindowManager();
        // Both states are read before anything changes. A window that is minimised and hidden goes
        // through both branches and waits 2 x 50 = 100 ms before it gets the focus.
        const bool minimized = co_await wm.isMinimized();
        const bool visible = co_await wm.isVisible();
        if (minimized) {
            co_await wm.restore();
            co_await kit::sleepFor(50);
        }
        if (!visible) {
            co_await wm.show();
            co_await kit::sleepFor(50);
        }
        co_await wm.focus();
        co_await wm.setSkipTaskbar(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) logUtil().printDebug(QStringLiteral("显示窗口失败: ") + describe(failure), kWindowManagerUtilTag);
}

QCoro::Task<> WindowManagerUtil::hideWindow() {
    std::exception_ptr failure;
    try {
        WindowManager& wm = requireWindowManager();
        co_await wm.setSkipTaskbar(false);
        co_await wm.hide();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) logUtil().printDebug(QStringLiteral("隐藏窗口失败: ") + describe(failure), kWindowManagerUtilTag);
}

QCoro::Task<> WindowManagerUtil::exit() {
    exiting_ = true;
    WindowManager& wm = requireWindowManager();
    // Prevent-close is lifted before the window is destroyed.
    co_await wm.setPreventClose(false);
    co_await wm.destroy();
}

}  // namespace doro
