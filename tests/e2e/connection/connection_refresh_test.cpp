/*
 * Drives a VpnConnectionController through refreshes, re-checks, polls and display syncs, and
 * judges it by the fake manager's call counts, the stored selection and the recorded toasts. Two
 * times run side by side: timers follow the fixture's fake clock, which the tests move with
 * advance(), while manager replies arrive in real time and need pumping or QCoro::waitFor. A
 * typical test sets replies, starts a task, moves one of the two times and compares. Call counts
 * run on through a test, so an expected number includes the calls made before it.
 */
#include "controller_fixture.h"

#include <vector>

using namespace conntest;

namespace {

// Looks the text up at run time, so call it after SetUp has set the locale to English, as the test
// bodies do.
QString trKey(const char* key) { return kit::tr(QString::fromLatin1(key)); }

class ConnectionRefresh : public ControllerFixture {
protected:
    // Runs a refresh to its end on real time (the manager answers).
    void refresh(bool showToast = false) { QCoro::waitFor(controller->refreshNetworkAndNode(showToast)); }
};

TEST_F(ConnectionRefresh, TwoRefreshesAtOnceLoadTheListOnce) {
    // The 200 ms keep the first load open while the second call arrives. With an instant reply the
    // second call could be dropped because the list is fresh, and sharing would not be tested.
    manager->setReply("ClientListNetworks",
                      Reply::ok(networkList({network("a", "Alpha", 1)})).after(std::chrono::milliseconds(200)));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One")})));
    // Both are started without waiting; QCoro::waitFor here would run them one after the other.
    auto poll = begin(controller->refreshNetworkAndNodeIfStale("foreground_poll"));
    auto menu = begin(controller->refreshNetworkAndNodeIfStale("network_menu_opened"));
    pumpUntil([&] { return *poll && *menu; });
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 1);
    // Without a selection the fresh list is restored from.
    ASSERT_TRUE(controller->selectedNetwork());
    EXPECT_EQ(controller->selectedNetwork()->id, "a");

    // Younger than 10 s: not stale.
    clock.advance(VpnConnectionController::kStaleAfterMs - 1);
    QCoro::waitFor(controller->refreshNetworkAndNodeIfStale("tray_menu_opened"));
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 1);
    // Without an access token nothing is asked.
    clock.advance(1);
    // The age is now exactly kStaleAfterMs, so this step is about the token and no longer about
    // the age.
    app.accessToken.clear();
    QCoro::waitFor(controller->refreshNetworkAndNodeIfStale("tray_menu_opened"));
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 1);
}

TEST_F(ConnectionRefresh, ASelectionWithoutNodesIsKeptWhileBusyAndClearedWhileIdle) {
    selectNetwork({node("n1", "One")});
    // The id matches the selection, the new name shows whether a kept selection is updated from
    // the list, and the count of 0 is what puts the selection in doubt.
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("net-1", "Office (renamed)", 0)})));
    // A toast takes both a cleared selection and showToast: connected passes true but clears
    // nothing, idle clears but passes false, and disconnected does both.
    const struct {
        VpnDisplayState state;
        bool showToast;
        bool kept;
        QStringList toasts;
    } cases[] = {
        {VpnDisplayState::connected, true, true, {}},
        {VpnDisplayState::reconnecting, true, true, {}},
        {VpnDisplayState::idle, false, false, {}},
        {VpnDisplayState::disconnected, true, false, {trKey("reselectNetwork")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toText(c.state).toStdString());
        // The row before may have cleared the selection or renamed it. Selecting it again under
        // the old name makes sure that a rename comes from this row's refresh.
        QCoro::waitFor(controller->changeNetwork(network("net-1", "Office", 1)));
        toasts.shown.clear();
        // Set after the re-selection, which still runs under the state of the row before; the
        // refresh is what has to see c.state.
        controller->vpnDisplayState().set(c.state);
        refresh(c.showToast);
        EXPECT_EQ(controller->selectedNetwork().has_value(), c.kept);
        if (c.kept) EXPECT_EQ(controller->selectedNetwork()->name, "Office (renamed)");
        else EXPECT_FALSE(controller->serviceNodesLoaded());
        EXPECT_EQ(toasts.texts(), c.toasts);
    }
}

