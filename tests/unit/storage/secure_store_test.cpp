/*
 * Runs the token storage against the keyring of the test session: initSecureTokens opens it, the
 * setters write, and a separate keychain store reads the entries directly. The store file is
 * searched as raw bytes, so a token kept there under another key would be found too.
 */
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/user_login_storage.h"

#include "storage_fixture.h"

using doro::SecureStore;
using doro::UserLoginStorage;

namespace {

class RealSecureStoreTest : public doro::test::StorageFixture {};

TEST_F(RealSecureStoreTest, TokensLiveInTheKeyringNotInTheStoreFile) {
    // Stops before the first keyring call when the environment does not set this variable.
    ASSERT_NE(std::getenv("DORO_KEYRING_SESSION"), nullptr);
    QCoro::waitFor(UserLoginStorage::initSecureTokens());
    // Without a keyring the tokens would stay in memory and the search of the file below would
    // pass for the wrong reason.
    ASSERT_TRUE(tokens->usesSecureStore()) << "no keyring in the test session";

    UserLoginStorage::setAccessToken("access-token-value");
    UserLoginStorage::setRefreshToken("refresh-token-value");
    UserLoginStorage::setUser("alice");
    // fileBytes waits for the token flush, on which the direct keyring read below relies.
    const QByteArray file = fileBytes();
    EXPECT_TRUE(file.contains("alice"));
    EXPECT_FALSE(file.contains("token-value"));

    auto keyring = doro::makeKeychainSecureStore();
    const SecureStore::Result stored = QCoro::waitFor(keyring->read("accessToken"));
    EXPECT_EQ(stored.status, SecureStore::Status::ok) << stored.error.toStdString();
    EXPECT_EQ(stored.value, "access-token-value");

    // A restart reads the tokens back from the keyring.
    reopen();
    QCoro::waitFor(UserLoginStorage::initSecureTokens());
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "access-token-value");
    EXPECT_EQ(UserLoginStorage::getRefreshToken(), "refresh-token-value");

    // Sign-out removes them from the keyring.
    QCoro::waitFor(UserLoginStorage::removeAll());
    EXPECT_EQ(QCoro::waitFor(keyring->read("accessToken")).status, SecureStore::Status::notFound);
    EXPECT_EQ(QCoro::waitFor(keyring->read("refreshToken")).status, SecureStore::Status::notFound);
}

TEST_F(RealSecureStoreTest, TokensLeftInTheFileMoveIntoTheKeyring) {
    // Goes through the container, past the token store, before the secure store is opened; opening
    // it must then move the token.
    store->write("accessToken", "from-an-earlier-run");
    QCoro::waitFor(UserLoginStorage::initSecureTokens());
    ASSERT_TRUE(tokens->usesSecureStore());
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "from-an-earlier-run");
    EXPECT_FALSE(fileBytes().contains("from-an-earlier-run"));
    EXPECT_EQ(QCoro::waitFor(doro::makeKeychainSecureStore()->read("accessToken")).value, "from-an-earlier-run");
}

}  // namespace
