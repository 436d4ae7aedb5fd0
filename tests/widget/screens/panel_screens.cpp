// The connection panel in each state over the real connection controller: selectors, connect,
// connected card and details, banners, the routes dialog.
#include "connection_panel_fixture.h"
#include "shots.h"

#include "shared/modules/connection/widgets/animated_vpn_button.h"
#include "shared/modules/connection/widgets/connected_card.h"

#include <QTest>

using namespace paneltest;

namespace {

// Unlike the MFA pages, the panel stays mounted for a whole series of shots. render gets no build
// step here, so it switches the language under the live panel and grabs it once per language.
class PanelScreens : public PanelFixture {
protected:
    void connectedLook() {
        controller->connectedNetwork().set(network("net-1", "Office", 2));
        controller->connectedNode().set(node("n1", "Tokyo"));
        vn.clientVirtualIP.set(QStringLiteral("10.8.0.7"));
        vn.servingNetworks.set(QStringLiteral("10.0.0.1/32,10.8.0.0/16,192.168.1.0/24"));
        // Fixed totals keep the card's figures the same on each run: 3.5 * 1024 * 1024 is 3670016
        // and 1.25 * 1024 * 1024 is 1310720.
        TrafficStatsManager::instance().applyTotals(3.5 * 1024 * 1024, 1.25 * 1024 * 1024);
        // The start time comes from the fixture's clock, not the system's. Advancing that clock by
        // 65 * 1000 ms afterwards therefore shows 65 seconds, however long the case really takes.
        session->adoptConnectedSince(clock.nowMs());
        controller->udpProbeLatencyMs.set(42);
    }
    void shot(const QString& name) {
        // The button's cross-fades run on real time: the picture shows where they end.
        auto* button = host.findChild<AnimatedVPNButton*>();
        // Without such a button in the tree there is no fade to wait for. A fade still running
        // after 1000 ms fails the case but does not stop the picture.
        if (button) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isFading(); }, 1000));
        }
        EXPECT_TRUE(screens::render(&host, QStringLiteral("panel"), name)) << name.toStdString();
    }
};

TEST_F(PanelScreens, EveryState) {
    restoreWith({network("net-2", "Lab", 0)}, {});
    mountPanel();
    shot(QStringLiteral("no_network"));
    // The panel is disposed and deleted before the second restoreWith, so the next mountPanel
    // starts from a new panel with the fuller lists.
    panel->dispose();
    delete panel;
    panel = nullptr;
    settle();

    restoreWith({network("net-1", "Office", 2), network("net-2", "Lab", 0)},
                {node("n1", "Tokyo"), node("n2", "Osaka")});
    mountPanel();
    connectedLook();
    // A minute and five seconds connected on the stopwatch.
    clock.advance(65 * 1000);
    // "reconnecting" and "switching" share one display state; the transaction flag alone tells
    // them apart.
    const struct {
        const char* name;
        VpnDisplayState state;
        bool transaction;
    } cases[] = {
        {"idle", VpnDisplayState::idle, false},
        {"connecting", VpnDisplayState::connecting, false},
        {"connected", VpnDisplayState::connected, false},
        {"reconnecting", VpnDisplayState::reconnecting, false},
        {"switching", VpnDisplayState::reconnecting, true},
        {"unhealthy", VpnDisplayState::unhealthy, false},
        {"disconnecting", VpnDisplayState::disconnecting, false},
    };
    for (const auto& c : cases) {
        // Set before the state, so whatever reacts to the state change already sees the flag of
        // its own row.
        controller->isConnectionTransactionInProgress.set(c.transaction);
        setState(c.state);
        // Leaving "connected" clears the measured latency; a connected tunnel has one again.
        controller->udpProbeLatencyMs.set(42);
        settle();
        shot(QString::fromLatin1(c.name));
    }
    // The loop ends in "disconnecting" with the flag false. The details need the connected state
    // back, and the latency again after it.
    controller->isConnectionTransactionInProgress.set(false);
    setState(VpnDisplayState::connected);
    controller->udpProbeLatencyMs.set(42);
    panel->controller()->detailExpanded.set(true);
    settle();
    shot(QStringLiteral("connected_details"));

    // Looked up after the details are expanded and settled; a missing control ends the case before
    // the click.
    QWidget* more = panel->card()->findChild<QWidget*>(QStringLiteral("connection.card.view_more"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    settle();
    shot(QStringLiteral("routes_dialog"));
    layer->closeAllDialogs();
    settle();
}

}  // namespace
