/*
 * Drives the connection controller against a fake manager, tunnel, link monitor and clock, and
 * checks what a press on connect or disconnect leads to. A press passes the busy and cooldown
 * checks, then a gate that looks at the link, the selected network and a fresh node list, and only
 * then starts the tunnel. The remaining tests cover loading node lists, restoring the saved
 * selection, message texts and latency display. Steps that must overlap are started with begin and
 * pumped; the others are awaited directly. Fake counters add up over a test, so loops compare
 * differences or clear the calls first.
 */
#include "controller_fixture.h"

#include <vector>

using namespace conntest;

namespace {

// Expected texts are looked up by key, so the checks hold for whichever language is active.
QString tr(const char* key) { return kit::tr(QString::fromLatin1(key)); }

class ConnectionController : public ControllerFixture {};

TEST_F(ConnectionController, RefusesWhileBusyOrCoolingDownAndNeverRefusesADisconnect) {
    selectNetwork({node("n1", "One")});
    // Only the two states without a connection accept a press. Even unhealthy is refused, because
    // a tunnel still exists then and has to be disconnected first.
    const struct {
        VpnDisplayState state;
        bool accepted;
    } cases[] = {
        {VpnDisplayState::idle, true},           {VpnDisplayState::disconnected, true},
        {VpnDisplayState::connecting, false},    {VpnDisplayState::connected, false},
        {VpnDisplayState::disconnecting, false}, {VpnDisplayState::reconnecting, false},
        {VpnDisplayState::unhealthy, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toText(c.state).toStdString());
        // An accepted press in the previous case started a cooldown, which would otherwise refuse
        // this one for the wrong reason.
        clock.advance(VpnConnectionController::kCooldownMs);
        controller->vpnDisplayState().set(c.state);
        // The counts cover the whole test, so each case looks at the increase since this point.
        const int starts = vpn->starts;
        const int fetches = manager->callCount("ClientListServiceNodes");
        EXPECT_EQ(connectNow(), c.accepted);
        EXPECT_EQ(vpn->starts - starts, c.accepted ? 1 : 0);
        // A refused press runs no check and starts no cooldown.
        EXPECT_EQ(manager->callCount("ClientListServiceNodes") - fetches, c.accepted ? 1 : 0);
        EXPECT_EQ(controller->isConnectCooldownActive(), c.accepted);
        EXPECT_FALSE(controller->isConnectRequestInProgress());
    }
    // Refusals because of the state are silent, so the whole loop leaves no toast.
    EXPECT_TRUE(toasts.shown.isEmpty());

    // The cooldown starts with the press, even one that stops at the gate.
    controller->vpnDisplayState().set(VpnDisplayState::idle);
    clock.advance(VpnConnectionController::kCooldownMs);
    monitor->links = {LinkType::none};
    EXPECT_FALSE(connectNow());
    EXPECT_EQ(toasts.texts(), QStringList{tr("networkConnectionErrorCheck")});
    monitor->links = {LinkType::wifi};
    // One second is shorter than the cooldown begun by the failed press, so the next press is
    // refused even though the link is back.
    clock.advance(1000);
    EXPECT_FALSE(connectNow());  // refused silently
    EXPECT_EQ(toasts.shown.size(), 1);

    // A disconnect is accepted during the cooldown and lengthens it, never shortens it.
    const qint64 until = controller->connectCooldownUntilMs();
    // begin starts the task and returns a holder that stays empty until the answer arrives, so an
    // unfinished disconnect can be told from one that answered false.
    auto disconnected = begin(controller->userDisconnect());
    pumpUntil([&] { return disconnected->has_value(); });
    EXPECT_EQ(*disconnected, std::optional<bool>(true));
    EXPECT_EQ(vpn->stops, 1);
    EXPECT_TRUE(vpn->lastUserIntent);
    // The end is counted anew from the disconnect. With the failed press at time T, the old end
    // was T + kCooldownMs; the disconnect at T + 1000 moves it to T + 1000 + kCooldownMs.
    EXPECT_EQ(controller->connectCooldownUntilMs(), clock.nowMs() + VpnConnectionController::kCooldownMs);
    EXPECT_GT(controller->connectCooldownUntilMs(), until);
    clock.advance(VpnConnectionController::kCooldownMs - 1);
    EXPECT_TRUE(controller->isConnectCooldownActive());
    clock.advance(1);
    EXPECT_FALSE(controller->isConnectCooldownActive());
    // Once the cooldown is over the stored end reads as 0, not as a time in the past.
    EXPECT_EQ(controller->connectCooldownUntilMs(), 0);
    EXPECT_TRUE(connectNow());
}

// "Check network" toasts are held back only while the connection changes, and never again once
// the controller closed.
TEST_F(ConnectionController, HoldsCheckNetworkToastsWhileTheConnectionChangesUntilClosed) {
    // The three states that are on their way to another one hold the toasts back; the four settled
    // ones, unhealthy included, let them through.
    const std::pair<VpnDisplayState, bool> cases[] = {
        {VpnDisplayState::idle, false},         {VpnDisplayState::connecting, true},
        {VpnDisplayState::connected, false},    {VpnDisplayState::disconnecting, true},
        {VpnDisplayState::disconnected, false}, {VpnDisplayState::reconnecting, true},
        {VpnDisplayState::unhealthy, false},
    };
    for (const auto& [state, held] : cases) {
        controller->vpnDisplayState().set(state);
        EXPECT_EQ(controller->holdsCheckNetworkToasts(), held) << static_cast<int>(state);
    }
    // Connecting would hold the toasts, so the false after close() comes from the closing itself.
    // Calling init() again does not bring the holding back.
    controller->vpnDisplayState().set(VpnDisplayState::connecting);
    controller->close();
    EXPECT_FALSE(controller->holdsCheckNetworkToasts());
    controller->init();
    EXPECT_FALSE(controller->holdsCheckNetworkToasts());
}

// The gate's checks in order, each failing one with its one toast and no start.
TEST_F(ConnectionController, GateShowsOneToastPerFailedCheck) {
    struct Case {
        const char* name;
        // Runs after the shared reset at the top of the loop, so each case spoils just the
        // condition it is named after.
        std::function<void()> arrange;
        std::optional<QString> toast;  // none: the connect goes on
    };
    const auto failNodes = [this] {
        // Reads as an outage: the manager client's only toast would be "check network".
        manager->setReply("ClientListServiceNodes", Reply::error(grpc::StatusCode::INTERNAL, "connection refused"));
    };
    // A link list with only the VPN itself counts as no link. A failed node fetch has three
    // outcomes: a cached list lets the connect go on, a list still on screen gives the "check
    // network" toast, and with neither the fixed text is shown.
    const std::vector<Case> cases = {
        {"no link", [this] { monitor->links = {LinkType::vpn}; }, tr("networkConnectionErrorCheck")},
        {"no network selected", [this] { controller->selectedNetwork.set(std::nullopt); }, tr("selectNetworkFirst")},
        {"node fetch fails, nothing cached, nothing shown",
         [&] {
             failNodes();
             cache.clearAllCache();
             controller->serviceNodes.clear();
         },
         QStringLiteral("获取节点列表失败")},
        {"node fetch fails, nothing cached, a list shown",
         [&] {
             failNodes();
             cache.clearAllCache();
         },
         tr("checkNetwork")},
        {"node fetch fails, the cache serves", failNodes, std::nullopt},
        {"empty list", [this] { manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({}))); },
         tr("noAvailNode")},
        {"chosen node gone", [this] { controller->changeNode(node("n9", "Gone")); }, tr("noAvailNode")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case selects the network again, because earlier cases cleared the selection,
        // emptied the cache or chose another node.
        selectNetwork({node("n1", "One"), node("n2", "Two")});
        monitor->links = {LinkType::wifi};
        // An old connected network is planted so that the cases without a usable node can show it
        // being cleared.
        controller->connectedNetwork().set(network("old", "Old", 1));
        toasts.shown.clear();
        app.toasts.clear();
        manager->clearCalls();
        c.arrange();
        const int starts = vpn->starts;
        clock.advance(VpnConnectionController::kCooldownMs);
        const bool accepted = connectNow();
        // Queued work is given time to run, so a second toast arriving late would be caught by the
        // checks below.
        settle();
        EXPECT_EQ(accepted, !c.toast.has_value());
        EXPECT_EQ(vpn->starts - starts, accepted ? 1 : 0);
        EXPECT_EQ(toasts.texts(), c.toast ? QStringList{*c.toast} : QStringList{});
        EXPECT_TRUE(app.toasts.isEmpty()) << app.toasts.join(',').toStdString();  // no manager toast either
        // An empty optional never equals a text, so the case that connects skips this block.
        if (c.toast == tr("noAvailNode")) {
            EXPECT_FALSE(controller->connectedNetwork()());
            EXPECT_FALSE(controller->connectedNode()());
        }
        // This holds for the accepted case too: the fake tunnel reports no stage, and the press
        // alone leaves the display state as it was.
        EXPECT_EQ(controller->vpnDisplayState()(), VpnDisplayState::idle);
    }
    // The gate's node fetch: one call, no retry, 5 s.
    const auto fetches = manager->calls("ClientListServiceNodes");
    // The calls are cleared at the start of each case, so this looks at the last case alone, and
    // more than one entry would mean a retry.
    ASSERT_EQ(fetches.size(), 1u);
    // The bound is 5000 ms plus 250 ms of slack.
    EXPECT_LE(fetches[0].deadline->count(), 5250);
}

