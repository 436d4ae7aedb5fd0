/*
 * Runs the credential store against a real database file and reads back what it wrote. The fixture
 * builds a factory on a directory, a database from the factory and a store on the database, so
 * each test starts with no rows. Tests reach the table through the store, and also through the
 * database itself where they need a row or a batch that the store would not write. Store calls are
 * coroutines, and waitFor blocks until each has finished, so the statements run in the order
 * written.
 */
#include "shared/modules/passkey/credential_store.h"
#include "pump.h"
#include "shared/common/database/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using namespace doro;

namespace {

// The permission bits of a path, or -1 if it cannot be read; no expected mode equals -1, so a
// missing file fails the comparison.
int mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // The mask drops the file type: a regular file's 0100600 becomes 0600.
    return static_cast<int>(st.st_mode & 0777);
}

// A fresh directory of its own under the test's data directory (build/test-data/<test>).
class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                  .filePath(QStringLiteral("passkey/%1").arg(QString::fromLatin1(info->name())));
        // Clears what an earlier run left, and has to come before the factory is made on the same
        // path. Nothing is removed afterwards, so the last run's files stay on disk.
        QDir(dir).removeRecursively();
        factory = makeFileDatabaseFactory(dir);
        db = factory->database(QString::fromLatin1(CredentialStore::kFileName));
        store = std::make_unique<CredentialStore>(db);
    }

    // The key id comes before the alias. String literals convert to either type, so swapped
    // arguments would still compile.
    static LocalCredential credential(const QString& rpId, const QByteArray& keyId, const QString& alias) {
        LocalCredential c;
        c.rpId = rpId;
        c.username = QStringLiteral("alice");
        c.keyPairAlias = alias;
        c.keyId = keyId;
        c.userHandle = QByteArrayLiteral("acc-1");
        return c;
    }

    // Members are destroyed in reverse order: the store first, then the database it uses, then the
    // factory.
    QString dir;
    std::shared_ptr<DatabaseFactory> factory;
    std::shared_ptr<Database> db;
    std::unique_ptr<CredentialStore> store;
};

TEST_F(CredentialStoreTest, RowsRoundTripAndTheFileIsTheUsersOnly) {
    const qint64 a = QCoro::waitFor(store->insert(credential("rp.example", "key-a", "webauthn-prefix-a")));
    QCoro::waitFor(store->insert(credential("other.example", "key-b", "webauthn-prefix-b")));
    const auto listed = QCoro::waitFor(store->listByRpId(QStringLiteral("rp.example")));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(*listed[0].rowId, a);
    EXPECT_EQ(listed[0].keyId, "key-a");
    EXPECT_EQ(listed[0].userHandle, "acc-1");
    // The helper sets no counter, so a new row has to read back as 1 without the caller's help.
    EXPECT_EQ(listed[0].keyUseCounter, 1);
    // Base64 with its padding: "key" gives a2V5 and the remaining "-a" gives LWE=.
    EXPECT_EQ(listed[0].credentialIdText(), QStringLiteral("a2V5LWE="));

    QCoro::waitFor(store->updateUsername(a, QStringLiteral("Alice Smith")));
    EXPECT_EQ(QCoro::waitFor(store->findByKeyId("key-a"))->username, QStringLiteral("Alice Smith"));
    QCoro::waitFor(store->deleteByRowId(a));
    EXPECT_FALSE(QCoro::waitFor(store->findByKeyId("key-a")));

    const QString path = QDir(dir).filePath(QStringLiteral("webauthn.db"));
    EXPECT_EQ(mode(path), 0600);
    EXPECT_EQ(mode(dir), 0700);
}

TEST_F(CredentialStoreTest, AliasAndKeyIdAreUniqueAndTextIsNeverSql) {
    QCoro::waitFor(store->insert(credential("rp.example", "key-a", "webauthn-prefix-a")));
    // Each of these two inserts repeats one value and changes the other, so each unique rule is
    // tested alone.
    EXPECT_NE(dorotest::thrownBy(store->insert(credential("rp.example", "key-a", "webauthn-prefix-other"))), "");
    EXPECT_NE(dorotest::thrownBy(store->insert(credential("rp.example", "key-other", "webauthn-prefix-a"))), "");
    // A hostile relying-party id is a value like any other.
    const QString hostile = QStringLiteral("x' OR '1'='1'; DROP TABLE credential; --");
    // Spliced into the query, the OR '1'='1' would match the row already there; bound as a value
    // it matches none.
    EXPECT_TRUE(QCoro::waitFor(store->listByRpId(hostile)).isEmpty());
    QCoro::waitFor(store->insert(credential(hostile, "key-h", "webauthn-prefix-h")));
    EXPECT_EQ(QCoro::waitFor(store->listByRpId(hostile)).size(), 1);
    // Still one row: the table was not dropped, and the hostile id brought no other party's rows
    // along.
    EXPECT_EQ(QCoro::waitFor(store->listByRpId(QStringLiteral("rp.example"))).size(), 1);
}

TEST_F(CredentialStoreTest, ATransactionIsAllOrNothingAndADamagedRowIsSkipped) {
    QCoro::waitFor(store->insert(credential("rp.example", "key-a", "webauthn-prefix-a")));
    // The first statement is valid, the second repeats an alias already stored. Had the first been
    // kept, the count below would be 2.
    QList<SqlStatement> batch{
        {QStringLiteral("INSERT INTO credential (rp_id, key_pair_alias, key_id) VALUES (?, ?, ?)"),
         {QStringLiteral("rp.example"), QStringLiteral("webauthn-prefix-b"), QByteArray("key-b")}},
        {QStringLiteral("INSERT INTO credential (rp_id, key_pair_alias, key_id) VALUES (?, ?, ?)"),
         {QStringLiteral("rp.example"), QStringLiteral("webauthn-prefix-a"), QByteArray("key-c")}},
    };
    EXPECT_FALSE(QCoro::waitFor(db->transaction(batch)).ok);
    EXPECT_EQ(QCoro::waitFor(store->listByRpId(QStringLiteral("rp.example"))).size(), 1);

    // A row whose key id was written as text by something else is not read as a credential.
    const QVariantList damaged{QStringLiteral("rp.example"), QStringLiteral("webauthn-prefix-t"), QStringLiteral("t")};
    // CAST stores the key id as text whatever type is bound. The insert must succeed, or the count
    // of 1 below would prove nothing.
    ASSERT_TRUE(QCoro::waitFor(db->exec(QStringLiteral("INSERT INTO credential (rp_id, key_pair_alias, key_id) "
                                                       "VALUES (?, ?, CAST(? AS TEXT))"),
                                        damaged))
                    .ok);
    const auto listed = QCoro::waitFor(store->listByRpId(QStringLiteral("rp.example")));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].keyId, "key-a");
}

TEST_F(CredentialStoreTest, AFileThatCannotBeOpenedFailsEveryStatement) {
    // SetUp removed the directory, so it has to exist again before a file can be made in it.
    QDir().mkpath(dir);
    QFile blocker(QDir(dir).filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The database's directory is a plain file.
    auto broken = makeFileDatabaseFactory(QDir(dir).filePath(QStringLiteral("blocked")));
    // Construction is expected to succeed even here; the failure shows when a statement is
    // awaited.
    CredentialStore failing(broken->database(QStringLiteral("webauthn.db")));
    EXPECT_NE(dorotest::thrownBy(failing.listByRpId(QStringLiteral("rp.example"))), "");
}

}  // namespace
