/*
 * Drives the tray as a native one would, by reporting clicks and menu visibility, and checks the
 * menus, icon tool tips and connection actions that follow. Most tests sign in with an open menu,
 * set the controller's display state directly and read the result from the calls recorded on the
 * native side. Changes of network or node are followed through the confirmation, the platform
 * service and the selection left at the end. Repeated clicks are filtered by the fake clock, so a
 * test that clicks the same entry again has to move it first.
 */
#include "tray_fixture.h"

namespace traytest {
namespace {

using TrayGlueTest = TrayFixture;

// The header sends its switch as text in the tool tip: shown, on, enabled, and normal or error.
// Connecting gives "true:true:false:normal", a switch that is on but cannot be used until the
// attempt ends. Connecting, disconnecting and an active cooldown each disable it, while
// reconnecting and unhealthy leave it enabled and mark the error.
TEST_F(TrayGlueTest, TheStatusHeaderFollowsTheDisplayState) {
    startSignedIn();
    struct Case {
        VpnDisplayState state;
        bool cooldown;
        QString title;
        QString toolTip;
        QString metrics;
    };
    const QString traffic = QStringLiteral("↓ 0.0 MB   ↑ 0.0 MB");
    // Connected shows traffic and latency separated by 0x1F, with "-- ms" as long as no latency is
    // known. Reconnecting and unhealthy show traffic alone, and the other states have empty
    // metrics.
    const std::vector<Case> cases = {
        {VpnDisplayState::disconnected, false, "Disconnected", "traySwitch:true:false:true:normal", ""},
        {VpnDisplayState::idle, true, "Disconnected", "traySwitch:true:false:false:normal", ""},
        {VpnDisplayState::connecting, false, "Connecting", "traySwitch:true:true:false:normal", ""},
        {VpnDisplayState::connected, false, "Connected", "traySwitch:true:true:true:normal",
         traffic + QChar(0x1F) + "-- ms"},
        {VpnDisplayState::connected, true, "Connected", "traySwitch:true:true:false:normal",
         traffic + QChar(0x1F) + "-- ms"},
        {VpnDisplayState::disconnecting, false, "Disconnecting", "traySwitch:true:false:false:normal", ""},
        {VpnDisplayState::reconnecting, false, "Reconnecting...", "traySwitch:true:true:true:error", traffic},
        {VpnDisplayState::unhealthy, false, "Unhealthy Connection", "traySwitch:true:true:true:error", traffic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.state).toStdString());
        controller->vpnDisplayState().set(c.state);
        controller->isConnectCooldownActive.set(c.cooldown);
        refresh();
        const QVariantMap header = native.item("system_proxy");
        EXPECT_EQ(header.value("type").toString(), QStringLiteral("statusHeader"));
        EXPECT_EQ(header.value("label").toString(), c.title);
        EXPECT_EQ(header.value("toolTip").toString(), c.toolTip);
        EXPECT_EQ(native.item("tray_status_metrics").value("label").toString(), c.metrics);
    }
    controller->isConnectCooldownActive.set(false);
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    // A measured latency takes the place of the dashes at the next refresh.
    controller->updateUdpProbeLatency(35);
    refresh();
    EXPECT_TRUE(native.item("tray_status_metrics").value("label").toString().endsWith(QChar(0x1F) + QString("35 ms")));

    // The temporary state shows instead of the real one until cleared.
    controller->vpnDisplayState().set(VpnDisplayState::disconnected);
    QCoro::waitFor(glue->showTemporaryStatusHeaderState(VpnDisplayState::connecting));
    EXPECT_EQ(native.item("system_proxy").value("label").toString(), QStringLiteral("Connecting"));
    // Clearing only drops the override, so the test refreshes before it expects the real state in
    // the menu.
    glue->clearTemporaryStatusHeaderState();
    refresh();
    EXPECT_EQ(native.item("system_proxy").value("label").toString(), QStringLiteral("Disconnected"));

