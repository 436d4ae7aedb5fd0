/*
 * Keeps the signed-in status in one reactive value, which the start hook, login and logout set;
 * listeners hear of a change without its value and read isLoggedIn() for it.
 */
#include "doro/common/utils/tray/tray_controller.h"

#include "shared/common/storage/user_login_storage.h"

namespace doro {

void TrayController::onInit() {
    if (!UserLoginStorage::getAccessToken().isEmpty()) status.set(UserStatus::loggedIn);
}

QCoro::Task<> TrayController::login() {
    status.set(UserStatus::loggedIn);
    co_return;
}

QCoro::Task<> TrayController::logoutAsync() {
    status.set(UserStatus::loggedOut);
    co_return;
}

kit::Subscription TrayController::listenUserStatus(std::function<void()> onChange) {
    return status.listen([onChange = std::move(onChange)](const UserStatus&) { onChange(); });
}

}  // namespace doro
