/*
 * Carries out the title bar's requests as coroutines on the shared WindowManager, with the stored
 * user deciding what closing means.
 */
#include "doro/common/widgets/custom_title_controller.h"

#include "doro/common/utils/window_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include <QCoreApplication>

namespace doro {

namespace {

const QString kCustomTitleControllerTag = QStringLiteral("CustomTitle");

// Throws instead of returning null, so callers can chain on the result; inside these coroutines
// the exception travels in the returned task and is rethrown where that is awaited.
WindowManager& manager() {
    WindowManager* wm = WindowManager::instance();
    if (!wm) throw WindowManagerError("window manager not initialised");
    return *wm;
}

}  // namespace

QCoro::Task<bool> CustomTitleController::startDragging() {
    const bool started = co_await manager().startDragging();
    if (!started) logUtil().printInfo(QStringLiteral("Window drag not supported here"), kCustomTitleControllerTag);
    co_return started;
}

QCoro::Task<> CustomTitleController::minimize() { co_await manager().minimize(); }

QCoro::Task<> CustomTitleController::close() {
    if (UserLoginStorage::getUser().isEmpty()) {
        logUtil().info(QStringLiteral("未登录关闭窗口"), kCustomTitleControllerTag);
        // Ends the event loop; the host then tears down in order.
        QCoreApplication::exit(0);
        // exit() only tells the event loop to stop and then returns, so without this the code
        // would go on to hide the window.
        co_return;
    }
    co_await manager().hide();
}

}  // namespace doro
