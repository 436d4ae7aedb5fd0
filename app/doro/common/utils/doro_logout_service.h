#pragma once

#include "shared/services/logout/base_logout_handler.h"

class NetworkNodeMemoryCache;
class TrafficStatsManager;
class TunnelPluginInterface;
class UserModel;
class VirtualNetwork;

namespace kit {
class Deps;
}

namespace net {
class GrpcClient;
class UserService;
}  // namespace net

namespace doro {

// What the desktop logout works on; any may be absent (its step then logs a failure), but for
// `users` and `nodeCache`, which are then looked up in `registry` at each logout.
struct DoroLogoutTargets {
    net::GrpcClient* client = nullptr;
    net::UserService* users = nullptr;
    TunnelPluginInterface* tunnel = nullptr;
    UserModel* userModel = nullptr;
    VirtualNetwork* virtualNetwork = nullptr;
    NetworkNodeMemoryCache* nodeCache = nullptr;
    TrafficStatsManager* traffic = nullptr;
    // Where the parts made after the handler are found at each logout; without one they are
    // absent.
    kit::Deps* registry = nullptr;
};

// The desktop steps of the global logout: stop the control stream, the tunnel's counters and a
// running connection first; afterwards stop the tunnel, wipe the stored sign-in data, reset the
// models and the tray; show the reason's toast; narrow the window, close the session's dialogs and
// return to "/login". The stream, the connection controller, the tunnel service and the tray are
// looked up in the targets' registry at each logout (LogoutStreamControl, LogoutConnectionControl,
// VpnService, LogoutTray).
class DoroLogoutService : public BaseLogoutHandler {
public:
    explicit DoroLogoutService(DoroLogoutTargets targets);

    // The registered instance, or nullptr.
    static DoroLogoutService* instance();
    // The toast's text key for a reason; empty for the reasons that show none.
    static QString messageKey(std::optional<LogoutReason> reason);

    QString typeName() const override { return QStringLiteral("DoroLogoutService"); }

protected:
    QCoro::Task<> performPreLogoutCleanup() override;
    QCoro::Task<> performPostLogoutCleanup() override;
    QCoro::Task<> showLogoutMessage(std::optional<LogoutReason> reason, bool success) override;
    QCoro::Task<> navigateToLogin() override;
    // The given one, else the registered net::UserService (made at its first use).
    net::UserService* userService() const override;

private:
    QCoro::Task<> preCleanup();
    QCoro::Task<> postCleanup();
    QCoro::Task<> navigate();
    // The registered T, or nullptr.
    template <class T>
    T* lookUp() const;

    DoroLogoutTargets targets_;
    QObject frameContext_;
};

}  // namespace doro