TEST_F(ConnectionRefresh, IdleRefreshChecksTheSelectedNode) {
    selectNetwork({node("n1", "One"), node("n2", "Two")});
    // Gives the refresh a chosen node to look for in the list.
    controller->changeNode(node("n2", "Two"));
    // n2 is still listed under another name: it is found by its id and takes over "Two!", without
    // a toast although showToast is true.
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One"), node("n2", "Two!")})));
    refresh(true);
    EXPECT_EQ(controller->selectedServer().name, "Two!");
    EXPECT_TRUE(toasts.shown.isEmpty());

    // n2 is gone while n1 stays and the network still reports one node, so the missing node alone
    // is the reason to clear. The network goes with it, and auto select is on again.
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One")})));
    refresh(true);
    EXPECT_FALSE(controller->selectedNetwork());
    EXPECT_TRUE(controller->isAutoSelect());
    EXPECT_EQ(toasts.texts(), QStringList{trKey("reselectNetwork")});

    // A refresh whose load ends after the user picked another network changes nothing.
    QCoro::waitFor(controller->changeNetwork(network("net-1", "Office", 1)));
    // The delay holds this load open until the user has moved to net-2. A count of 0 clears an
    // idle selection, so if the late answer were applied, the checks at the end would show it.
    manager->setReply("ClientListNetworks",
                      Reply::ok(networkList({network("net-1", "Office", 0)})).after(std::chrono::milliseconds(300)));
    auto late = begin(controller->refreshNetworkAndNode(true));
    // Lets the refresh get under way while net-1 is still selected; without it the switch could
    // come first and nothing would be late.
    settle();
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("x1", "X")})));
    QCoro::waitFor(controller->changeNetwork(network("net-2", "Other", 1)));
    pumpUntil([&] { return *late; });
    EXPECT_EQ(controller->selectedNetwork()->id, "net-2");
    EXPECT_EQ(idsOf(controller->serviceNodes()), QStringList{"x1"});
}

TEST_F(ConnectionRefresh, AConnectivityChangeRefreshesOnlyAStaleList) {
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("a", "Alpha", 1)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One")})));
    refresh();
    ASSERT_EQ(manager->callCount("ClientListNetworks"), 1);

    // Reports the links and then moves the fake clock by the settle time that the watch waits
    // before passing a change on. The pump gives an unwanted load time to reach the manager, so
    // that an unchanged count means something.
    const auto linkChange = [this](QList<LinkType> links) {
        monitor->change(links);
        clock.advance(NetworkWatch::kSettleMs);
        pump(100);
    };
    linkChange({LinkType::wifi});  // the list is 300 ms old
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 1);

    // With the 300 ms from before and the next settle time, the list is 300 + 10000 + 300 = 10600
    // ms old when the change is passed on.
    clock.advance(VpnConnectionController::kStaleAfterMs);
    linkChange({LinkType::ethernet});
    pumpUntil([&] { return manager->callCount("ClientListNetworks") == 2; });
    pump(100);
    // The first attempt refreshed the list: no more attempts follow.
    clock.advance(20'000);
    // 20000 ms is the sum of the waits 1000, 3000, 6000 and 10000 between failing attempts, so a
    // further attempt would be due by now.
    pump(100);
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 2);

    // While connected nothing is loaded.
    clock.advance(VpnConnectionController::kStaleAfterMs);
    // The list was made stale first, so that the display state is what holds the load back.
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    linkChange({LinkType::wifi});
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 2);
}

