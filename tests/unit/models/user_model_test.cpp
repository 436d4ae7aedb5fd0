#include "shared/models/user_model.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "temp_store.h"

#include <gtest/gtest.h>

class UserModelTest : public ::testing::Test {
protected:
    void TearDown() override { UserModel::setTokenRefreshReset(nullptr); }
    TempStore storage;
};

TEST_F(UserModelTest, StartsFromTheStoredUserName) {
    doro::UserLoginStorage::setUser(QStringLiteral("alice"));
    UserModel model;
    EXPECT_EQ(model.userName(), QStringLiteral("alice"));
    EXPECT_TRUE(model.hasPassword());
    EXPECT_TRUE(model.allowRename());
}

TEST_F(UserModelTest, FetchedNameLosesToALaterLocalRename) {
    UserModel model;
    const int startedBefore = model.renameGeneration;
    model.applyLocalRename(QStringLiteral("B"));
    model.applyFetchedUsername(QStringLiteral("A"), startedBefore);
    EXPECT_EQ(model.userName(), QStringLiteral("B"));

    const int startedAfter = model.renameGeneration;
    model.applyFetchedUsername(QStringLiteral("A"), startedAfter);
    EXPECT_EQ(model.userName(), QStringLiteral("A"));
}

TEST_F(UserModelTest, CountsConnectedDevices) {
    UserModel model;
    QList<Device_Info> devices(3);
    devices[0].set_connected(true);
    devices[2].set_connected(true);
    model.deviceModel.deviceList.assign(devices);
    model.updateOnlineDevicesCount();
    EXPECT_EQ(model.onlineDevicesCount(), 2);
}

TEST_F(UserModelTest, TokensAreStoredAndTheRefreshStateResetOnRequest) {
    UserModel model;
    int resets = 0;
    UserModel::setTokenRefreshReset([&] { ++resets; });
    EXPECT_FALSE(model.isLoggedIn());
    model.updateToken(QStringLiteral("acc"), QStringLiteral("ref"));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(model.isLoggedIn());
    EXPECT_EQ(doro::UserLoginStorage::getRefreshToken(), QStringLiteral("ref"));
    model.updateToken(QStringLiteral("acc2"), QStringLiteral("ref2"), true);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), QStringLiteral("acc2"));
}

TEST_F(UserModelTest, CopiesTheFetchedUser) {
    UserModel model;
    User_Info user;
    user.set_account_id("acc-1");
    user.set_username("bob");
    user.set_display_name("Bob B");
    user.set_has_password(false);
    user.mutable_phone()->set_country_code("+86");
    user.mutable_phone()->set_number("13812345678");
    user.set_email("bob@example.com");
    user.set_totp(true);
    user.mutable_apple()->set_bound(true);
    user.mutable_google()->set_bound(false);
    user.add_passkeys()->set_passkey_id("pk-1");
    user.set_mfa_enabled(true);
    user.set_device_limit(5);
    user.mutable_subscription()->set_has_subscription(true);
    user.set_allow_rename(false);
    user.set_allow_update_mfa(false);
    user.set_allow_update_password(false);
    user.set_allow_delete(false);

    model.applyFetchedUser(user, model.renameGeneration);
    EXPECT_EQ(model.accountId, QStringLiteral("acc-1"));
    EXPECT_EQ(model.userName(), QStringLiteral("bob"));
    EXPECT_EQ(model.displayName(), QStringLiteral("Bob B"));
    EXPECT_FALSE(model.hasPassword());
    EXPECT_EQ(model.phoneCountryCode(), QStringLiteral("+86"));
    EXPECT_EQ(model.mfaMethods(), (MfaMethods{true, QStringLiteral("bob@example.com"), QStringLiteral("13812345678")}));
    EXPECT_TRUE(model.appleBound());
    EXPECT_FALSE(model.googleBound());
    ASSERT_EQ(model.passkeys.size(), 1);
    EXPECT_EQ(model.passkeys.at(0).passkey_id(), "pk-1");
    EXPECT_TRUE(model.mfaEnabled());
    EXPECT_EQ(model.deviceLimit, 5);
    EXPECT_TRUE(model.hasSubscription());
    EXPECT_FALSE(model.allowRename());
    EXPECT_FALSE(model.allowUpdateMfa());
    EXPECT_FALSE(model.allowUpdatePassword());
    EXPECT_FALSE(model.allowDelete());

    // Without a bound phone number the dialling code is left as it was.
    User_Info noPhone;
    noPhone.mutable_phone()->set_country_code("+1");
    model.applyFetchedUser(noPhone, model.renameGeneration);
    EXPECT_EQ(model.phoneCountryCode(), QStringLiteral("+86"));
}

TEST_F(UserModelTest, ResetClearsTheSessionStateOnly) {
    doro::UserLoginStorage::setAccessToken(QStringLiteral("still-here"));
    UserModel model;
    User_Info user;
    user.set_username("bob");
    user.set_has_password(false);
    user.set_allow_delete(false);
    user.set_device_limit(3);
    user.mutable_google()->set_bound(true);
    model.applyFetchedUser(user, model.renameGeneration);
    model.totpSecret.set(QStringLiteral("SECRET"));
    model.totpIssuer = QStringLiteral("Doro");
    model.subscriptionProducts.append(Subscription_Product());
    QList<Device_Info> devices(2);
    devices[0].set_connected(true);
    model.deviceModel.deviceList.assign(devices);
    model.updateOnlineDevicesCount();
    doro::LogUtils::instance().info(QStringLiteral("a line for the tail"), QStringLiteral("test"));
    model.memoryLog.set(doro::LogUtils::instance().memoryLog());
    ASSERT_FALSE(model.memoryLog().isEmpty());
    const int renames = model.renameGeneration;

    model.resetAllState();

    EXPECT_TRUE(model.memoryLog().isEmpty());
    EXPECT_TRUE(doro::LogUtils::instance().memoryLog().isEmpty());
    EXPECT_TRUE(model.hasPassword());
    EXPECT_TRUE(model.allowRename());
    EXPECT_TRUE(model.isLoggedIn());
    EXPECT_TRUE(model.userName().isEmpty());
    EXPECT_FALSE(model.googleBound());
    EXPECT_TRUE(model.totpSecret().isEmpty());
    EXPECT_TRUE(model.totpIssuer.isEmpty());
    EXPECT_TRUE(model.deviceModel.deviceList.isEmpty());
    EXPECT_EQ(model.onlineDevicesCount(), 0);
    EXPECT_TRUE(model.subscriptionProducts.isEmpty());
    // Kept until the next fetch.
    EXPECT_FALSE(model.allowDelete());
    EXPECT_EQ(model.deviceLimit, 3);
    EXPECT_EQ(model.renameGeneration, renames);
}