    // Nothing selected and no nodes: the switch is hidden.
    controller->clearSelection();
    // The selection alone is not enough: the test empties the node list as well, and then even the
    // first field, shown, is false.
    controller->serviceNodes.clear();
    refresh();
    EXPECT_EQ(native.item("system_proxy").value("toolTip").toString(),
              QStringLiteral("traySwitch:false:false:false:normal"));
}

// The icon's tool tip, which screen readers read as the icon's name: the product and the
// connection's state while signed in, in the UI language; the product alone while signed out.
TEST_F(TrayGlueTest, TheIconsToolTipNamesTheProductAndTheConnectionState) {
    const QString icon = QStringLiteral("packages/shared/assets/images/doro_logo_disconnected.ico");
    // Reads the newest tool tip sent, so each check depends on the update just before it.
    auto toolTip = [&] { return native.lastArguments("setToolTip").value("toolTip").toString(); };
    startSignedIn();
    EXPECT_EQ(toolTip(), QStringLiteral("DORO - Disconnected"));
    const struct {
        VpnDisplayState state;
        QLocale locale;
        QString toolTip;
    } cases[] = {
        {VpnDisplayState::connected, QLocale(QLocale::English, QLocale::UnitedStates), "DORO - Connected"},
        {VpnDisplayState::unhealthy, QLocale(QLocale::English, QLocale::UnitedStates), "DORO - Unhealthy Connection"},
        {VpnDisplayState::connected, QLocale(QLocale::Chinese, QLocale::China), "DORO - 已连接"},
        {VpnDisplayState::disconnected, QLocale(QLocale::Chinese, QLocale::China), "DORO - 未连接"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toolTip.toStdString());
        kit::Translations::instance().setLocale(c.locale);
        controller->vpnDisplayState().set(c.state);
        // The icon's path is the same each time, yet the tool tip has to be sent, because it
        // depends on the state and the language and not on the picture.
        QCoro::waitFor(glue->updateIcon(icon));
        EXPECT_EQ(toolTip(), c.toolTip);
    }
    // The translations are one object for the whole process, so the language is put back for the
    // check below and for later tests.
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    tray.status.set(UserStatus::loggedOut);
    QCoro::waitFor(glue->updateIcon(icon));
    EXPECT_EQ(toolTip(), QStringLiteral("DORO"));
}

// While the menu is closed traffic samples and probes send no menu, only the icon and its tool
// tip follow the state; the menu that opens shows the values of that moment and follows them while
// it stays open.
TEST_F(TrayGlueTest, AClosedMenuIsNotSentForEachSampleAndOpensWithCurrentValues) {
    startSignedIn();
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    settle();
    native.reportMenuShown(false);
    settle();
    // From here the counts start at zero, and no item can be found until a new menu is sent.
    native.calls.clear();
    auto metrics = [&] { return native.item("tray_status_metrics").value("label").toString(); };

    traffic().recvTotalText.set("12.34");
    controller->updateUdpProbeLatency(35);
    settle();
    // Even a change of the display state sends no menu while it is closed, but the icon's tool tip
    // has to follow at once.
    controller->vpnDisplayState().set(VpnDisplayState::unhealthy);
    settle();
    EXPECT_EQ(native.count("setContextMenu"), 0);
    EXPECT_EQ(native.lastArguments("setToolTip").value("toolTip").toString(),
              QStringLiteral("DORO - Unhealthy Connection"));
    // Back to connected before opening, so a menu built from the state in between would show the
    // wrong title.
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    settle();

    // Opened from the icon: the menu goes out before the pop-up, with the latest values.
    native.send(QStringLiteral("onTrayIconRightMouseDown"));
    pumpUntil([&] { return native.count("popUpContextMenu") == 1; });
    ASSERT_EQ(native.count("setContextMenu"), 1);
    // One menu was sent and the pop-up is the last call, so the menu came first. The other order
    // would open it with old values.
    EXPECT_EQ(native.calls.last().method, QStringLiteral("popUpContextMenu"));
    EXPECT_TRUE(metrics().contains("12.34"));
    EXPECT_TRUE(metrics().endsWith(QChar(0x1F) + QString("35 ms")));
    EXPECT_EQ(native.item("system_proxy").value("label").toString(), QStringLiteral("Connected"));
    native.reportMenuShown(true);
    settle();
    EXPECT_EQ(native.count("setContextMenu"), 1) << "nothing changed since the pop-up's menu";

    // Open: each sample is sent.
    controller->updateUdpProbeLatency(40);
    settle();
    EXPECT_EQ(native.count("setContextMenu"), 2);
    EXPECT_TRUE(metrics().endsWith(QChar(0x1F) + QString("40 ms")));

    // Closed again, then reported open without a pop-up of the app's: what changed meanwhile goes
    // out at once.
    native.reportMenuShown(false);
    settle();
    traffic().recvTotalText.set("56.78");
    settle();
    EXPECT_EQ(native.count("setContextMenu"), 2);
    // No right click came before this report, so the report itself has to send the total that
    // changed while the menu was closed.
    native.reportMenuShown(true);
    settle();
    EXPECT_EQ(native.count("setContextMenu"), 3);
    EXPECT_TRUE(metrics().contains("56.78"));
}

// Only clicks that mean something now reach the home page: repeats within a short time, entries
// that are not actions, and the switch during a running change are dropped.
TEST_F(TrayGlueTest, ClicksAreFilteredBeforeTheHomePageSeesThem) {
    startSignedIn();
    auto clickAndSettle = [&](const QString& key) {
        native.click(key);
        settle();
    };
    // Both clicks happen at the same fake time, so the second counts as a repeat. After 300 ms the
    // same entry is accepted again.
    clickAndSettle("open_main");
    clickAndSettle("open_main");
    EXPECT_EQ(clicks.keys, QStringList{"open_main"});
    clock.advance(300);
    clickAndSettle("open_main");
    EXPECT_EQ(clicks.keys, (QStringList{"open_main", "open_main"}));
    // The metrics row only informs and the network chooser only opens a submenu, so neither is
    // forwarded and the count stays at two.
    clickAndSettle("tray_status_metrics");
    clickAndSettle("network_selection");
    EXPECT_EQ(clicks.keys.size(), 2);

    struct Case {
        VpnDisplayState state;
        bool cooldown;
        bool inFlight;
        bool forwarded;
    };
    // The first four cases each have one reason to drop the click: connecting, disconnecting, a
    // cooldown, or a request in progress while the display still says idle. The last has none and
    // goes through.
    const std::vector<Case> cases = {
        {VpnDisplayState::connecting, false, false, false}, {VpnDisplayState::disconnecting, false, false, false},
        {VpnDisplayState::connected, true, false, false},   {VpnDisplayState::idle, false, true, false},
        {VpnDisplayState::connected, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.state).toStdString());
        controller->vpnDisplayState().set(c.state);
        controller->isConnectCooldownActive.set(c.cooldown);
        controller->isConnectRequestInProgress.set(c.inFlight);
        settle();
        // Gets past the filter for repeats, so that only the state of the case decides.
        clock.advance(300);
        clicks.keys.clear();
        clickAndSettle("system_proxy");
        // Compares two truth values, so a click wrongly passed on fails just like one wrongly
        // dropped.
        EXPECT_EQ(clicks.keys == QStringList{"system_proxy"}, c.forwarded);
    }
}