TEST_F(ConnectionController, GateChoosesTheNodeShownAsConnected) {
    selectNetwork({node("n1", "One"), node("n2", "Two")});
    // Without a chosen node the network is shown as connected with no node beside it, and the
    // automatic flag tells the two situations apart.
    EXPECT_TRUE(connectNow());  // automatic choice
    EXPECT_EQ(controller->connectedNetwork()()->id, "net-1");
    EXPECT_FALSE(controller->connectedNode()());
    EXPECT_TRUE(controller->connectedAutoSelect()());
    EXPECT_EQ(manager->callCount("UserGet"), 1);

    // A fixed node: the fresh object of the new list is shown and selected.
    controller->changeNode(node("n2", "Two (old name)"));
    // The chosen node and the listed one share the id n2 but differ in name, so the name shown
    // afterwards tells which object was used.
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One"), node("n2", "Two")})));
    clock.advance(VpnConnectionController::kCooldownMs);
    EXPECT_TRUE(connectNow());
    EXPECT_EQ(controller->connectedNode()()->name, "Two");
    EXPECT_EQ(controller->selectedServer().name, "Two");
    EXPECT_FALSE(controller->connectedAutoSelect()());
    EXPECT_TRUE(vpn->lastUserIntent);
}

TEST_F(ConnectionController, GateGivesUpAfterThirtySecondsAndStaysQuiet) {
    selectNetwork({node("n1", "One")});
    // The link check waits on this completer, which keeps the gate open until the test completes
    // it.
    monitor->hold = kit::Completer<>();
    auto answer = begin(controller->userConnect());
    settle();
    // One millisecond before the limit there is no answer and the request still counts as in
    // progress; the next millisecond ends both.
    clock.advance(VpnConnectionController::kGateLimitMs - 1);
    settle();
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(controller->isConnectRequestInProgress());
    clock.advance(1);
    pumpUntil([&] { return answer->has_value(); });
    EXPECT_EQ(*answer, std::optional<bool>(false));
    EXPECT_EQ(toasts.texts(), QStringList{tr("deadlineExceeded")});
    EXPECT_FALSE(controller->isConnectRequestInProgress());

    // The late checks end without another toast and without starting the tunnel.
    monitor->hold->complete();
    monitor->hold.reset();
    // The released checks need the event loop to run to their end; only then do the unchanged
    // counts mean anything.
    pump(100);
    EXPECT_EQ(toasts.shown.size(), 1);
    EXPECT_EQ(vpn->starts, 0);
}

