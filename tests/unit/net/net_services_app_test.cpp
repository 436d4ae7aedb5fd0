#include "../storage/storage_fixture.h"

#include "shared/net/net_services.h"
#include "shared/net/net_services_app.h"

#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/user_login_storage.h"

namespace {

using NetStoreServices = doro::test::StorageFixture;

TEST_F(NetStoreServices, ReadAndWriteTheAppStore) {
    net::NetServices::reset();
    net::installStoreServices();
    auto& s = net::NetServices::instance();
    EXPECT_EQ(s.accessToken(), "");
    doro::UserLoginStorage::setAccessToken("a-1");
    doro::UserLoginStorage::setRefreshToken("r-1");
    EXPECT_EQ(s.accessToken(), "a-1");
    EXPECT_EQ(s.refreshToken(), "r-1");

    EXPECT_FALSE(s.getUseTls("manager.example.com").has_value());
    s.setUseTls("manager.example.com", true);
    EXPECT_EQ(doro::ConnectionHistoryManager().getUseTls("manager.example.com"), true);
    EXPECT_EQ(s.getUseTls("manager.example.com"), true);

    EXPECT_EQ(s.lastConnection(), doro::ConnectionHistoryManager::defaultManagerHost());
    doro::ConnectionHistoryManager().addLastConnection("10.0.0.1:9000");
    EXPECT_EQ(s.lastConnection(), "10.0.0.1:9000");
    net::NetServices::reset();
}

}  // namespace
