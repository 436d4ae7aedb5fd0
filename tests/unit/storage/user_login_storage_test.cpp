/*
 * Drives the static accessors for login and version data against a container in a temporary
 * directory, with an in-memory secure store in place of the keychain in all but the last test. The
 * fixture and the secure store share one State, so a test can switch the store off, hold its
 * answers or look into it after handing it over, and its values outlive reopen() as a keychain
 * outlives a restart. Token tests open the secure store, set values, then compare the accessor,
 * the bytes of the file and the State. After reopen() the secure store has to be opened again.
 */
#include "shared/common/storage/user_login_storage.h"

#include "storage_fixture.h"

#include "kit/clock.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>

using doro::AppVersionStorage;
using doro::SecureStore;
using doro::UserLoginStorage;

namespace {

// An in-memory secure store that can be switched off or hold its answers (a prompt not answered
// in time: each call is unavailable, with a late answer the test gives), to drive the token rules.
class MemorySecureStore final : public SecureStore {
public:
    // Kept apart from the store because the token store owns and destroys that object. `late`
    // holds one completer for each held call, a copy of the one in the Result; completing it here
    // settles what the caller is waiting on.
    struct State {
        QHash<QString, QString> values;
        bool available = true;
        bool held = false;
        QList<kit::Completer<Status>> late;
        // The prompt is answered: the held calls settle with `status`, and the store answers again.
        void answerLate(Status status) {
            // Both flags change before the completers settle: a waiter that resumes may call the
            // store again, and must get a direct answer instead of being held once more.
            held = false;
            available = status != Status::unavailable;
            for (kit::Completer<Status>& c : late) c.complete(status);
            // Emptied so that a second late answer does not complete the same calls twice.
            late.clear();
        }
    };
    explicit MemorySecureStore(std::shared_ptr<State> state) : state_(std::move(state)) {}
    QCoro::Task<Result> read(const QString& key) override {
        // No await happens in these three calls, so each has its result by the time it returns. A
        // missing key gives notFound and leaves the value empty.
        Result r = answer(state_->values.contains(key));
        if (r.status == Status::ok) r.value = state_->values.value(key);
        co_return r;
    }
    QCoro::Task<Result> write(const QString& key, const QString& value) override {
        // A write needs no earlier entry, hence `true`: it fails just when the store is held or
        // switched off.
        Result r = answer(true);
        if (r.status == Status::ok) state_->values.insert(key, value);
        co_return r;
    }
    QCoro::Task<Result> remove(const QString& key) override {
        // Removing a missing key is notFound, as in read; the map changes on ok alone.
        Result r = answer(state_->values.contains(key));
        if (r.status == Status::ok) state_->values.remove(key);
        co_return r;
    }

private:
    // Turns the state into a result. Being held is tested first and wins over `available`; after
    // that a store switched off is unavailable whether or not the key exists.
    Result answer(bool found) const {
        Result r;
        if (state_->held) {
            r.error = "did not answer";
            r.late = kit::Completer<Status>();
            state_->late.append(*r.late);
            return r;
        }
        r.status = !state_->available ? Status::unavailable : found ? Status::ok : Status::notFound;
        if (!state_->available) r.error = "switched off";
        return r;
    }
    std::shared_ptr<State> state_;
};

class UserLoginStorageTest : public doro::test::StorageFixture {
protected:
    // Builds a new store over the same State, so a call after reopen() finds what the run before
    // it saved.
    void openSecure() {
        QCoro::waitFor(UserLoginStorage::initSecureTokens(std::make_unique<MemorySecureStore>(secure)));
    }
    // Each test gets its own fixture object, so this starts empty, available and not held.
    std::shared_ptr<MemorySecureStore::State> secure = std::make_shared<MemorySecureStore::State>();
};

TEST_F(UserLoginStorageTest, RemoveAllClearsTheSessionAndKeepsTheRest) {
    // With the secure store open the tokens go into `secure->values`, where their removal is
    // checked below.
    openSecure();
    UserLoginStorage::setAccessToken("at");
    UserLoginStorage::setRefreshToken("rt");
    UserLoginStorage::setUser("alice");
    UserLoginStorage::setNetwork("n1");
    UserLoginStorage::setNetworkName("Office");
    UserLoginStorage::setServerId("Auto");
    UserLoginStorage::setServerName("Auto select");
    UserLoginStorage::setServerAutoSelect(true);
    UserLoginStorage::setConnectedNodeName("Tokyo 1", "A");
    UserLoginStorage::setGrpcPubKey("pub");
    UserLoginStorage::setPendingMfaGate("totp");
    AppVersionStorage::setFeedbackDeviceInfoSnapshot({{"os", "linux"}});
    // What survives:
    UserLoginStorage::setLastLoginAccount("alice@example.com");
    UserLoginStorage::setLastLoginMethod("email");
    UserLoginStorage::setDeviceSerialNumberKey("dev-1");
    AppVersionStorage::setLanguage("en");
    // Written under raw keys, some ending in a host or address, to show that removeAll does not
    // just empty the container.
    const QStringList survivors = {"manager_connection_history", "last_connection", "use_tls_10.0.0.1",
                                   "login_methods_cache_m.example", "registration_attribution"};
    for (const QString& k : survivors) store->write(k, "kept");

    // Removal is asynchronous; the State can be checked once it has finished.
    QCoro::waitFor(UserLoginStorage::removeAll());
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "");
    EXPECT_EQ(UserLoginStorage::getRefreshToken(), "");
    EXPECT_EQ(UserLoginStorage::getUser(), "");
    EXPECT_EQ(UserLoginStorage::getNetworkID(), "");
    EXPECT_EQ(UserLoginStorage::getServerID(), "");
    EXPECT_FALSE(UserLoginStorage::getServerAutoSelect());
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("A"), "");
    EXPECT_EQ(UserLoginStorage::getPendingMfaGate(), "");
    EXPECT_FALSE(store->contains("grpcPubKey"));
    EXPECT_FALSE(AppVersionStorage::getFeedbackDeviceInfoSnapshot().has_value());
    EXPECT_TRUE(secure->values.isEmpty());

    EXPECT_EQ(UserLoginStorage::getLastLoginAccount(), "alice@example.com");
    EXPECT_EQ(UserLoginStorage::getLastLoginMethod(), "email");
    EXPECT_EQ(UserLoginStorage::getDeviceSerialNumber(), "dev-1");
    EXPECT_EQ(AppVersionStorage::getLanguage(), "en");
    for (const QString& k : survivors) EXPECT_EQ(store->read(k).toString(), "kept") << k.toStdString();

    // And after a restart.
    reopen();
    // Reading again after a restart shows that the removal reached the disk and not just memory.
    openSecure();
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "");
    EXPECT_EQ(UserLoginStorage::getLastLoginAccount(), "alice@example.com");
}