// The settled change makes the first attempt at once; the four waits put the others 1, 4, 10 and
// 20 s after it on the fake clock.
TEST_F(ConnectionRefresh, AFailingConnectivityRefreshTriesFiveTimesWithGrowingWaits) {
    // Attempts are counted by their calls, so this has to be an error that the client does not
    // retry by itself.
    manager->setReply("ClientListNetworks", Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "down"));
    monitor->change({LinkType::wifi});
    clock.advance(NetworkWatch::kSettleMs);
    pumpUntil([&] { return manager->callCount("ClientListNetworks") == 1; });
    // Lets the failed attempt end and set its next timer. If the clock moved before that, the wait
    // would start late and the limits below would not fit.
    pump(50);
    for (const qint64 wait : {1000, 3000, 6000, 10000}) {
        const int before = manager->callCount("ClientListNetworks");
        // Stops one millisecond short to show that the attempt is not early, then adds the last
        // one: for 3000 that is 2999 and 1.
        clock.advance(wait - 1);
        pump(50);
        EXPECT_EQ(manager->callCount("ClientListNetworks"), before) << wait;
        clock.advance(1);
        pumpUntil([&] { return manager->callCount("ClientListNetworks") == before + 1; });
        pump(50);
    }
    // One attempt plus four waits makes five calls. A minute is six times the longest wait, enough
    // for a sixth to show.
    clock.advance(60'000);
    pump(100);
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 5);
}

TEST_F(ConnectionRefresh, AvailabilityRecheckRunsAt3And9And19SecondsUntilAUserConnect) {
    // A network without nodes is no recovery, so the series goes on to its last attempt.
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("a", "Alpha", 0)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({})));
    // Started and not waited for, because the test itself has to move the clock that the waits run
    // on.
    begin(controller->scheduleNetworkAvailabilityRecheck("remote_disconnect_8"));
    // Takes the wait since the last attempt and the total number of calls after this one.
    // attemptAfter(6000, 2) expects 1 call at 5999 ms and 2 calls one millisecond later, which is
    // 9 s after the start.
    const auto attemptAfter = [this](qint64 wait, int expected) {
        clock.advance(wait - 1);
        pump(50);
        EXPECT_EQ(manager->callCount("ClientListNetworks"), expected - 1) << wait;
        clock.advance(1);
        pumpUntil([&] { return manager->callCount("ClientListNetworks") == expected; });
        pump(50);
    };
    attemptAfter(3000, 1);
    attemptAfter(6000, 2);
    attemptAfter(10000, 3);

    // A new re-check is cancelled by a user connect before its first attempt.
    begin(controller->scheduleNetworkAvailabilityRecheck("remote_disconnect_7"));
    // Lets the re-check reach its first wait, so that the connect has something to cancel.
    settle();
    connectNow();  // refused at the gate: nothing selected
    // Longer than the 19 s of a whole series, so an attempt that survived the cancel would show.
    clock.advance(30'000);
    pump(100);
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 3);

    // Recovery: a network with nodes ends the re-checks.
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("a", "Alpha", 1)})));
    begin(controller->scheduleNetworkAvailabilityRecheck("remote_disconnect_8"));
    attemptAfter(3000, 4);
    // Covers the waits of 6 and 10 s that would have followed without the recovery.
    clock.advance(20'000);
    pump(100);
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 4);
}

TEST_F(ConnectionRefresh, ForegroundPollRefreshesOnlyWhenAllowed) {
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("a", "Alpha", 1)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One")})));
    controller->startForegroundAvailabilityPolling();
    controller->startForegroundAvailabilityPolling();  // one timer
    // No list has been loaded so far, so the first tick has no fresh one that would make it skip.
    clock.advance(VpnConnectionController::kForegroundPollMs);
    pumpUntil([&] { return manager->callCount("ClientListNetworks") == 1; });
    pump(50);
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    clock.advance(VpnConnectionController::kForegroundPollMs);
    pump(100);
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 1);
    // Taken back before the stop, so that the silence after the next interval comes from the stop
    // and not from being connected.
    controller->vpnDisplayState().set(VpnDisplayState::idle);
    controller->stopForegroundAvailabilityPolling();
    EXPECT_FALSE(controller->isForegroundPollActive());
    clock.advance(VpnConnectionController::kForegroundPollMs);
    pump(100);
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 1);
}

