#pragma once

#include "shared/common/manager/connection_history_manager.h"
#include "shared/net/net_services.h"

namespace net {

// The sign-in tokens in the app's key-value store (UserLoginStorage).
class StoredTokens : public TokenStore {
public:
    QString accessToken() const override;
    QString refreshToken() const override;
    void updateTokens(const QString& access, const QString& refresh) override;
};

// The remembered TLS choice per host and the last manager address in the app's key-value store
// (ConnectionHistoryManager).
class StoredConnections : public ConnectionMemory {
public:
    explicit StoredConnections(doro::KvStore& store) : history_(store) {}
    std::optional<bool> useTls(const QString& host) const override;
    void setUseTls(const QString& host, bool useTls) override;
    QString lastConnection() const override;

private:
    doro::ConnectionHistoryManager history_;
};

}  // namespace net
