/*
 * Checks what a KvStore gives back after a reopen, and which copy it loads when its files are
 * damaged, missing or could not be written. Changes show in memory at once; flush() is awaited
 * before a test looks at the files or opens another store on them. Damage is done from outside, by
 * overwriting, removing or replacing files in the store's directory, and a newly opened store then
 * shows what was recovered. The fixture gives each test its own temporary directory.
 */
#include "shared/common/storage/kv_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>
#include <csignal>

using doro::KvStore;
using kit::OrderedMap;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a comparison only
// proves something when the expected bytes are not empty.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The directory must exist already, since QFile does not create it. A failed ASSERT here ends only
// this helper; the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class KvStoreTest : public ::testing::Test {
protected:
    // Neither level exists in a new temporary directory, so a first open() has to create both.
    QString storeDir() const { return dir.path() + "/app/store"; }
    // Blocks until open() has ended. A failed open is recorded, but the store is returned all the
    // same and the test continues.
    std::unique_ptr<KvStore> openStore() {
        auto store = std::make_unique<KvStore>();
        EXPECT_TRUE(QCoro::waitFor(store->open(storeDir())));
        return store;
    }
    QTemporaryDir dir;
};

TEST_F(KvStoreTest, ValuesSurviveAReopenWithTheirTypes) {
    {
        auto store = openStore();
        store->write("b_int", 7);
        // A whole number on purpose: the file must keep it apart from the integer 7, or it would
        // come back as Int.
        store->write("a_real", 7.0);
        store->write("list", QStringList{"x", "y"});
        store->write("map", QVariantMap{{"k", true}});
        store->write("gone", "soon");
        store->remove("gone");
        EXPECT_EQ(store->read("list").typeId(), QMetaType::QVariantList);  // same shape before and after reload
        // Awaited before the store goes out of scope, so that the next one finds the complete
        // file.
        QCoro::waitFor(store->flush());
    }
    auto store = openStore();
    // The order is that of the first write, not the alphabet: b_int stays before a_real.
    EXPECT_EQ(store->keys(), (QStringList{"b_int", "a_real", "list", "map"}));
    EXPECT_EQ(store->read("b_int").typeId(), QMetaType::Int);
    EXPECT_EQ(store->read("a_real").typeId(), QMetaType::Double);
    EXPECT_EQ(store->read("list").toList(), (QVariantList{"x", "y"}));
    EXPECT_EQ(store->read("map").toMap().value("k"), QVariant(true));
    EXPECT_FALSE(store->read("gone").isValid());
    // A QPoint is not among the kinds of value the container takes, so write() returns false.
    EXPECT_FALSE(store->write("bad", QVariant::fromValue(QPoint(1, 2))));
    EXPECT_FALSE(store->write("b_int", QString(QChar(0xdc00))));  // no UTF-8 form: refused, old value kept
    EXPECT_EQ(store->read("b_int"), QVariant(7));
}

TEST_F(KvStoreTest, FilesAndDirectoryAreReadableByTheUserOnly) {
    auto store = openStore();
    store->write("accessToken", "fallback");
    QCoro::waitFor(store->flush());
    const auto userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A single flush has to leave both copies in place, the main file and the backup.
    for (const QString& path : {store->filePath(), store->backupPath()}) {
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // Qt reports the owner's rights a second time as the current user's when the process owns
        // the file. Those bits are masked out so that the rest can be compared with the owner bits
        // alone.
        const auto perms = QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser);
        EXPECT_EQ(perms, userOnly) << path.toStdString();
    }
    const auto dirPerms = QFile::permissions(storeDir()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                            QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // Empty means that neither the group nor others can list the directory or reach a file in it.
    EXPECT_EQ(dirPerms, QFileDevice::Permissions{});
}

TEST_F(KvStoreTest, TornOrCorruptMainFileIsRecoveredFromTheBackup) {
    {
        auto store = openStore();
        store->write("user_name", "alice");
        store->write("selected_network", "n1");
        QCoro::waitFor(store->flush());
    }
    const QString main = storeDir() + "/doro_store.json";
    // The repaired main file must match these bytes exactly.
    const QByteArray good = readBytes(main);
    // Besides torn and foreign files, text the JSON grammar refuses: a leading zero, a lone
    // surrogate, invalid UTF-8.
    const QByteArray cases[] = {good.left(good.size() / 2),
                                QByteArray(),
                                QByteArray("[1,2]"),
                                QByteArray("\0\0\0garbage", 10),
                                QByteArray("{\"user_name\": \"eve\", \"n\": 01}"),
                                QByteArray("{\"user_name\": \"eve\\ud800\"}"),
                                QByteArray("{\"user_name\": \"eve\xff\"}")};
    // Where the broken text names eve, a reader that let it through would return eve, so alice
    // shows that the backup was used. The garbage case passes its length, 3 zero bytes + 7 letters
    // = 10, because the text would otherwise end at the first zero byte.
    for (const QByteArray& broken : cases) {
        writeBytes(main, broken);
        auto store = openStore();
        EXPECT_EQ(store->read("user_name").toString(), "alice") << broken.toHex().constData();
        // Nothing is written to the store in this loop, so the repair has to follow from opening
        // alone.
        QCoro::waitFor(store->flush());
        EXPECT_EQ(readBytes(main), good);  // the main file is repaired
    }

    // Crash between writing a new file and renaming it: a stray partial temp file and the old
    // main file; the old container loads.
    writeBytes(storeDir() + "/doro_store.json.Ab12Cd", "{\"user_name\": \"bo");
    auto store = openStore();
    EXPECT_EQ(store->read("user_name").toString(), "alice");
}