// Before any home page exists (the splash of a start with a stored session) the window entry
// and the exit still act; the other entries wait for the home page.
TEST_F(TrayGlueTest, WithoutAHomePageOpenMainAndExitStillAct) {
    startSignedIn();
    // No handler stands for a home page that does not exist yet; the glue then has to act by
    // itself.
    glue->setOnMenuItemClick(nullptr);
    native.click("more_settings");
    settle();
    EXPECT_EQ(window.shows, 0);
    native.click("open_main");
    settle();
    EXPECT_EQ(window.shows, 1);
    EXPECT_FALSE(exit.code.has_value());
    native.click("exit");
    // The exit ends asynchronously, so the loop runs with the fake clock moving until a code is
    // recorded.
    runUntil([&] { return exit.code.has_value(); });
    EXPECT_EQ(exit.code, 0);
    // The old handler was removed, so none of these clicks may have reached it.
    EXPECT_TRUE(clicks.keys.isEmpty());
}

// A refused first icon costs only the picture: tool tip, menu and clicks still come, and the same
// path is sent again at the next update.
TEST_F(TrayGlueTest, ARefusedFirstIconLeavesTheRestOfTheTrayWorkingAndIsSentAgain) {
    // Set before signing in, because the first icon is already sent while the glue starts.
    native.refuseIcon = true;
    startSignedIn();
    EXPECT_EQ(native.count("setIcon"), 1);
    EXPECT_EQ(native.count("setToolTip"), 1);
    EXPECT_GE(native.count("setContextMenu"), 1);
    native.click("open_main");
    settle();
    EXPECT_EQ(clicks.keys, QStringList{"open_main"}) << "the click listener is registered";

    native.refuseIcon = false;
    // A path counts as shown only after the tray took it. The refused one is therefore sent a
    // second time here, and the same update below sends nothing.
    QCoro::waitFor(glue->updateIcon(QStringLiteral("packages/shared/assets/images/doro_logo_disconnected.ico")));
    EXPECT_EQ(native.count("setIcon"), 2);
    QCoro::waitFor(glue->updateIcon(QStringLiteral("packages/shared/assets/images/doro_logo_disconnected.ico")));
    EXPECT_EQ(native.count("setIcon"), 2) << "a path the tray took is not sent again";
}