TEST_F(UserLoginStorageTest, TypedReadsAndDefaults) {
    EXPECT_EQ(UserLoginStorage::getLastLoginMethod(), std::nullopt);
    EXPECT_EQ(AppVersionStorage::getLanguage(), "system");
    EXPECT_EQ(AppVersionStorage::getAppVersion(), "");
    // A value of the wrong type must read as the default and not be converted: 42 does not become
    // "42", and the text "true" does not become true.
    store->write("user_name", 42);                        // unexpected type
    store->write("selected_server_auto_select", "true");  // text, not a boolean
    store->write("last_login_account", QVariantList{});
    EXPECT_EQ(UserLoginStorage::getUser(), "");
    EXPECT_FALSE(UserLoginStorage::getServerAutoSelect());
    EXPECT_EQ(UserLoginStorage::getLastLoginAccount(), std::nullopt);

    // The device identifier falls back to the older key.
    store->write("deviceIdKey", "old-id");
    // The older key counts while the newer one is unset; once both exist, the newer one wins.
    EXPECT_EQ(UserLoginStorage::getDeviceSerialNumber(), "old-id");
    UserLoginStorage::setDeviceSerialNumberKey("new-id");
    EXPECT_EQ(UserLoginStorage::getDeviceSerialNumber(), "new-id");
}

TEST_F(UserLoginStorageTest, ConnectedNodeNames) {
    // A name of blanks stores nothing, not even an empty map.
    UserLoginStorage::setConnectedNodeName("  ", "A");
    EXPECT_FALSE(store->contains("connected_node_name_cache"));
    // Name and key are both trimmed, so " Tokyo 1 " under " A " is found as "Tokyo 1" under "A".
    UserLoginStorage::setConnectedNodeName(" Tokyo 1 ", " A ");
    UserLoginStorage::setConnectedNodeName("Osaka", "B");
    // An empty key must leave the names of A and B as they were.
    UserLoginStorage::setConnectedNodeName("Tokyo 2", "");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("A"), "Tokyo 1");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("B"), "Osaka");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("C"), "");
    // A damaged cache reads as having no names, and the next set replaces it with a proper map.
    store->write("connected_node_name_cache", "not a map");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("A"), "");
    UserLoginStorage::setConnectedNodeName("Seoul", "C");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("C"), "Seoul");
}