TEST_F(ConnectionRefresh, RefreshNetUserDataShowsOneResultToast) {
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("a", "Alpha", 1)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One")})));
    // Text and error flag follow the answer to UserGet, as the lists load in all rows. The margin
    // follows the state: 160 for connected and unhealthy, none for idle and disconnected.
    const struct {
        VpnDisplayState state;
        bool userOk;
        Toast toast;
    } cases[] = {
        {VpnDisplayState::idle, true, {trKey("refreshSuccess"), false, std::nullopt}},
        {VpnDisplayState::connected, true, {trKey("refreshSuccess"), false, 160}},
        {VpnDisplayState::unhealthy, false, {trKey("refreshFailed"), true, 160}},
        {VpnDisplayState::disconnected, false, {trKey("refreshFailed"), true, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toText(c.state).toStdString());
        toasts.shown.clear();
        controller->vpnDisplayState().set(c.state);
        manager->setReply("UserGet", c.userOk ? Reply::ok(user("alice"))
                                              : Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "connection refused"));
        QCoro::waitFor(controller->refreshNetUserData(true));
        // Gives a second toast time to arrive; the whole list is compared, so a duplicate fails
        // the test.
        settle();
        EXPECT_EQ(toasts.shown, QList<Toast>{c.toast});
        EXPECT_FALSE(controller->isRefreshingUserData());
    }
    toasts.shown.clear();
    // The failing UserGet reply of the last row is still set, so silence is checked on a failure.
    QCoro::waitFor(controller->refreshNetUserData(false));
    EXPECT_TRUE(toasts.shown.isEmpty());
    EXPECT_TRUE(app.toasts.isEmpty());
}

TEST_F(ConnectionRefresh, UsableNamesAndTheNodeNameCache) {
    EXPECT_TRUE(VpnConnectionController::isUsableDisplayName(" Tokyo "));
    for (const char* bad : {"", "  ", "null", " NuLL "})
        EXPECT_FALSE(VpnConnectionController::isUsableDisplayName(bad));
    // Takes the first name that can be shown, trimmed: no value, "--", the id itself as " n7 " and
    // "NULL" are passed over, which leaves "Osaka". With nothing left, as in the next call, the
    // answer is nullopt and not the id.
    EXPECT_EQ(VpnConnectionController::chooseDisplayName({std::nullopt, "--", " n7 ", "NULL", " Osaka "}, "n7"),
              std::optional<QString>("Osaka"));
    EXPECT_EQ(VpnConnectionController::chooseDisplayName({"--", "n7"}, "n7"), std::nullopt);

    // A configuration naming a node nobody lists: the names it may show are cached, the others not.
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("net-1", "Office", 1)})));
    manager->setReply("ClientListServiceNodes",
                      Reply::ok(nodeList({node("n7", "--"), node("n8", "n8"), node("n9", "Kyoto")})));
    // Each sync replaces the display of the one before, so n9 is what the display and the storage
    // hold afterwards.
    for (const char* id : {"n7", "n8", "n9"})
        QCoro::waitFor(controller->syncConnectedDisplaySelection(false, "net-1", id));
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("n7"), "");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("n8"), "");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("n9"), "Kyoto");
    EXPECT_EQ(controller->connectedNode()()->name, "Kyoto");
    EXPECT_EQ(UserLoginStorage::getServerID(), "n9");
    EXPECT_FALSE(UserLoginStorage::getServerAutoSelect());

    // "--" from the list is not shown when the cache knows better.
    UserLoginStorage::setConnectedNodeName("Nara", "n7");
    QCoro::waitFor(controller->syncConnectedDisplaySelection(false, "net-1", "n7"));
    EXPECT_EQ(controller->connectedNode()()->name, "Nara");
}