// doro_store.json was written by the store's earlier, hand-made writer.
TEST_F(KvStoreTest, AFileWrittenByTheEarlierWriterLoadsAndKeepsItsValues) {
    QDir().mkpath(storeDir());
    ASSERT_TRUE(QFile::copy(QStringLiteral(DORO_STORAGE_DATA_DIR "/doro_store.json"), storeDir() + "/doro_store.json"));
    // QFile::copy takes over the permissions of its source, which may be read-only or open to
    // others.
    QFile::setPermissions(storeDir() + "/doro_store.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList keys{"accessToken",
                           "user_name",
                           "selected_network",
                           "selected_server",
                           "selected_server_auto_select",
                           "connected_node_name_cache",
                           "version_ignore_timestamp",
                           "manager_connection_history",
                           "use_tls_m1.example:443",
                           "use_tls_10.0.0.1:50051",
                           "login_methods_cache_m1.example:443",
                           "last_login_local_passkey_credentials",
                           "feedback_device_info_snapshot",
                           "ratio",
                           "whole_real",
                           "small_real",
                           "negative",
                           "empty_list",
                           "empty_map",
                           "whitelist_rules",
                           "nested"};
    // Run on the file as copied and again after a rewrite, so both must give the same values. The
    // value of accessToken is left out because the test changes it in between; only its place
    // among the keys is checked.
    auto check = [&](const KvStore& store) {
        EXPECT_EQ(store.keys(), keys);
        EXPECT_EQ(store.read("user_name").toString(),
                  QString::fromUtf8("张三 \"quoted\" back\\slash\ttab\nline \x01 \U0001F680"));
        EXPECT_EQ(store.read("selected_server_auto_select"), QVariant(true));
        // Read through readOrdered() because a QVariantMap sorts its keys: read() would give
        // node-a first, while the file has node-b first.
        EXPECT_EQ(store.readOrdered("connected_node_name_cache").value<OrderedMap>().keys(),
                  (QStringList{"node-b", "node-a"}));
        EXPECT_EQ(store.read("connected_node_name_cache").toMap().value("node-a").toString(),
                  QString::fromUtf8("东京 2"));
        // Larger than 2147483647, the highest 32-bit integer, so it has to come back as a 64-bit
        // value, while the small numbers below stay Int.
        EXPECT_EQ(store.read("version_ignore_timestamp"), QVariant(qlonglong(1765843200123)));
        EXPECT_EQ(store.read("manager_connection_history").toList(),
                  (QVariantList{"m1.example:443", "10.0.0.1:50051"}));
        const QVariantMap methods = store.read("login_methods_cache_m1.example:443").toMap();
        EXPECT_EQ(methods.value("methods").toList(), (QVariantList{1, 3, 7}));
        EXPECT_EQ(methods.value("methods").toList()[0].typeId(), QMetaType::Int);
        EXPECT_EQ(store.read("feedback_device_info_snapshot").toString(), "{\n  \"os\": \"Linux\"\n}");
        EXPECT_EQ(store.read("ratio"), QVariant(0.1));
        // The type is checked separately, since QVariant finds the integer 2 and the real 2.0
        // equal.
        EXPECT_EQ(store.read("whole_real").typeId(), QMetaType::Double);
        EXPECT_EQ(store.read("whole_real"), QVariant(2.0));
        EXPECT_EQ(store.read("small_real"), QVariant(-2.5e-7));
        EXPECT_EQ(store.read("negative"), QVariant(-42));
        EXPECT_EQ(store.read("empty_list"), QVariant(QVariantList{}));
        EXPECT_EQ(store.read("empty_map"), QVariant(QVariantMap{}));
        // A stored null keeps its key and has a type of its own, unlike a missing key, which reads
        // as an invalid QVariant.
        EXPECT_EQ(store.read("whitelist_rules").typeId(), QMetaType::Nullptr);
        const QVariantList nested = store.read("nested").toList();
        ASSERT_EQ(nested.size(), 2);
        EXPECT_EQ(nested[0].toList(), (QVariantList{1, 2.5}));
        EXPECT_EQ(nested[1].toMap().value("node-b").toString(), "Tokyo 1");
    };
    {
        auto store = openStore();
        check(*store);
        // Any change rewrites the whole container with today's writer.
        store->write("accessToken", "");
        QCoro::waitFor(store->flush());
    }
    auto store = openStore();
    // Also shows that overwriting accessToken left it at the head of the key order.
    check(*store);
}