TEST_F(UserLoginStorageTest, SnapshotPasskeysAndClear) {
    // The repeated "c1" is dropped and the first places are kept: c1, c2, c1 becomes c1, c2.
    UserLoginStorage::setLastLoginLocalPasskeys("acc", {"c1", "c2", "c1"}, "rp.example");
    const auto passkeys = UserLoginStorage::getLastLoginLocalPasskeys();
    ASSERT_TRUE(passkeys.has_value());
    EXPECT_EQ(passkeys->value("credentialIds").toList(), (QVariantList{"c1", "c2"}));
    EXPECT_EQ(passkeys->value("rpId"), "rp.example");
    UserLoginStorage::setLastLoginAccount("a");
    UserLoginStorage::setLastLoginPhoneCountryCode("+86");
    store->write("last_login_has_passkey", true);
    QCoro::waitFor(UserLoginStorage::clearLastLoginSnapshot());
    // Looks at what is left by prefix, so the entries made by the setters above are covered
    // without naming their keys.
    for (const QString& k : store->keys()) EXPECT_FALSE(k.startsWith("last_")) << k.toStdString();
}

TEST_F(UserLoginStorageTest, VersionIgnoreTimestampIsAnIntegerOfMilliseconds) {
    // This time is far past the 32-bit range, and its last digits, 123, would be lost if it were
    // cut to seconds.
    kit::FakeClock clock(1'765'000'000'123);
    kit::Clock::setInstance(&clock);
    UserLoginStorage::setVersionIgnoreTimestamp();
    kit::Clock::setInstance(nullptr);
    // Makes the value come from the file, where the integer type has to survive too.
    reopen();
    EXPECT_EQ(store->read("version_ignore_timestamp").typeId(), QMetaType::LongLong);
    EXPECT_EQ(store->read("version_ignore_timestamp").toLongLong(), 1'765'000'000'123);
}

TEST_F(UserLoginStorageTest, WaitForAccessTokenOnAFakeClock) {
    // Time moves just when advance() is called, so the test controls the timeout without real
    // waiting.
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    {
        auto task = UserLoginStorage::waitForAccessToken();
        clock.advance(20);
        EXPECT_FALSE(task.isReady());
        UserLoginStorage::setAccessToken("late");
        QCoreApplication::processEvents();  // the write itself ends the wait, no clock tick needed
        ASSERT_TRUE(task.isReady());
        EXPECT_TRUE(QCoro::waitFor(std::move(task)));
    }
    // Without this the second wait would find the token "late" and end at once.
    UserLoginStorage::setAccessToken("");
    {
        const qint64 start = clock.nowMs();
        auto task = UserLoginStorage::waitForAccessToken();
        // 19 steps of 50 ms make 950 ms, just short of the 1000 ms limit; the step after the loop
        // reaches it.
        for (int i = 0; i < 19; ++i) {
            clock.advance(50);
            // The sixth step, at 300 ms, so the change comes well inside the wait.
            if (i == 5) UserLoginStorage::setAccessToken("");  // an empty token does not end the wait
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(task.isReady());
        clock.advance(50);
        QCoreApplication::processEvents();  // the second is over: the wait is completed
        QCoreApplication::processEvents();  // and its waiter resumed
        ASSERT_TRUE(task.isReady());
        EXPECT_FALSE(QCoro::waitFor(std::move(task)));
        EXPECT_EQ(clock.nowMs() - start, 1000);
    }
    // The global pointer has to be cleared before the local clock goes out of scope.
    kit::Clock::setInstance(nullptr);
}

TEST_F(UserLoginStorageTest, WebLanguageAndFeedbackSnapshot) {
    // Traditional script and region do not matter here: Chinese gives "zh", and German falls back
    // to "en".
    EXPECT_EQ(AppVersionStorage::resolveWebLanguage(
                  QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)),
              "zh");
    EXPECT_EQ(AppVersionStorage::resolveWebLanguage(QLocale(QLocale::German, QLocale::Germany)), "en");
    // A language that was set wins over the locale, so the same German locale now gives "zh".
    AppVersionStorage::setLanguage("zh");
    EXPECT_EQ(AppVersionStorage::resolveWebLanguage(QLocale(QLocale::German, QLocale::Germany)), "zh");

    AppVersionStorage::setFeedbackDeviceInfoSnapshot({{"os", "linux"}, {"version", 3}});
    // The snapshot is stored as text, yet the number 3 inside it must come back as a number.
    EXPECT_EQ(store->read("feedback_device_info_snapshot").typeId(), QMetaType::QString);
    const auto snapshot = AppVersionStorage::getFeedbackDeviceInfoSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->value("version"), QVariant(3));
    // A map stored as such is accepted as well as text; an array, broken text, empty text and a
    // bare number give no snapshot.
    const std::pair<QVariant, bool> raws[] = {
        {QVariantMap{{"a", 1}}, true}, {"[1]", false}, {"{bad", false}, {"", false}, {7, false}};
    for (const auto& [raw, expected] : raws) {
        store->write("feedback_device_info_snapshot", raw);
        EXPECT_EQ(AppVersionStorage::getFeedbackDeviceInfoSnapshot().has_value(), expected)
            << raw.toString().toStdString();
    }
}

