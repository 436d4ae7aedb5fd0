/*
 * Checks how DoroManager and ConnectionHistoryManager remember manager addresses in the store
 * shared through the fixture. Joining an address makes it current, saves it as the last connection
 * and moves it to the front of the history. A new manager on the same store starts from that saved
 * address, or from the default host if there is none.
 */
#include "shared/common/manager/doro_manager.h"

#include "../storage/storage_fixture.h"

#include <QSignalSpy>

using doro::ConnectionHistoryManager;
using doro::DoroManager;

namespace {

class ManagerAddressTest : public doro::test::StorageFixture {
protected:
    // Each join is awaited before the next starts, so the history order follows the list order.
    QStringList joinAll(DoroManager& manager, const QStringList& addresses) {
        for (const QString& a : addresses) EXPECT_TRUE(QCoro::waitFor(manager.joinManager(a)));
        return manager.history().getConnectionHistory();
    }
};

TEST_F(ManagerAddressTest, HistoryOrder) {
    struct Case {
        QStringList joins;
        QStringList history;
    };
    // Newest comes first, without duplicates, six at most. Seven different joins push out "1";
    // joining C again in a full list moves it forward and pushes out nothing.
    const Case cases[] = {
        {{"A", "B", "A"}, {"A", "B"}},
        {{"1", "2", "3", "4", "5", "6", "7"}, {"7", "6", "5", "4", "3", "2"}},
        // A full history keeps six when a listed address is joined again.
        {{"A", "B", "C", "D", "E", "F", "C"}, {"C", "F", "E", "D", "B", "A"}},
        {{"A", "A", "A"}, {"A"}},
    };
    for (const Case& c : cases) {
        // The cases share one store, so the history is cleared before the manager is built on it.
        store->remove(ConnectionHistoryManager::kHistoryKey);
        DoroManager manager{*store};
        EXPECT_EQ(joinAll(manager, c.joins), c.history) << c.joins.join(",").toStdString();
        EXPECT_EQ(manager.address(), c.joins.last());
        EXPECT_EQ(manager.history().getSavedLastConnection(), c.joins.last());
    }
}

TEST_F(ManagerAddressTest, StartsAtTheLastAddressOrTheDefaultHost) {
    {
        DoroManager manager{*store};
        EXPECT_EQ(manager.history().getSavedLastConnection(), "");
        EXPECT_EQ(manager.address(), ConnectionHistoryManager::defaultManagerHost());
        EXPECT_FALSE(manager.address().isEmpty());
        QSignalSpy changed(&manager, &DoroManager::addressChanged);
        ASSERT_TRUE(QCoro::waitFor(manager.joinManager(" 10.1.2.3:7926")));
        ASSERT_TRUE(QCoro::waitFor(manager.joinManager(" 10.1.2.3:7926")));
        // Joining the address that is already current succeeds but sends no second signal.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(manager.address(), " 10.1.2.3:7926");  // as entered
    }
    // The block above has destroyed the first manager, so the next one can know the address only
    // from the store.
    reopen();
    DoroManager manager{*store};
    EXPECT_EQ(manager.address(), " 10.1.2.3:7926");
    EXPECT_EQ(manager.history().getConnectionHistory(), QStringList{" 10.1.2.3:7926"});
}

TEST_F(ManagerAddressTest, DefaultHostCanBeSetForARun) {
    const QString builtIn = ConnectionHistoryManager::defaultManagerHost();
    qputenv("DORO_DEFAULT_MANAGER_HOST", " 127.0.0.1:50555 ");
    EXPECT_EQ(ConnectionHistoryManager::defaultManagerHost(), "127.0.0.1:50555");
    EXPECT_EQ(DoroManager(*store).address(), "127.0.0.1:50555");
    // A blank value counts as unset and gives the built-in host, not an empty address.
    qputenv("DORO_DEFAULT_MANAGER_HOST", "  ");
    EXPECT_EQ(ConnectionHistoryManager::defaultManagerHost(), builtIn);
    qunsetenv("DORO_DEFAULT_MANAGER_HOST");
    EXPECT_EQ(ConnectionHistoryManager::defaultManagerHost(), builtIn);
}

TEST_F(ManagerAddressTest, TlsChoicePerAddress) {
    ConnectionHistoryManager history{*store};
    EXPECT_EQ(history.getUseTls("  "), std::nullopt);
    EXPECT_EQ(history.getUseTls("10.1.2.3:7926"), std::nullopt);
    history.setUseTls(" 10.1.2.3:7926 ", true);
    history.setUseTls("m.example", false);
    // A blank address is ignored. Otherwise its choice would be stored under the bare prefix,
    // which the check below rules out.
    history.setUseTls(" ", true);
    EXPECT_EQ(history.getUseTls("10.1.2.3:7926"), true);
    EXPECT_EQ(history.getUseTls(" m.example"), false);
    // Addresses are trimmed for the key on both write and read, so spaces do not split one address
    // into two choices. The connection history, in contrast, keeps the text as entered.
    EXPECT_TRUE(store->contains("use_tls_10.1.2.3:7926"));
    EXPECT_FALSE(store->contains("use_tls_"));
    store->write("use_tls_odd", "yes");  // not a boolean: detect again
    EXPECT_EQ(history.getUseTls("odd"), std::nullopt);
}

TEST_F(ManagerAddressTest, ABadStoredHistoryReadsAsEmpty) {
    store->write(ConnectionHistoryManager::kHistoryKey, "not a list");
    ConnectionHistoryManager history{*store};
    EXPECT_TRUE(history.getConnectionHistory().isEmpty());
    // Entries that are not strings are converted, so 7 reads as "7", and a later addConnection()
    // builds on the converted list.
    store->write(ConnectionHistoryManager::kHistoryKey, QVariantList{"a", 7});
    EXPECT_EQ(history.getConnectionHistory(), (QStringList{"a", "7"}));
    history.addConnection("b");
    EXPECT_EQ(history.getConnectionHistory(), (QStringList{"b", "a", "7"}));
}

}  // namespace
