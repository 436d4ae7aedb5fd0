/*
 * Drives the tray's menu model, its icon choice and its exit path, and checks what reaches the
 * native side. A test sets sign-in, network or controller values, lets the pending work finish
 * with refresh() or settle(), then reads back the last menu sent or counts the calls of one kind.
 * Where a count matters, the recorded calls are cleared after the set-up, or none were made
 * before, so the number belongs to the step under test alone.
 */
#include "tray_fixture.h"

#include <QDir>
#include <QFile>

namespace traytest {
namespace {

// Relative path: the model's answers are compared with it as it stands, and it is joined to
// assets.path() where a file on disk or the path sent to the host is meant.
const QString kImages = QStringLiteral("packages/shared/assets/images/");

using TrayModelTest = TrayFixture;

TEST_F(TrayModelTest, SignedOutTheMenuIsEmptyAndSignedInItListsTheChoosers) {
    model->init();
    // The icon is asked for the connected state on purpose: while signed out the no-login icon
    // wins over any state passed in.
    QCoro::waitFor(glue->init(model->getCurrentTrayIconPath(VpnDisplayState::connected), model->buildMenu()));
    EXPECT_FALSE(model->buildMenu());
    EXPECT_EQ(native.lastMenu(), QVariantList{});
    EXPECT_EQ(native.lastArguments("setIcon").value("iconPath").toString(),
              QDir(assets.path()).filePath(kImages + "doro_logo_no_login.ico"));

    // Signed in without networks: both choosers disabled, the node chooser empty.
    tray.status.set(UserStatus::loggedIn);
    refresh();
    const QVariantMap network = native.item("network_selection");
    EXPECT_EQ(network.value("type").toString(), QStringLiteral("valueSubmenu"));
    // Character 0x1F parts the title from the value in one label. The literal is split after it
    // because a \x escape swallows every hex digit that follows.
    EXPECT_EQ(network.value("label").toString(), QStringLiteral("Network\x1F"
                                                                "Select Network"));
    EXPECT_TRUE(network.value("disabled").toBool());
    EXPECT_TRUE(native.item("node_selection").value("disabled").toBool());
    EXPECT_TRUE(native.keysOf("node_selection").isEmpty());
    QStringList top;
    for (const QVariant& v : native.lastMenu()) top << v.toMap().value("key").toString();
    // The empty strings are entries without a key; they part the proxy switch, the choosers and
    // the last three commands.
    EXPECT_EQ(top, (QStringList{"system_proxy", "", "network_selection", "node_selection", "", "open_main",
                                "more_settings", "exit"}));
    EXPECT_EQ(native.item("exit").value("label").toString(), QStringLiteral("Exit DORO"));
}

TEST_F(TrayModelTest, NamesLoseControlCharactersAndTheSelectionLocksAsTheTrayRuleSays) {
    startSignedIn();
    // Networks with nodes first; the name shown literally without its control characters.
    EXPECT_EQ(native.keysOf("network_selection"), (QStringList{"network_net-3", "network_net-1", "network_net-2"}));
    // The ampersand goes out single, so the label here is the plain name and not text escaped for
    // a menu mnemonic.
    EXPECT_EQ(native.item("network_net-1").value("label").toString(), QStringLiteral("R&DOffice"));
    EXPECT_EQ(native.item("network_selection").value("label").toString(), QStringLiteral("Network\x1F"
                                                                                         "R&DOffice"));
    EXPECT_TRUE(native.item("network_net-2").value("disabled").toBool());
    EXPECT_EQ(native.keysOf("node_selection"), (QStringList{"node_net-1_Auto", "node_net-1_n-a", "node_net-1_n-b"}));
    EXPECT_TRUE(native.item("node_net-1_Auto").value("checked").toBool());

    struct Case {
        VpnDisplayState state;
        bool cooldown;
        bool inFlight;
        bool locked;
    };
    // The cooldown locks only in the connected and unhealthy rows; in the disconnected row it
    // changes nothing. Connecting and disconnecting lock with neither flag set, and a request in
    // flight locks even when idle.
    const std::vector<Case> cases = {
        {VpnDisplayState::disconnected, false, false, false},
        // A plain connected state does not lock the tray.
        {VpnDisplayState::connected, false, false, false},
        {VpnDisplayState::connected, true, false, true},
        {VpnDisplayState::disconnected, true, false, false},
        {VpnDisplayState::connecting, false, false, true},
        {VpnDisplayState::disconnecting, false, false, true},
        {VpnDisplayState::unhealthy, true, false, true},
        {VpnDisplayState::idle, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.state).toStdString() + (c.cooldown ? " cooldown" : "") + (c.inFlight ? " busy" : ""));
        // All three inputs are set for every row, so no row depends on what the one before it
        // left.
        controller->vpnDisplayState().set(c.state);
        controller->isConnectCooldownActive.set(c.cooldown);
        controller->isConnectRequestInProgress.set(c.inFlight);
        refresh();
        EXPECT_EQ(native.item("network_selection").value("disabled").toBool(), c.locked);
        EXPECT_EQ(native.item("node_selection").value("disabled").toBool(), c.locked);
        // The lock must reach the entries inside the submenus too, not just the two choosers.
        EXPECT_EQ(native.item("node_net-1_n-a").value("disabled").toBool(), c.locked);
        EXPECT_EQ(native.item("network_net-3").value("disabled").toBool(), c.locked);
        // Check entries close the menu only while connected-like.
        EXPECT_EQ(native.item("node_net-1_n-a").value("toolTip").toString() == "trayCloseMenuOnClick",
                  TrayFixture::isConnectedLikeState(c.state));
    }
}

TEST_F(TrayModelTest, AChosenNodeKeepsItsPlaceUntilTheMenuOpensAgain) {
    startSignedIn();
    controller->changeNode(node("n-b", "Beta"));
    settle();
    EXPECT_TRUE(native.item("node_net-1_n-b").value("checked").toBool());
    // The check mark has moved to Beta, but the order is still the one frozen earlier, so entries
    // do not jump under the pointer.
    EXPECT_EQ(native.keysOf("node_selection"), (QStringList{"node_net-1_Auto", "node_net-1_n-a", "node_net-1_n-b"}));
    // The submenu closes: the order is frozen anew with the chosen node first.
    native.send(QStringLiteral("onTraySubmenuDidClose"));
    // value(1) gives an empty string while the list is short, so the wait can poll a half-built
    // menu. Index 0 stays with the automatic entry.
    pumpUntil([&] { return native.keysOf("node_selection").value(1) == "node_net-1_n-b"; });
    EXPECT_EQ(native.keysOf("node_selection"), (QStringList{"node_net-1_Auto", "node_net-1_n-b", "node_net-1_n-a"}));
}

TEST_F(TrayModelTest, AnOlderNodeMenuLoadSendsNothing) {
    tray.status.set(UserStatus::loggedIn);
    vn.networks.assign({network("net-1", "Office", 2), network("net-3", "Berlin", 1)});
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({node("n-a", "Alpha")})));
    QCoro::waitFor(model->refreshMenu(true));
    // The first refresh has sent menus of its own; they are dropped so that the count below covers
    // just the two loads.
    native.calls.clear();
    // Both loads are begun before either is awaited, so the first is overtaken while under way. It
    // still has to end, but only the newer one may send its menu.
    auto older = begin(model->loadNetworkNodeMenuItems());
    auto newer = begin(model->loadNetworkNodeMenuItems());
    pumpUntil([&] { return *older && *newer; });
    settle();
    EXPECT_EQ(native.count("setContextMenu"), 1);

    // A failed fetch leaves the automatic entry alone and the load goes on.
    manager->setReply("ClientListServiceNodes", Reply::error(grpc::StatusCode::UNAVAILABLE, "down"));
    QCoro::waitFor(controller->changeNetwork(network("net-9", "Far", 1), false));
    QCoro::waitFor(model->loadNetworkNodeMenuItems());
    settle();
    // The key carries the new network's id and Alpha is gone: nodes of the earlier network must
    // not show under this one when the fetch fails.
    EXPECT_EQ(native.keysOf("node_selection"), QStringList{"node_net-9_Auto"});
}