// --- tokens ---

TEST_F(UserLoginStorageTest, NoTokenInTheStoreFileWhileTheSecureStoreWorks) {
    openSecure();
    EXPECT_TRUE(tokens->usesSecureStore());
    UserLoginStorage::setAccessToken("access-secret-1");
    UserLoginStorage::setRefreshToken("refresh-secret-1");
    UserLoginStorage::setUser("alice");
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "access-secret-1");  // at once, from memory
    const QByteArray file = fileBytes();
    // Finding "alice" proves that the file was written and read, as fileBytes returns nothing when
    // it cannot open it; the next check would pass on an empty result.
    EXPECT_TRUE(file.contains("alice"));
    EXPECT_FALSE(file.contains("secret"));
    EXPECT_EQ(secure->values.value("accessToken"), "access-secret-1");

    // The new token store has nothing in memory, so the token can come from the secure copy alone.
    reopen();
    openSecure();
    EXPECT_EQ(UserLoginStorage::getRefreshToken(), "refresh-secret-1");
}

TEST_F(UserLoginStorageTest, WithoutASecureStoreTheTokensStayInMemoryForTheRun) {
    // Has to be set before opening, which is when the token store finds out whether it can use the
    // secure store.
    secure->available = false;
    openSecure();
    EXPECT_FALSE(tokens->usesSecureStore());
    UserLoginStorage::setAccessToken("access-secret-1");
    UserLoginStorage::setRefreshToken("refresh-secret-1");
    UserLoginStorage::setUser("alice");
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "access-secret-1");
    EXPECT_EQ(UserLoginStorage::getRefreshToken(), "refresh-secret-1");
    const QByteArray file = fileBytes();
    EXPECT_TRUE(file.contains("alice"));
    EXPECT_FALSE(file.contains("secret"));

    // The sign-in is not remembered.
    reopen();
    openSecure();
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "");
    // Even with the store working again nothing turns up: the tokens were gone with the run that
    // held them.
    secure->available = true;
    reopen();
    openSecure();
    EXPECT_EQ(UserLoginStorage::getRefreshToken(), "");
    EXPECT_TRUE(secure->values.isEmpty());
}

// Tokens an earlier version wrote into the file keep the session: they move into the secure store,
// or without one stay in memory; either way they leave the file.
TEST_F(UserLoginStorageTest, TokensLeftInTheFileAreReadAndLeaveIt) {
    for (const bool available : {true, false}) {
        secure->available = available;
        // Clears what the first pass moved in, which the second pass could otherwise be mistaken
        // for reading.
        secure->values.clear();
        // Written past the token store; the fresh one made by reopen() meets them when the secure
        // store is opened.
        store->write("accessToken", "left-access");
        store->write("refreshToken", "left-refresh");
        reopen();
        openSecure();
        EXPECT_EQ(UserLoginStorage::getAccessToken(), "left-access") << available;
        EXPECT_EQ(UserLoginStorage::getRefreshToken(), "left-refresh") << available;
        EXPECT_FALSE(fileBytes().contains("left-")) << available;
        EXPECT_EQ(secure->values.value("accessToken"), available ? "left-access" : "") << available;
    }
}

// Five runs over one State. The rule they pin down: a sign-out that could not reach the secure
// copy counts later if that run had set a token, and not if it had nothing to clear.
TEST_F(UserLoginStorageTest, ASignOutWithoutTheSecureStoreHoldsInTheNextRun) {
    openSecure();
    UserLoginStorage::setAccessToken("kept");
    // The copy must have arrived before the store is switched off.
    QCoro::waitFor(tokens->flush());

    // A run that cannot reach the secure copy and only clears what it never had keeps it.
    secure->available = false;
    reopen();
    openSecure();
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "");
    QCoro::waitFor(UserLoginStorage::removeAll());
    secure->available = true;
    reopen();
    openSecure();
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "kept");

    // A sign-in and sign-out there leave no token in the file, and the sign-out wins.
    secure->available = false;
    reopen();
    openSecure();
    UserLoginStorage::setAccessToken("new-session");
    // Unlike the earlier removeAll, this one follows a sign-in, so it must be remembered and
    // applied to the secure copy still holding "kept".
    QCoro::waitFor(UserLoginStorage::removeAll());
    EXPECT_FALSE(fileBytes().contains("new-session"));
    secure->available = true;
    reopen();
    openSecure();
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "");
    // The accessor is empty already, but the removal from the secure store may still be under way.
    QCoro::waitFor(tokens->flush());
    EXPECT_FALSE(secure->values.contains("accessToken"));
    EXPECT_FALSE(store->contains("accessToken"));
}

