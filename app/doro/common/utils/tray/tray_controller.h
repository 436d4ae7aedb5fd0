#pragma once

#include "doro/common/utils/logout_ports.h"
#include "doro/main/root_view_services.h"

#include "kit/deps.h"
#include "kit/reactive.h"

#include <qcoro/qcorotask.h>

namespace doro {

enum class UserStatus { loggedIn, loggedOut };

// Whether a user is signed in, as the tray shows it. Starts signed out; its start hook signs in
// when an access token is stored.
class TrayController : public kit::Lifecycle, public LogoutTray, public UserStatusSource {
public:
    kit::Rx<UserStatus> status{UserStatus::loggedOut};

    void onInit() override;
    QCoro::Task<> login();
    QCoro::Task<> logoutAsync();
    bool isLoggedIn() const { return status() == UserStatus::loggedIn; }

    // LogoutTray
    void logout() override { status.set(UserStatus::loggedOut); }
    // UserStatusSource
    kit::Subscription listenUserStatus(std::function<void()> onChange) override;
};

}  // namespace doro