TEST_F(TrayModelTest, TheIconFollowsStateSignInRetryAndTheDarkVariant) {
    tray.status.set(UserStatus::loggedIn);
    // QFile::open does not create folders, so the path is made first. Only the connected icon gets
    // a dark file, which is what makes the disconnected row below fall back.
    QDir(assets.path()).mkpath(kImages);
    QFile dark(QDir(assets.path()).filePath(kImages + "doro_logo_connected_dark.ico"));
    ASSERT_TRUE(dark.open(QIODevice::WriteOnly));
    dark.write("ico");
    dark.close();
    struct Case {
        VpnDisplayState state;
        bool retrying;
        bool darkMode;
        QString file;
    };
    // Retrying turns the icon to the error one for disconnected and disconnecting, but not for
    // idle. Reconnecting and unhealthy show the error icon without it.
    const std::vector<Case> cases = {
        {VpnDisplayState::connected, false, false, "doro_logo_connected.ico"},
        {VpnDisplayState::connected, false, true, "doro_logo_connected_dark.ico"},
        // No dark file: the plain one.
        {VpnDisplayState::disconnected, false, true, "doro_logo_disconnected.ico"},
        {VpnDisplayState::disconnected, true, false, "doro_logo_error.ico"},
        {VpnDisplayState::disconnecting, true, false, "doro_logo_error.ico"},
        {VpnDisplayState::reconnecting, false, false, "doro_logo_error.ico"},
        {VpnDisplayState::unhealthy, false, false, "doro_logo_error.ico"},
        {VpnDisplayState::idle, true, false, "doro_logo_disconnected.ico"},
        {VpnDisplayState::connecting, false, false, "doro_logo_disconnected.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        retry.on = c.retrying;
        scheme.dark = c.darkMode;
        EXPECT_EQ(model->getCurrentTrayIconPath(c.state), kImages + c.file);
    }
    tray.status.set(UserStatus::loggedOut);
    EXPECT_EQ(model->getCurrentTrayIconPath(VpnDisplayState::connected), kImages + "doro_logo_no_login.ico");
    // Only a dot in the file name counts as the start of an extension: the one in the folder "a.b"
    // gives no variant, while "icon.ico" becomes "icon_dark.ico".
    EXPECT_EQ(doro::TrayMenuManager::darkVariant("a.b/icon"), std::nullopt);
    EXPECT_EQ(doro::TrayMenuManager::darkVariant("a/icon.ico"), QStringLiteral("a/icon_dark.ico"));

    // The icon goes out only when its path changes.
    QCoro::waitFor(glue->updateIcon(kImages + "doro_logo_error.ico"));
    QCoro::waitFor(glue->updateIcon(kImages + "doro_logo_error.ico"));
    EXPECT_EQ(native.count("setIcon"), 1);
    // The tooltip has no such check: two updates send it twice.
    EXPECT_EQ(native.count("setToolTip"), 2);
}

TEST_F(TrayModelTest, ExitEndsWithCodeZeroAlsoWhenTheDisconnectThrows) {
    startSignedIn();
    QCoro::waitFor(model->handleExitApp());
    EXPECT_EQ(exit.code, 0);
    // The ordinary disconnect worked, so the fallback stop was not used.
    EXPECT_EQ(tunnelStop.stops, 0);

    // Emptied so that the zero below can only come from the second exit. Now the disconnect and
    // the fallback both throw, and the fallback is still tried once.
    exit.code.reset();
    switching->stopThrows = true;
    tunnelStop.throws = true;
    QCoro::waitFor(model->handleExitApp());
    EXPECT_EQ(tunnelStop.stops, 1);
    EXPECT_EQ(exit.code, 0);
}

// A probe moves the latency and the traffic together: the menu is built and sent once for both.
TEST_F(TrayModelTest, ValuesChangedTogetherSendOneMenu) {
    startSignedIn();
    controller->vpnDisplayState().set(VpnDisplayState::connected);
    settle();
    native.calls.clear();
    controller->updateUdpProbeLatency(35);
    traffic().applyTotals(2048, 1024);
    controller->isConnectCooldownActive.set(true);
    settle();
    EXPECT_EQ(native.count("setContextMenu"), 1);
    // The one menu must also carry the new latency; a menu built before the change would pass the
    // count alone.
    EXPECT_TRUE(native.item("tray_status_metrics").value("label").toString().endsWith(QChar(0x1F) + QString("35 ms")));
}

}  // namespace
}  // namespace traytest