TEST_F(TrayGlueTest, ANetworkChangeWhileDisconnectedAsksNothingAndDoesNotConnect) {
    startSignedIn();
    // A fixed node is chosen first, so that finding "Auto" afterwards proves the change of network
    // reset it.
    controller->changeNode(node("n-a", "Alpha"));
    native.click("network_net-3");
    pumpUntil([&] { return controller->selectedNetwork() && controller->selectedNetwork()->id == "net-3"; });
    pumpUntil([&] { return controller->serviceNodesLoaded(); });
    settle();
    EXPECT_TRUE(confirm.asked.isEmpty());
    EXPECT_EQ(controller->selectedServer().id, "Auto");
    // The display state is disconnected, so the change only moves the selection; the service is
    // neither started nor stopped.
    EXPECT_EQ(switching->starts, 0);
    EXPECT_EQ(switching->stops, 0);
    EXPECT_FALSE(controller->isConnectionTransactionInProgress());

    // The selected network again: nothing.
    const int before = native.count("setContextMenu");
    // Network and node are both the current ones, so the call has to return without even sending a
    // new menu.
    QCoro::waitFor(glue->selectNetworkNode(network("net-3", "Berlin", 1), controller->autoEntry(), true));
    EXPECT_EQ(native.count("setContextMenu"), before);
}

TEST_F(TrayGlueTest, ANetworkChangeWhileConnectedNeedsAnExplicitYes) {
    startSignedIn();
    // Only the display state is set; the service was not started, so the single start counted
    // below is the reconnect.
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    refresh();
    struct Case {
        std::optional<bool> answer;
        bool throws;
    };
    // The three ways of not saying yes: a no, a dialog closed without an answer, and a dialog that
    // fails. Each has to keep the network and the connection.
    for (const Case& c : {Case{false, false}, Case{std::nullopt, false}, Case{std::nullopt, true}}) {
        confirm.answer = c.answer;
        confirm.throws = c.throws;
        native.click("network_net-3");
        pumpUntil([&] { return !confirm.asked.isEmpty(); });
        settle();
        // Emptied so that the wait in the next pass ends at a new question and not at this one.
        confirm.asked.clear();
        EXPECT_EQ(controller->selectedNetwork()->id, "net-1");
        EXPECT_EQ(switching->stops, 0);
    }

    QList<bool> transaction;
    // Listening begins after the refusals, so the list holds just this change: one true at its
    // start and one false at its end. The subscription is kept in a variable for as long as it is
    // needed.
    auto sub = controller->isConnectionTransactionInProgress.listen([&](const bool& on) { transaction << on; });
    confirm.answer = true;
    confirm.throws = false;
    native.click("network_net-3");
    // This wait does not move the fake clock, so the change is caught between its stop and its
    // start, and the menu in between can be read.
    pumpUntil([&] { return switching->stops == 1; });
    // While it runs the header says "Switching" and the choosers show the target.
    EXPECT_EQ(native.item("system_proxy").value("label").toString(), QStringLiteral("Switching"));
    EXPECT_EQ(native.item("network_selection").value("label").toString(), QStringLiteral("Network\x1F"
                                                                                         "Berlin"));
    EXPECT_TRUE(native.item("network_net-3").value("checked").toBool());
    // Now the clock moves as well, which lets the cooldown pass and the reconnect follow.
    runUntil([&] { return switching->starts == 1 && !controller->isConnectionTransactionInProgress(); });
    EXPECT_EQ(confirm.asked, QStringList{"Connect to \"Berlin\"?"});
    EXPECT_EQ(controller->selectedNetwork()->id, "net-3");
    EXPECT_EQ(controller->selectedServer().id, "Auto");
    EXPECT_EQ(switching->starts, 1);
    EXPECT_EQ(transaction, (QList<bool>{true, false}));
    settle();
    EXPECT_EQ(native.item("system_proxy").value("label").toString(), QStringLiteral("Connected"));
}