TEST_F(ConnectionRefresh, AStaleConfigurationNeverOverwritesANewerDisplay) {
    // The network is not listed: the sync loads the list, and the configuration is replaced meanwhile.
    manager->setReply("ClientListNetworks",
                      Reply::ok(networkList({network("old-net", "Old", 1)})).after(std::chrono::milliseconds(200)));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("old-node", "Old node")})));
    int generation = 1;
    const int mine = generation;
    // The question compares a number taken before the start with the current one, which it reads
    // by reference. Both must live until the sync has ended.
    auto stale = begin(controller->syncConnectedDisplaySelection(
        false, "old-net", "old-node", [&]() -> std::optional<bool> { return generation == mine; }));
    // Brings the sync to its wait for the delayed list, the moment at which it can be overtaken.
    settle();
    ++generation;  // a newer configuration arrives and is shown
    controller->connectedNetwork().set(network("new-net", "New", 1));
    controller->connectedNode().set(node("new-node", "New node"));
    pumpUntil([&] { return *stale; });
    EXPECT_EQ(controller->connectedNetwork()()->id, "new-net");
    EXPECT_EQ(controller->connectedNode()()->id, "new-node");
    EXPECT_EQ(manager->callCount("ClientListServiceNodes"), 0);  // it stopped at the first wait
    EXPECT_EQ(UserLoginStorage::getNetworkID(), "");

    // A question without an answer counts as yes.
    QCoro::waitFor(controller->syncConnectedDisplaySelection(false, "old-net", "old-node",
                                                             []() -> std::optional<bool> { return std::nullopt; }));
    EXPECT_EQ(controller->connectedNetwork()()->id, "old-net");
    EXPECT_EQ(controller->connectedNode()()->name, "Old node");
}

TEST_F(ConnectionRefresh, AnUnknownNetworkIsClearedUnlessTheShownOneIsKept) {
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("a", "Alpha", 1)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({})));
    controller->connectedNetwork().set(network("ghost", "Ghost", 1));
    // The empty braces pass no question to ask, and the last argument keeps the shown network
    // although the list lacks it.
    QCoro::waitFor(controller->syncConnectedDisplaySelection(true, "ghost", "Auto", {}, true));
    ASSERT_TRUE(controller->connectedNetwork()());
    EXPECT_EQ(controller->connectedNetwork()()->name, "Ghost");
    EXPECT_TRUE(controller->connectedAutoSelect()());
    EXPECT_EQ(UserLoginStorage::getServerID(), "Auto");
    EXPECT_EQ(UserLoginStorage::getServerName(), trKey("autoSelect"));

    // Starts with nothing shown, so "Ghost" could come back only from a list or a stored name, and
    // neither has it.
    controller->connectedNetwork().set(std::nullopt);
    UserLoginStorage::setNetwork("other");  // no remembered name for "ghost" either
    QCoro::waitFor(controller->syncConnectedDisplaySelection(true, "ghost", "Auto"));
    EXPECT_FALSE(controller->connectedNetwork()());
}

TEST_F(ConnectionRefresh, ConnectedDisplayFromTheStoredSelection) {
    // The blanks are there on purpose: the restored id must come out trimmed.
    UserLoginStorage::setNetwork(" net-1 ");
    UserLoginStorage::setNetworkName("Office");
    UserLoginStorage::setServerId("n1");
    UserLoginStorage::setServerName("null");
    UserLoginStorage::setServerAutoSelect(false);
    controller->restoreConnectedDisplayFromLocalStorage();
    ASSERT_TRUE(controller->connectedNetwork()());
    EXPECT_EQ(controller->connectedNetwork()()->id, "net-1");
    EXPECT_EQ(controller->connectedNetwork()()->name, "Office");
    EXPECT_FALSE(controller->connectedNode()());  // "null" is no name
    EXPECT_FALSE(controller->connectedAutoSelect()());

    UserLoginStorage::setServerName("Tokyo");
    // With a usable name the same stored id gives a node, and the name also goes into the cache
    // under that id.
    controller->restoreConnectedDisplayFromLocalStorage();
    EXPECT_EQ(controller->connectedNode()()->name, "Tokyo");
    EXPECT_EQ(UserLoginStorage::getConnectedNodeName("n1"), "Tokyo");

    UserLoginStorage::setServerId("");
    // The stored flag is still false here; the restore turns to auto select and writes that back
    // to the storage as well as to the display.
    controller->restoreConnectedDisplayFromLocalStorage();
    EXPECT_FALSE(controller->connectedNode()());
    EXPECT_TRUE(controller->connectedAutoSelect()());
    EXPECT_EQ(UserLoginStorage::getServerID(), "Auto");
    EXPECT_TRUE(UserLoginStorage::getServerAutoSelect());
}

}  // namespace