TEST_F(KvStoreTest, MainMissingAfterAnInterruptedReplaceLoadsTheBackup) {
    {
        auto store = openStore();
        store->write("k", 1);
        QCoro::waitFor(store->flush());
    }
    QFile::remove(storeDir() + "/doro_store.json");
    auto store = openStore();
    EXPECT_EQ(store->read("k"), QVariant(1));
}

TEST_F(KvStoreTest, BothCopiesCorruptStartsEmptyAndKeepsTheOldFile) {
    QDir().mkpath(storeDir());
    writeBytes(storeDir() + "/doro_store.json", "{broken");
    writeBytes(storeDir() + "/doro_store.json.bak", "also broken");
    // Two unreadable copies do not make open() fail: openStore() expects true here as well.
    auto store = openStore();
    EXPECT_TRUE(store->keys().isEmpty());
    const QStringList aside = QDir(storeDir()).entryList({"doro_store.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    // The main file's bytes are kept under the new name, so its content is not lost when the store
    // starts empty.
    EXPECT_EQ(readBytes(storeDir() + "/" + aside[0]), "{broken");
}

TEST_F(KvStoreTest, ChangesBeforeOpeningAreKept) {
    {
        auto store = openStore();
        store->write("a", 1);
        store->write("b", 2);
        QCoro::waitFor(store->flush());
    }
    // Built by hand because openStore() would open it before the changes are made.
    KvStore store;
    store.write("a", 10);
    // The store has not loaded b yet, so the removal itself must be remembered; otherwise open()
    // would bring back b = 2 from the file.
    store.remove("b");
    ASSERT_TRUE(QCoro::waitFor(store.open(storeDir())));
    EXPECT_EQ(store.read("a"), QVariant(10));
    EXPECT_FALSE(store.contains("b"));
    QCoro::waitFor(store.flush());
    auto again = openStore();
    // The merged state has reached the disk too, not just the memory of the first store.
    EXPECT_EQ(again->read("a"), QVariant(10));
}

TEST_F(KvStoreTest, AFailedWriteIsReportedAndRetriedOnTheNextChange) {
    auto store = openStore();
    store->write("a", 1);
    QCoro::waitFor(store->flush());
    // A directory where the main file should be: the replace fails.
    QFile::remove(store->filePath());
    // A file cannot be renamed over a directory, so this fails for root too, which a lack of
    // permissions would not.
    QDir().mkpath(store->filePath());
    store->write("a", 2);
    QCoro::waitFor(store->flush());
    EXPECT_TRUE(store->lastWriteFailed());
    EXPECT_EQ(store->read("a"), QVariant(2));  // memory keeps the change
    QDir(store->filePath()).removeRecursively();
    // Changes another key on purpose. The value a = 2 is not written again, so it can only reach
    // the file because a flush saves the whole container.
    store->write("b", 3);
    QCoro::waitFor(store->flush());
    EXPECT_FALSE(store->lastWriteFailed());
    auto again = std::make_unique<KvStore>();
    ASSERT_TRUE(QCoro::waitFor(again->open(storeDir())));
    EXPECT_EQ(again->read("a"), QVariant(2));
    EXPECT_EQ(again->read("b"), QVariant(3));
}

// The disk fills: no write gets through (here a file size limit makes them fail as ENOSPC
// would). Both copies keep the last complete container; with room again the next change lands.
TEST_F(KvStoreTest, AFullDiskKeepsBothCopiesWhole) {
    auto store = openStore();
    store->write("last_connection", "127.0.0.1:50051");
    QCoro::waitFor(store->flush());
    const QByteArray before = readBytes(store->filePath());
    ASSERT_FALSE(before.isEmpty());

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write beyond the limit returns
    // an error that the store can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. The container
    // is longer than 8 bytes, so it cannot be written whole.
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    store->write("selected_language", "en");
    QCoro::waitFor(store->flush());
    // Kept in a variable so that the limit is lifted before any expectation prints, as the test's
    // own output may go to a file. The limit is restored before the signal handler, so no write
    // can meet the limit with the default action in place.
    const bool failed = store->lastWriteFailed();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failed);
    EXPECT_EQ(readBytes(store->filePath()), before);
    // The backup counts as much as the main file: a failed write must not have replaced or
    // shortened either.
    EXPECT_EQ(readBytes(store->backupPath()), before);
    store->write("selected_language", "zh");
    QCoro::waitFor(store->flush());
    EXPECT_FALSE(store->lastWriteFailed());
    auto again = std::make_unique<KvStore>();
    ASSERT_TRUE(QCoro::waitFor(again->open(storeDir())));
    // The older key must survive the failed write as well as the successful one after it.
    EXPECT_EQ(again->read("last_connection"), QVariant("127.0.0.1:50051"));
    EXPECT_EQ(again->read("selected_language"), QVariant("zh"));
}

}  // namespace