TEST_F(ConnectionController, TheNewestNodeListLoadWins) {
    // The reply depends on the requested id, and the one for "slow" is delayed, so the request
    // sent first is answered last.
    manager->setHandler("ClientListServiceNodes", [](const FakeManager::Call& call) {
        const auto& id = dynamic_cast<const pb::Network::Id&>(*call.requests.at(0)).id();
        if (id == "slow") return Reply::ok(nodeList({node("s1", "Slow")})).after(std::chrono::milliseconds(400));
        return Reply::ok(nodeList({node("f1", "Fast")}));
    });
    // This load is started without being awaited, so that the next one can overtake it.
    begin(controller->changeNetwork(network("slow", "Slow", 1), false));
    QCoro::waitFor(controller->changeNetwork(network("fast", "Fast", 1)));
    EXPECT_EQ(idsOf(controller->serviceNodes()), QStringList{"f1"});
    // Waiting for the cache entry of "slow" proves that the late answer was received and
    // processed. Without it the next check could pass simply because the answer had not arrived
    // yet. The answer is still cached; it just does not replace the list on screen.
    pumpUntil([&] { return manager->callCount("ClientListServiceNodes") == 2 && cache.getNetworkNodes("slow"); });
    settle();
    EXPECT_EQ(idsOf(controller->serviceNodes()), QStringList{"f1"});  // the older answer is dropped
    EXPECT_EQ(UserLoginStorage::getNetworkID(), "fast");
    EXPECT_EQ(UserLoginStorage::getServerID(), "Auto");
    EXPECT_TRUE(UserLoginStorage::getServerAutoSelect());

    // An equal list (same ids and names) replaces nothing; the selected node follows the fresh list.
    controller->changeNode(node("f1", "stale name"));
    int notifications = 0;
    // The subscription is kept in a local so that the listener stays connected during the load
    // below.
    kit::Subscription sub = controller->serviceNodes.listen([&](const auto&) { ++notifications; });
    QCoro::waitFor(controller->getServiceNodeList("fast"));
    EXPECT_EQ(notifications, 0);
    // The selected node takes its new name from the fresh list even though the list itself sent no
    // change.
    EXPECT_EQ(controller->selectedServer().name, "Fast");

    // A node no longer listed goes back to Auto only when asked.
    manager->setHandler("ClientListServiceNodes",
                        [](const FakeManager::Call&) { return Reply::ok(nodeList({node("f2", "Other")})); });
    // The cached list still contains f1, so it is dropped to leave the new reply as the source.
    cache.clearAllCache();
    QCoro::waitFor(controller->getServiceNodeList("fast"));
    // The selection stays on f1 although the list now holds only f2, since this call did not ask
    // for a fallback.
    EXPECT_EQ(controller->selectedServer().id, "f1");
    QCoro::waitFor(controller->getServiceNodeList("fast", QStringLiteral("f1"), true));
    EXPECT_TRUE(controller->isAutoSelect());
    EXPECT_EQ(UserLoginStorage::getServerID(), "f1");  // not persisted
}

