/*
 * Adapts the app's stored login and connection history to the interfaces the manager client
 * expects, by plain forwarding. Tokens are read from storage at each call, so a renewed pair is
 * seen without rebuilding the adapter.
 */
#include "shared/net/net_services_app.h"

#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/user_login_storage.h"

namespace net {

QString StoredTokens::accessToken() const { return doro::UserLoginStorage::getAccessToken(); }
QString StoredTokens::refreshToken() const { return doro::UserLoginStorage::getRefreshToken(); }

// Storing a pair takes two separate writes, the access token first.
void StoredTokens::updateTokens(const QString& access, const QString& refresh) {
    doro::UserLoginStorage::setAccessToken(access);
    doro::UserLoginStorage::setRefreshToken(refresh);
}

std::optional<bool> StoredConnections::useTls(const QString& host) const { return history_.getUseTls(host); }

void StoredConnections::setUseTls(const QString& host, bool useTls) { history_.setUseTls(host, useTls); }

QString StoredConnections::lastConnection() const { return history_.getLastConnection(); }

}  // namespace net