TEST_F(UserLoginStorageTest, ALateAnswerSavesTheKeysChangedSince) {
    secure->values = {{"accessToken", "kept-access"}, {"refreshToken", "kept-refresh"}};
    // Set before opening, so the first calls get no answer and the saved tokens cannot be read
    // yet.
    secure->held = true;
    openSecure();
    EXPECT_FALSE(tokens->usesSecureStore());
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "");
    UserLoginStorage::setAccessToken("new-access");
    // The accessor gave "" for an unanswered key, so setting "" again is no change. Were it
    // counted as one, the late answer would erase "kept-refresh".
    UserLoginStorage::setRefreshToken("");  // unchanged: nothing owed
    EXPECT_FALSE(fileBytes().contains("new-access"));

    secure->answerLate(SecureStore::Status::ok);
    // Runs the event loop, since the waiters resume there after the answer, and gives up after two
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tokens->usesSecureStore(); }, 2000));
    QCoro::waitFor(tokens->flush());
    EXPECT_EQ(secure->values.value("accessToken"), "new-access");
    EXPECT_EQ(secure->values.value("refreshToken"), "kept-refresh");
    EXPECT_FALSE(fileBytes().contains("new-access"));
    UserLoginStorage::setRefreshToken("new-refresh");  // and from then on, at once
    QCoro::waitFor(tokens->flush());
    EXPECT_EQ(secure->values.value("refreshToken"), "new-refresh");
}

TEST_F(UserLoginStorageTest, ALateDismissalKeepsTheTokensInMemory) {
    secure->held = true;
    openSecure();
    UserLoginStorage::setAccessToken("new-access");
    secure->answerLate(SecureStore::Status::unavailable);
    // usesSecureStore() is false before and after a dismissal, so there is no change to wait for;
    // the event loop gets a fixed time to handle the answer.
    QTest::qWait(50);
    QCoro::waitFor(tokens->flush());
    EXPECT_FALSE(tokens->usesSecureStore());
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "new-access");
    EXPECT_TRUE(secure->values.isEmpty());
    EXPECT_FALSE(fileBytes().contains("new-access"));
}

TEST_F(UserLoginStorageTest, ASecureStoreThatStopsWorkingKeepsTheTokenInMemory) {
    openSecure();
    UserLoginStorage::setAccessToken("first");
    QCoro::waitFor(tokens->flush());
    secure->available = false;
    UserLoginStorage::setAccessToken("second");
    // fileBytes flushes the tokens, so the failing write has been tried by the time
    // usesSecureStore() is checked.
    EXPECT_FALSE(fileBytes().contains("second"));
    EXPECT_FALSE(tokens->usesSecureStore());
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "second");
    // The older token stays behind, because a store that is switched off cannot replace or remove
    // it.
    EXPECT_EQ(secure->values.value("accessToken"), "first");
}

}  // namespace

namespace {

// The real keychain with no session bus to reach (the ctest environment points the bus at a
// socket that does not exist): tokens stay in memory for the run, never in the store file.
TEST_F(UserLoginStorageTest, NoSessionBusMeansNoSecureStore) {
    // Checked first because the next call, made without a store argument, uses the keychain of
    // whatever bus this variable names.
    ASSERT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains("nonexistent"));
    QCoro::waitFor(UserLoginStorage::initSecureTokens());
    EXPECT_FALSE(tokens->usesSecureStore());
    UserLoginStorage::setAccessToken("plain-token");
    UserLoginStorage::setRefreshToken("plain-refresh");
    EXPECT_EQ(UserLoginStorage::getAccessToken(), "plain-token");
    // Both tokens start with "plain-", so one search covers them.
    EXPECT_FALSE(fileBytes().contains("plain-"));
    reopen();
    QCoro::waitFor(UserLoginStorage::initSecureTokens());
    EXPECT_EQ(UserLoginStorage::getRefreshToken(), "");
}

}  // namespace
