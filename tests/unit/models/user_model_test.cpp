/*
 * Checks how UserModel combines stored login data, fetched user data and local changes, and what a
 * full reset leaves behind. Stored values are set before the model is built when it should start
 * from them. Fetched data is applied together with the renameGeneration read when the fetch began,
 * which lets the model drop a name that a local rename has since replaced. Tokens go through
 * UserLoginStorage, so the tests read them back from there.
 */
#include "shared/models/user_model.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "temp_store.h"

#include <gtest/gtest.h>

// The test framework builds a new fixture for each test, so each one also gets its own TempStore.
class UserModelTest : public ::testing::Test {
protected:
    TempStore storage;
};

// Counts the resets it was asked for.
class CountingReset : public TokenRefreshReset {
public:
    // The count lives in the test, not here, because the object itself is handed to the model
    // through a shared pointer. The referenced int must outlive the model.
    explicit CountingReset(int& resets) : resets_(resets) {}
    void reset() override { ++resets_; }

private:
    int& resets_;
};

TEST_F(UserModelTest, StartsFromTheStoredUserName) {
    // Must come before the model is built, as the name is expected without any fetch. The two
    // flags below then show their defaults.
    doro::UserLoginStorage::setUser(QStringLiteral("alice"));
    UserModel model;
    EXPECT_EQ(model.userName(), QStringLiteral("alice"));
    EXPECT_TRUE(model.hasPassword());
    EXPECT_TRUE(model.allowRename());
}

// The local rename advances the generation, so "A", fetched under the earlier number, is dropped
// and "B" stays. The second fetch carries the number read after the rename, so its "A" is
// accepted.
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
    QList<DeviceInfo> devices(3);
    devices[0].connected = true;
    devices[2].connected = true;
    model.deviceModel.deviceList.assign(devices);
    // Brings the count up to date after the list was assigned. Devices 0 and 2 are connected and
    // device 1 keeps its default, which gives 2.
    model.updateOnlineDevicesCount();
    EXPECT_EQ(model.onlineDevicesCount(), 2);
}

TEST_F(UserModelTest, TokensAreStoredAndTheRefreshStateResetOnRequest) {
    int resets = 0;
    UserModel model(std::make_shared<CountingReset>(resets));
    EXPECT_FALSE(model.isLoggedIn());
    model.updateToken(QStringLiteral("acc"), QStringLiteral("ref"));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(model.isLoggedIn());
    EXPECT_EQ(doro::UserLoginStorage::getRefreshToken(), QStringLiteral("ref"));
    // The third argument asks for the refresh state to be reset. The call above leaves it out and
    // the counter stays at 0; this one raises it to 1.
    model.updateToken(QStringLiteral("acc2"), QStringLiteral("ref2"), true);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(doro::UserLoginStorage::getAccessToken(), QStringLiteral("acc2"));
}

// Most switches are set to the opposite of what a new model reports, such as hasPassword and
// allowRename, so a field that was not copied would show.
TEST_F(UserModelTest, CopiesTheFetchedUser) {
    UserModel model;
    UserInfo user;
    user.accountId = QStringLiteral("acc-1");
    user.username = QStringLiteral("bob");
    user.displayName = QStringLiteral("Bob B");
    user.hasPassword = false;
    user.phoneCountryCode = QStringLiteral("+86");
    user.phoneNumber = QStringLiteral("13812345678");
    user.email = QStringLiteral("bob@example.com");
    user.totp = true;
    user.appleBound = true;
    user.googleBound = false;
    user.passkeys.append(UserPasskey{QStringLiteral("pk-1"), {}, {}});
    user.mfaEnabled = true;
    user.deviceLimit = 5;
    user.subscription.hasSubscription = true;
    user.allowRename = false;
    user.allowUpdateMfa = false;
    user.allowUpdatePassword = false;
    user.allowDelete = false;

    // Passing the current generation marks the fetch as up to date, so its user name is taken.
    model.applyFetchedUser(user, model.renameGeneration);
    EXPECT_EQ(model.accountId, QStringLiteral("acc-1"));
    EXPECT_EQ(model.userName(), QStringLiteral("bob"));
    EXPECT_EQ(model.displayName(), QStringLiteral("Bob B"));
    EXPECT_FALSE(model.hasPassword());
    EXPECT_EQ(model.phoneCountryCode(), QStringLiteral("+86"));
    // The methods are gathered from three user fields: the authenticator flag, the email and the
    // phone number without its dialling code.
    EXPECT_EQ(model.mfaMethods(), (MfaMethods{true, QStringLiteral("bob@example.com"), QStringLiteral("13812345678")}));
    EXPECT_TRUE(model.appleBound());
    EXPECT_FALSE(model.googleBound());
    ASSERT_EQ(model.passkeys.size(), 1);
    EXPECT_EQ(model.passkeys.at(0).passkeyId, "pk-1");
    EXPECT_TRUE(model.mfaEnabled());
    EXPECT_EQ(model.deviceLimit, 5);
    EXPECT_TRUE(model.hasSubscription());
    EXPECT_FALSE(model.allowRename());
    EXPECT_FALSE(model.allowUpdateMfa());
    EXPECT_FALSE(model.allowUpdatePassword());
    EXPECT_FALSE(model.allowDelete());

    // Without a bound phone number the dialling code is left as it was.
    UserInfo noPhone;
    // phoneNumber stays empty, so "+1" is ignored and "+86" from the first user remains.
    noPhone.phoneCountryCode = QStringLiteral("+1");
    model.applyFetchedUser(noPhone, model.renameGeneration);
    EXPECT_EQ(model.phoneCountryCode(), QStringLiteral("+86"));
}

// State is first moved away from its defaults, so that clearing it can be seen. The stored access
// token is not part of what is cleared, which is why the model still counts as logged in
// afterwards.
TEST_F(UserModelTest, ResetClearsTheSessionStateOnly) {
    doro::UserLoginStorage::setAccessToken(QStringLiteral("still-here"));
    UserModel model;
    UserInfo user;
    user.username = QStringLiteral("bob");
    user.hasPassword = false;
    user.allowDelete = false;
    user.deviceLimit = 3;
    user.googleBound = true;
    model.applyFetchedUser(user, model.renameGeneration);
    model.totpSecret.set(QStringLiteral("SECRET"));
    model.totpIssuer = QStringLiteral("Doro");
    model.subscriptionProducts.append(SubscriptionProduct());
    QList<DeviceInfo> devices(2);
    devices[0].connected = true;
    model.deviceModel.deviceList.assign(devices);
    model.updateOnlineDevicesCount();
    // The log is a shared instance, and the model holds its own copy of the text. The reset must
    // empty both.
    doro::LogUtils::instance().info(QStringLiteral("a line for the tail"), QStringLiteral("test"));
    model.memoryLog.set(doro::LogUtils::instance().memoryLog());
    ASSERT_FALSE(model.memoryLog().isEmpty());
    // Remembered so that the check after the reset compares with this value and does not depend on
    // how many renames came before.
    const int renames = model.renameGeneration;

    model.resetAllState();

    EXPECT_TRUE(model.memoryLog().isEmpty());
    EXPECT_TRUE(doro::LogUtils::instance().memoryLog().isEmpty());
    // Back to the default of true, although the fetched user had no password.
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
