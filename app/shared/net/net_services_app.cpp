#include "shared/net/net_services_app.h"

#include "shared/net/net_services.h"

#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/user_login_storage.h"

namespace net {

void installStoreServices() {
    auto& s = NetServices::instance();
    s.accessToken = [] { return doro::UserLoginStorage::getAccessToken(); };
    s.refreshToken = [] { return doro::UserLoginStorage::getRefreshToken(); };
    s.getUseTls = [](const QString& host) { return doro::ConnectionHistoryManager().getUseTls(host); };
    s.setUseTls = [](const QString& host, bool useTls) { doro::ConnectionHistoryManager().setUseTls(host, useTls); };
    s.lastConnection = [] { return doro::ConnectionHistoryManager().getLastConnection(); };
}

}  // namespace net