TEST_F(TrayGlueTest, ANodeChangeWhileConnectedSwitchesOnTheStreamAndKeepsTheOldNodeOnFailure) {
    startSignedIn();
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    refresh();
    // A node's key holds the network's id and then its own, so nodes of different networks stay
    // apart.
    native.click("node_net-1_n-b");
    pumpUntil([&] { return controller->selectedServer().id == "n-b"; });
    settle();
    // The switch is one request to the running service. No stop is counted, so the connection was
    // not taken down for it.
    EXPECT_EQ(switching->switches, QStringList{"fixed/net-1/n-b"});
    EXPECT_EQ(switching->stops, 0);
    EXPECT_FALSE(controller->isConnectionTransactionInProgress());
    EXPECT_TRUE(toasts.shown.isEmpty());

    struct Case {
        bool throws;
        DesktopNodeSwitchResult answer;
    };
    // A switch can fail by an answer that refuses it or by an exception. Both have to end alike:
    // one toast, the old node kept, and no transaction left open.
    for (const Case& c : {Case{false, {false, "config_apply_failed"}}, Case{true, {}}}) {
        switching->switchThrows = c.throws;
        switching->switchAnswer = c.answer;
        toasts.shown.clear();
        // Both passes click the same entry, so the clock moves past the filter for repeats.
        clock.advance(300);
        refresh();
        native.click("node_net-1_Auto");
        pumpUntil([&] { return !toasts.shown.isEmpty(); });
        settle();
        EXPECT_EQ(toasts.texts(), QStringList{"Connection Error"});
        EXPECT_EQ(controller->selectedServer().id, "n-b");
        EXPECT_FALSE(controller->isConnectionTransactionInProgress());
        // A flag left set here could block later switches, so it is checked apart from the
        // controller's transaction.
        EXPECT_FALSE(glue->switchInProgress());
    }
    // The automatic entry is sent as an automatic choice with the id "Auto", and the failed
    // request was recorded all the same.
    EXPECT_EQ(switching->switches.last(), QStringLiteral("auto/net-1/Auto"));
}

TEST_F(TrayGlueTest, ASupersededSwitchStopsWithoutChangingTheNode) {
    startSignedIn();
    manager->setReply("ClientListServiceNodes",
                      Reply::ok(nodeList({node("n-c", "Gamma")})).after(std::chrono::milliseconds(400)));
    // Started without waiting, so that the two switches overlap.
    auto older = begin(glue->selectNetworkNode(network("net-3", "Berlin", 1), node("n-c", "Gamma"), false));
    // The older switch has already changed the network and still has to choose its node, which is
    // the moment when it must notice that it was replaced.
    pumpUntil([&] { return controller->selectedNetwork()->id == "net-3"; });
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n-a", "Alpha")})));
    auto newer = begin(glue->selectNetworkNode(network("net-1", "Office", 2), controller->autoEntry(), true));
    // Both have to end. If the older one still applied its choice after the wait, the selection
    // below would show n-c instead of the automatic entry.
    pumpUntil([&] { return *older && *newer; });
    EXPECT_EQ(controller->selectedNetwork()->id, "net-1");
    EXPECT_EQ(controller->selectedServer().id, "Auto");
}

}  // namespace
}  // namespace traytest