TEST_F(ConnectionController, AFailedNodeLoadKeepsTheCachedListOrShowsThePlaceholder) {
    selectNetwork({node("n1", "One")});
    manager->setReply("ClientListServiceNodes", Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "bad"));
    QCoro::waitFor(controller->getServiceNodeList("net-1"));
    EXPECT_EQ(idsOf(controller->serviceNodes()), QStringList{"n1"});  // from the cache
    // A list served from the cache counts as loaded, although the manager's answer was an error.
    EXPECT_TRUE(controller->serviceNodesLoaded());
    cache.clearAllCache();
    QCoro::waitFor(controller->getServiceNodeList("net-1"));
    EXPECT_TRUE(controller->serviceNodes.isEmpty());
    // This flag tells an empty list caused by a failure from one that was really loaded.
    EXPECT_FALSE(controller->serviceNodesLoaded());
}

TEST_F(ConnectionController, RestoreWithoutASavedNetworkPicksTheFirstSortedOneWithNodes) {
    // The reply names beta, Gamma and Alpha in that order. Sorted by name Alpha comes first, so
    // "a" is picked although it arrived last.
    manager->setReply(
        "ClientListNetworks",
        Reply::ok(networkList({network("b", "beta", 0), network("g", "Gamma", 1), network("a", "Alpha", 2)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One")})));
    // The waiter begins before any restore, which covers a caller that asks too early: it has to
    // stay pending and not return at once.
    auto waiter = begin(controller->waitForInitialRestore());
    settle();
    EXPECT_FALSE(*waiter);  // nobody started the restore yet
    // Two starts at the same time share one restore. Both finish, yet the networks are fetched
    // once.
    auto first = begin(controller->startInitialRestore());
    auto second = begin(controller->startInitialRestore());
    pumpUntil([&] { return *waiter && *first && *second; });
    EXPECT_EQ(manager->callCount("ClientListNetworks"), 1);
    ASSERT_TRUE(controller->selectedNetwork());
    EXPECT_EQ(controller->selectedNetwork()->id, "a");
    EXPECT_EQ(idsOf(controller->serviceNodes()), QStringList{"n1"});
    EXPECT_EQ(UserLoginStorage::getNetworkID(), "");     // the automatic pick is not persisted ...
    EXPECT_EQ(UserLoginStorage::getServerID(), "Auto");  // ... its Auto node is
    EXPECT_TRUE(UserLoginStorage::getServerAutoSelect());
    // This would never return if a finished restore were not remembered, because nobody starts
    // another one.
    QCoro::waitFor(controller->waitForInitialRestore());  // done: answers at once
}

TEST_F(ConnectionController, RestoreWithASavedNetwork) {
    // The saved automatic flag outweighs the saved node: n2 is listed in that case, yet Auto is
    // restored. A saved network that is gone leaves nothing selected; there is no fallback to the
    // first network as there is when none was saved.
    const struct {
        const char* name;
        const char* savedNetwork;
        const char* savedNode;
        bool savedAuto;
        std::optional<std::string> network;  // restored selection
        std::string node;                    // restored node
    } cases[] = {
        {"saved node listed", "b", "n2", false, "b", "n2"},
        {"saved node gone", "b", "n9", false, "b", "Auto"},
        {"saved automatic choice", "b", "n2", true, "b", "Auto"},
        {"saved network no longer listed", "zz", "n2", false, std::nullopt, "Auto"},
    };
    manager->setReply("ClientListNetworks",
                      Reply::ok(networkList({network("a", "Alpha", 2), network("b", "Beta", 0)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n1", "One"), node("n2", "Two")})));
    // The cases share one controller, so the last one also shows that a selection restored earlier
    // is cleared and not merely left unset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserLoginStorage::setNetwork(c.savedNetwork);
        UserLoginStorage::setServerId(c.savedNode);
        UserLoginStorage::setServerAutoSelect(c.savedAuto);
        QCoro::waitFor(controller->restoreNetNodeSelected());
        const auto& selected = controller->selectedNetwork();
        // Converted to standard strings so that a failing comparison prints readable values.
        EXPECT_EQ(selected ? std::optional<std::string>(selected->id.toStdString()) : std::nullopt, c.network);
        EXPECT_EQ(controller->selectedServer().id.toStdString(), c.node);
        EXPECT_EQ(controller->serviceNodesLoaded(), c.network.has_value());
        EXPECT_EQ(UserLoginStorage::getServerID(), c.savedNode);  // a saved network persists nothing
    }
}

TEST_F(ConnectionController, MessagesAndProbeLatency) {
    // Codes with a message of their own come first; 0, 5 and 12 stand for the rest and fall back
    // to the general connection error.
    const struct {
        int code;
        const char* key;
    } cases[] = {{1, "nodeOffline"},
                 {2, "noInternetAccess"},
                 {3, "noAccessTime"},
                 {4, "insufficientData"},
                 {7, "noAvailableNetwork"},
                 {8, "noAvailNode"},
                 {9, "connectingDeviceExceeded"},
                 {10, "connectionUnhealthyDisconnect"},
                 {11, "networkConfigChangedDisconnect"},
                 {0, "connectionVpnError"},
                 {5, "connectionVpnError"},
                 {12, "connectionVpnError"}};
    for (const auto& c : cases) EXPECT_EQ(VpnConnectionController::getMessage(c.code), tr(c.key)) << c.code;

    controller->updateUdpProbeLatency(42);
    // A negative value is ignored, so the last good reading of 42 stays until it is cleared to 0.
    controller->updateUdpProbeLatency(-1);
    EXPECT_EQ(controller->udpProbeLatencyMs(), 42);
    controller->clearUdpProbeLatency();
    EXPECT_EQ(controller->udpProbeLatencyMs(), 0);

    // Latency is never measured; the probe mode follows the display state.
    selectNetwork({node("n1", "One")});
    // The latency list takes its nodes from the selected network, so one node gives one entry.
    EXPECT_EQ(controller->nodeLatency().nodeCount(), 1);
    EXPECT_EQ(controller->nodeLatency().sampleFor("n1").status, NodeLatencyStatus::unsupported);
    // An unsupported sample has no text at all, which differs from a text showing zero.
    EXPECT_EQ(controller->nodeLatency().sampleFor("n1").text(), std::nullopt);
    controller->vpnDisplayState().set(VpnDisplayState::connecting);
    EXPECT_EQ(controller->nodeLatency().probeMode(), NodeLatencyProbeMode::suspended);
    controller->vpnDisplayState().set(VpnDisplayState::unhealthy);
    EXPECT_EQ(controller->nodeLatency().probeMode(), NodeLatencyProbeMode::bypassTunnel);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ((NodeLatencySample{NodeLatencyStatus::reachable, 31}.text()), QStringLiteral("31 ms"));
    EXPECT_EQ((NodeLatencySample{NodeLatencyStatus::timedOut, 0}.tone()), NodeLatencyTone::danger);
}

}  // namespace
