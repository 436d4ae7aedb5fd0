#include "connection_panel_fixture.h"

#include "doro/bindings/connection_state_binding.h"

#include "shared/common/widgets/custom_dropdown_field.h"
#include "shared/common/widgets/truncated_text_with_tip.h"
#include "shared/modules/connection/widgets/animated_vpn_button.h"
#include "shared/modules/connection/widgets/connected_card.h"
#include "shared/modules/connection/widgets/connection_banners.h"
#include "shared/modules/connection/widgets/stopwatch_widget.h"
#include "vexa_components/components/m_dropdown_field/m_dropdown_field.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QTest>

using namespace paneltest;

namespace {

QString tr(const char* key) { return kit::tr(QString::fromLatin1(key)); }

const QList<ServiceNodeInfo> kNodes = {node("n1", "Tokyo"), node("n2", "Osaka")};

class ConnectionPanel : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        english();
    }
    // Two networks, one with nodes; the one with nodes restored as the selection.
    void restoreDefault() {
        restoreWith({network("net-1", "Office", 2), network("net-2", "Lab", 0)}, kNodes);
        ASSERT_TRUE(controller->selectedNetwork().has_value());
    }
    void tapButton() {
        QTest::mouseClick(panel->button(), Qt::LeftButton, {}, AnimatedVPNButton::kTapArea.center());
        settle();
    }
    // What a running tunnel sets for the card.
    void connectedLook() {
        controller->connectedNetwork().set(network("net-1", "Office", 2));
        controller->connectedNode().set(node("n1", "Tokyo"));
        vn.clientVirtualIP.set(QStringLiteral("10.8.0.7"));
        vn.servingNetworks.set(QStringLiteral("10.0.0.1/32,10.8.0.0/16,192.168.1.0/24"));
        TrafficStatsManager::instance().applyTotals(3.5 * 1024 * 1024, 1.25 * 1024 * 1024);
        session->adoptConnectedSince(clock.nowMs());
    }
    // The panel mounted and connected, showing its card.
    ConnectedCard* showConnectedCard() {
        restoreDefault();
        mountPanel();
        connectedLook();
        setState(VpnDisplayState::connected);
        return panel->card();
    }
    bool showsCard() const { return panel->card() && panel->card()->isVisibleTo(panel); }
    bool showsSelectors() const { return panel->selectors()->isVisibleTo(panel); }
};

// The tap rule, in its order: tray transaction, connected-like disconnect, cooldown, connect.
TEST_F(ConnectionPanel, TapRuleTable) {
    restoreDefault();
    CommonConnectionController tapRule(*controller, vn);
    const struct {
        const char* name;
        VpnDisplayState state;
        bool transaction;
        bool cooldown;
        bool result;
        int starts;
        int stops;
        const char* log;
    } cases[] = {
        {"tray switch while connected", VpnDisplayState::connected, true, false, false, 0, 0,
         "VPN button tap ignored, connection transaction active"},
        {"tray switch while idle", VpnDisplayState::idle, true, false, false, 0, 0,
         "VPN button tap ignored, connection transaction active"},
        {"connected", VpnDisplayState::connected, false, false, false, 0, 1, "执行断连操作"},
        {"reconnecting, in the cooldown", VpnDisplayState::reconnecting, false, true, false, 0, 1, "执行断连操作"},
        {"unhealthy", VpnDisplayState::unhealthy, false, false, false, 0, 1, "执行断连操作"},
        {"idle in the cooldown", VpnDisplayState::idle, false, true, false, 0, 0,
         "Connect tap ignored, cooldown active"},
        {"idle", VpnDisplayState::idle, false, false, true, 1, 0, "执行连接操作"},
        {"disconnected", VpnDisplayState::disconnected, false, false, true, 1, 0, "执行连接操作"},
        {"connecting after the cooldown", VpnDisplayState::connecting, false, false, false, 0, 0, "执行连接操作"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(VpnConnectionController::kCooldownMs);
        controller->vpnDisplayState().set(c.state);
        controller->isConnectionTransactionInProgress.set(c.transaction);
        if (c.cooldown) controller->startConnectCooldown();
        tapRule.detailExpanded.set(true);
        const int starts = session->starts;
        const int stops = session->stops;
        const int logs = logCount(QString::fromUtf8(c.log));
        auto result = begin(tapRule.onVpnButtonTap());
        pumpUntil([&] { return result->has_value(); });
        settle();
        EXPECT_EQ(result->value_or(!c.result), c.result);
        EXPECT_EQ(session->starts - starts, c.starts);
        EXPECT_EQ(session->stops - stops, c.stops);
        EXPECT_EQ(logCount(QString::fromUtf8(c.log)) - logs, 1);
        // Only a disconnect collapses the details.
        EXPECT_EQ(tapRule.detailExpanded(), c.stops == 0);
        controller->isConnectionTransactionInProgress.set(false);
    }
    EXPECT_TRUE(toasts.shown.isEmpty());
}

// The logout runs the panel's disconnect step only while the panel shows: the app's binding
// answers from the panel's live controller.
TEST_F(ConnectionPanel, LogoutSeesThePanelWhileItShows) {
    restoreDefault();
    doro::ControllerLogoutConnection logout(*controller);
    EXPECT_FALSE(logout.connectionPanelShown());
    mountPanel();
    EXPECT_TRUE(logout.connectionPanelShown());
    panel->dispose();
    delete panel;
    panel = nullptr;
    settle();
    EXPECT_FALSE(logout.connectionPanelShown());
}

TEST_F(ConnectionPanel, PreparationFetchesOnlyWhenTheListIsEmpty) {
    // The restore found no network: the panel fetches networks, nodes and the user once, then
    // selects the first network with nodes.
    restoreWith({}, {});
    EXPECT_FALSE(controller->selectedNetwork().has_value());
    const int lists = manager->callCount("ClientListNetworks");
    const int users = manager->callCount("UserGet");
    manager->setReply("ClientListNetworks",
                      Reply::ok(networkList({network("net-2", "Lab", 0), network("net-1", "Office", 3)})));
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList(kNodes)));
    mountPanel();
    EXPECT_EQ(manager->callCount("ClientListNetworks") - lists, 1);
    EXPECT_EQ(manager->callCount("UserGet") - users, 1);
    ASSERT_TRUE(controller->selectedNetwork().has_value());
    EXPECT_EQ(controller->selectedNetwork()->id, "net-1");
    EXPECT_TRUE(controller->isForegroundPollActive());
    EXPECT_TRUE(toasts.shown.isEmpty());

    // A second panel on a loaded list with a selection fetches nothing.
    panel->dispose();
    delete panel;
    panel = nullptr;
    const int before = manager->callCount("ClientListNetworks") + manager->callCount("UserGet");
    mountPanel();
    EXPECT_EQ(manager->callCount("ClientListNetworks") + manager->callCount("UserGet"), before);
}

TEST_F(ConnectionPanel, MenuOpeningRefreshesStaleListsOnceAndKeepsTheOpenOrder) {
    restoreWith({network("net-1", "Office", 2), network("net-3", "Annex", 1)}, kNodes);
    mountPanel();
    CommonConnectionController* ctrl = panel->controller();
    const int lists = manager->callCount("ClientListNetworks");
    // Loaded just now: opening the menu fetches nothing.
    panel->networkField()->field()->openMenu();
    settle();
    EXPECT_TRUE(ctrl->networkMenuOpen());
    EXPECT_EQ(manager->callCount("ClientListNetworks"), lists);

    // The order of the open menu survives a new selection.
    const auto order = [&] {
        QStringList ids;
        for (const auto& item : panel->networkField()->params().items) ids << item.value.id;
        return ids;
    };
    const QStringList open = order();
    const QString first = controller->selectedNetwork()->id;
    const QString other = first == "net-1" ? "net-3" : "net-1";
    EXPECT_EQ(open.first(), first);
    QCoro::waitFor(controller->changeNetwork(network(other, "Other", 1)));
    settle();
    EXPECT_EQ(order(), open);
    EXPECT_EQ(ctrl->pinnedNetworkId, std::optional<QString>(first));
    panel->networkField()->field()->closeMenu();
    clock.advance(300);
    settle();
    EXPECT_FALSE(ctrl->networkMenuOpen());
    EXPECT_EQ(order().first(), other);

    // Stale after 10 s: the first opening refreshes, the next within 10 s does not.
    clock.advance(VpnConnectionController::kStaleAfterMs + 1);
    const qint64 refreshedBefore = networks->networkListRefreshedAtMs();
    ctrl->onNetworkMenuStateChanged(true);
    // The reply stored, not just sent: until then the list still reads stale.
    pumpUntil([&] { return networks->networkListRefreshedAtMs() != refreshedBefore; });
    settle();
    ctrl->onNetworkMenuStateChanged(false);
    ctrl->onNetworkMenuStateChanged(true);
    settle();
    EXPECT_EQ(manager->callCount("ClientListNetworks"), lists + 1);
    EXPECT_EQ(logCount("Network list stale (network_menu_opened)"), 1);

    // Choosing in the panel never touches the connection.
    ctrl->onNodeSelected(node("n2", "Osaka"));
    EXPECT_EQ(controller->selectedServer().id, "n2");
    EXPECT_EQ(session->starts + session->stops, 0);
}

TEST_F(ConnectionPanel, SelectorHintsAndDisabledTapToasts) {
    // No network has nodes: no value, the "no networks" hint, disabled, no node selector.
    restoreWith({network("net-2", "Lab", 0)}, {});
    mountPanel();
    EXPECT_FALSE(panel->networkField()->params().value.has_value());
    EXPECT_EQ(panel->networkField()->params().hintText, tr("noAvailableNetwork"));
    EXPECT_FALSE(panel->networkField()->params().enabled);
    EXPECT_FALSE(panel->networkField()->params().items.first().enabled);
    EXPECT_FALSE(panel->nodeField()->isVisibleTo(panel));
    EXPECT_FALSE(panel->button()->hasOnPressed());
    EXPECT_TRUE(panel->button()->disabledLook());
    EXPECT_EQ(panel->button()->cursor().shape(), Qt::ArrowCursor);
    tapButton();
    EXPECT_EQ(toasts.texts(), QStringList{"Please select a virtual network first."});
    render("panel_no_network");

    // A selected network whose node list came back empty.
    toasts.shown.clear();
    manager->setReply("ClientListServiceNodes", Reply::ok(nodeList({})));
    QCoro::waitFor(controller->changeNetwork(network("net-1", "Office", 1)));
    manager->setReply("ClientListNetworks", Reply::ok(networkList({network("net-1", "Office", 1)})));
    vn.networks.assign({network("net-1", "Office", 1)});
    settle();
    EXPECT_TRUE(panel->nodeField()->isVisibleTo(panel));
    EXPECT_EQ(panel->nodeField()->params().hintText, tr("noAvailNode"));
    EXPECT_FALSE(panel->nodeField()->params().enabled);
    tapButton();
    EXPECT_EQ(toasts.texts(), QStringList{"No Available Nodes"});
    render("panel_no_nodes");

    // During a tray switch the tap does nothing at all.
    toasts.shown.clear();
    controller->isConnectionTransactionInProgress.set(true);
    settle();
    tapButton();
    EXPECT_TRUE(toasts.shown.isEmpty());
}

TEST_F(ConnectionPanel, DisplayStatesTable) {
    restoreDefault();
    mountPanel();
    connectedLook();
    const struct {
        const char* png;
        VpnDisplayState state;
        bool transaction;
        const char* banner;  // none, "reconnect" or "unhealthy"
        bool card;
        bool spinning;
        const char* face;
    } cases[] = {
        {"panel_idle", VpnDisplayState::idle, false, nullptr, false, false, "Connect"},
        {"panel_connecting", VpnDisplayState::connecting, false, nullptr, false, true, ""},
        {"panel_connected", VpnDisplayState::connected, false, nullptr, true, false, "Disconnect"},
        {"panel_reconnecting", VpnDisplayState::reconnecting, false, "Reconnecting...", true, false, "Disconnect"},
        {"panel_switching", VpnDisplayState::reconnecting, true, "Switching", true, false, "Disconnect"},
        {"panel_unhealthy", VpnDisplayState::unhealthy, false, "Unhealthy Connection", true, false, "Disconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        controller->isConnectionTransactionInProgress.set(c.transaction);
        setState(c.state);
        QWidget* banner = panel->banner();
        if (!c.banner) {
            EXPECT_EQ(banner, nullptr);
        } else {
            ASSERT_NE(banner, nullptr);
            EXPECT_EQ(banner->height(), CommonConnectionWidget::kBannerHeight);
            EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
            const QString text = qobject_cast<ReconnectWidget*>(banner)
                                     ? qobject_cast<ReconnectWidget*>(banner)->shownText()
                                     : qobject_cast<ConnectionUnhealthyWidget*>(banner)->shownText();
            EXPECT_EQ(text, QString::fromLatin1(c.banner));
            // A screen reader reads the banner as text while it shows.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(banner);
            ASSERT_TRUE(iface);
            EXPECT_EQ(iface->role(), QAccessible::StaticText);
            EXPECT_EQ(iface->text(QAccessible::Name), text);
            EXPECT_FALSE(iface->state().invisible);
            QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(panel);
            EXPECT_GE(parent->indexOfChild(iface), 0);
        }
        EXPECT_EQ(showsCard(), c.card);
        EXPECT_EQ(showsSelectors(), !c.card);
        EXPECT_EQ(panel->button()->spinning(), c.spinning);
        EXPECT_EQ(panel->button()->faceText(), QString::fromLatin1(c.face));
        // A screen reader reads the face's text, or what the spinner stands for.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(panel->button());
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name),
                  c.spinning ? QStringLiteral("Connecting") : QString::fromLatin1(c.face));
        // Selection only in idle.
        EXPECT_EQ(panel->selectors()->testAttribute(Qt::WA_TransparentForMouseEvents),
                  c.state != VpnDisplayState::idle);
        // The button is enabled except during a tray switch.
        EXPECT_EQ(panel->buttonEnabled(), !c.transaction);
        render(QString::fromLatin1(c.png));
    }
    controller->isConnectionTransactionInProgress.set(false);
    setState(VpnDisplayState::connected);
    panel->controller()->detailExpanded.set(true);
    settle();
    render("panel_connected_details");
}

TEST_F(ConnectionPanel, ButtonTapLockSpinAndTheHeldCard) {
    restoreDefault();
    mountPanel();
    AnimatedVPNButton* button = panel->button();
    EXPECT_TRUE(button->hasOnPressed());
    EXPECT_FALSE(button->disabledLook());
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);

    // A connect refused by the cooldown: the spinner shows and stops when the tap returns.
    controller->startConnectCooldown();
    const int before = button->spinGeneration();
    // Pressed by a screen reader, the button taps as under the pointer.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    // On at the tap, off again when the refused tap returned.
    EXPECT_EQ(button->spinGeneration(), before + 2);
    EXPECT_FALSE(button->spinning());
    EXPECT_FALSE(button->isSpinAnimating());
    EXPECT_TRUE(button->tapLocked());
    EXPECT_TRUE(button->disabledLook());
    EXPECT_EQ(session->starts, 0);

    // An accepted connect spins from the tap until the state leaves connecting; a second tap
    // within 3 s does nothing.
    clock.advance(AnimatedVPNButton::kTapLockMs);
    EXPECT_FALSE(button->tapLocked());
    session->hold.emplace();
    tapButton();
    EXPECT_TRUE(button->spinning());
    pumpUntil([&] { return session->starts == 1; });
    setState(VpnDisplayState::connecting);
    EXPECT_FALSE(button->pendingTapSpin());
    clock.advance(1000);
    tapButton();
    session->hold->complete();
    settle();
    EXPECT_EQ(session->starts, 1);
    EXPECT_TRUE(button->spinning());
    EXPECT_FALSE(showsCard());
    connectedLook();
    setState(VpnDisplayState::connected);
    EXPECT_FALSE(button->spinning());
    EXPECT_TRUE(button->connectedLook());
    EXPECT_TRUE(showsCard());

    // The disconnect: spinner on the connected picture at once, then for disconnecting; the card
    // stays until the spinner has stopped, then the selectors return at the next 16 ms tick.
    clock.advance(AnimatedVPNButton::kTapLockMs);
    panel->controller()->detailExpanded.set(true);
    const int generation = button->spinGeneration();
    QTest::mouseClick(button, Qt::LeftButton, {}, AnimatedVPNButton::kTapArea.center());
    EXPECT_GT(button->spinGeneration(), generation);
    settle();
    EXPECT_EQ(session->stops, 1);
    EXPECT_FALSE(panel->controller()->detailExpanded());
    setState(VpnDisplayState::disconnecting);
    EXPECT_TRUE(button->spinning());
    EXPECT_FALSE(button->connectedLook());
    EXPECT_TRUE(panel->holdConnectedCard());
    EXPECT_TRUE(showsCard());
    clock.advance(CommonConnectionWidget::kReleasePollMs * 3);
    settle();
    EXPECT_TRUE(showsCard());
    session->adoptConnectedSince(0);
    setState(VpnDisplayState::disconnected);
    EXPECT_FALSE(button->spinning());
    EXPECT_TRUE(showsCard());
    clock.advance(CommonConnectionWidget::kReleasePollMs);
    settle();
    EXPECT_FALSE(showsCard());
    EXPECT_TRUE(showsSelectors());
    EXPECT_FALSE(panel->isReleasePolling());
    EXPECT_EQ(button->faceText(), "Connect");
    // Still within 3 s of the tap: the disabled look.
    EXPECT_TRUE(button->disabledLook());
    clock.advance(AnimatedVPNButton::kTapLockMs);
    EXPECT_FALSE(button->disabledLook());
    EXPECT_EQ(controller->udpProbeLatencyMs(), 0);

    // A connect failing from connecting to disconnected never shows the card.
    setState(VpnDisplayState::connecting);
    setState(VpnDisplayState::disconnected);
    EXPECT_FALSE(showsCard());
    EXPECT_FALSE(panel->holdConnectedCard());
}

TEST_F(ConnectionPanel, StopwatchCountsThroughAReconnectAndRestartsOnANewConnect) {
    restoreDefault();
    mountPanel();
    connectedLook();
    setState(VpnDisplayState::connected);
    StopwatchWidget* watch = panel->card()->stopwatch();
    EXPECT_EQ(watch->text(), "00:00:00");
    clock.advance(65'000);
    EXPECT_EQ(watch->text(), "00:01:05");
    EXPECT_EQ(watch->QLabel::text(), "00:01:05");
    setState(VpnDisplayState::reconnecting);
    clock.advance(5'000);
    EXPECT_EQ(watch->text(), "00:01:10");
    setState(VpnDisplayState::unhealthy);
    clock.advance(2 * 3'600'000);
    EXPECT_EQ(watch->text(), "02:01:10");

    // A late tick: right again from the clock at the next one, never counted.
    clock.setNow(clock.nowMs() + 40'000);
    clock.advance(1'000);
    EXPECT_EQ(watch->text(), "02:01:51");

    // Disconnect, then a new connection: from zero.
    session->adoptConnectedSince(0);
    setState(VpnDisplayState::disconnected);
    clock.advance(CommonConnectionWidget::kReleasePollMs);
    settle();
    ASSERT_FALSE(showsCard());
    setState(VpnDisplayState::connecting);
    session->adoptConnectedSince(clock.nowMs());
    setState(VpnDisplayState::connected);
    ASSERT_TRUE(showsCard());
    EXPECT_EQ(panel->card()->stopwatch()->text(), "00:00:00");
    clock.advance(3'000);
    EXPECT_EQ(panel->card()->stopwatch()->text(), "00:00:03");
}

// The header repaints a part under a changed label from the background it keeps: the same pixels
// as painting it whole, also once it has been resized and with its lower corners square.
TEST_F(ConnectionPanel, CardHeaderRepaintsAPartWithThePixelsOfTheWhole) {
    ConnectedCard* card = showConnectedCard();
    ASSERT_NE(card, nullptr);
    QWidget* header = card->nameRow()->parentWidget();
    const auto picture = [&](const QRegion& part) {
        QImage image(header->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgba(0xFFF1F6FB));
        // A part is drawn at its own place (render() puts the part's corner at the offset).
        header->render(&image, part.boundingRect().topLeft(), part, QWidget::DrawWindowBackground);
        return image;
    };
    const auto parts = [&] {
        QWidget* latency = card->findChild<QWidget*>(QStringLiteral("connection.card.latency"));
        return QList<QRect>{
            card->stopwatch()->geometry(),
            QRect(latency->mapTo(header, QPoint(0, 0)), latency->size()),
            QRect(0, 0, 30, 30),  // over a rounded corner
            header->rect().adjusted(20, 20, -20, -20),
        };
    };
    const auto expectPartsAsWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const QRect& part : parts()) {
            const QImage alone = picture(part);
            EXPECT_TRUE(alone.copy(part) == picture({}).copy(part)) << part.x() << "," << part.y();
        }
    };
    expectPartsAsWhole("as shown");
    header->resize(header->width() - 40, header->height() + 10);
    expectPartsAsWhole("resized");
    panel->controller()->detailExpanded.set(true);
    settle();
    expectPartsAsWhole("square bottom");
}

// The stopwatch keeps the width of its widest text, so that a tick changes its text and moves
// nothing; a third digit of hours, or another font, widens it to fit.
TEST_F(ConnectionPanel, StopwatchTicksKeepItsPlaceAndItsTextFits) {
    ConnectedCard* card = showConnectedCard();
    ASSERT_NE(card, nullptr);
    StopwatchWidget* watch = card->stopwatch();
    const auto fits = [&] {
        return watch->width() >= watch->fontMetrics().horizontalAdvance(watch->QLabel::text()) &&
               watch->height() >= watch->fontMetrics().height();
    };
    const QRect place = watch->geometry();
    ASSERT_TRUE(fits());
    for (const qint64 step : {1'000LL, 10'000LL, 11 * 60'000LL, 8 * 3'600'000LL, 3'600'000LL + 7'000LL}) {
        clock.advance(step);
        settle();
        SCOPED_TRACE(watch->QLabel::text().toStdString());
        EXPECT_EQ(watch->geometry(), place);
        EXPECT_TRUE(fits());
    }
    clock.advance(100 * 3'600'000LL);
    settle();
    EXPECT_EQ(watch->QLabel::text().size(), 9);
    EXPECT_GT(watch->width(), place.width());
    EXPECT_TRUE(fits());
    QFont larger = watch->font();
    larger.setPixelSize(20);
    watch->setFont(larger);
    settle();
    EXPECT_TRUE(fits());
}

TEST_F(ConnectionPanel, CardTitlesLatencyAndRoutes) {
    ConnectedCard* card = showConnectedCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->networkTitle()->text(), "Office");
    EXPECT_EQ(card->nodeTitle()->text(), "Tokyo");
    controller->udpProbeLatencyMs.set(42);
    settle();
    auto* latency = card->findChild<QLabel*>(QStringLiteral("connection.card.latency"));
    EXPECT_EQ(latency->text(), "Latency 42 ms");
    setState(VpnDisplayState::reconnecting);
    EXPECT_EQ(latency->text(), "Latency -- ms");
    setState(VpnDisplayState::unhealthy);
    EXPECT_EQ(latency->text(), "Timeout");
    setState(VpnDisplayState::connected);

    // The automatic node not yet known: "--" and the suffix; a "null" network falls back to the
    // selected one.
    controller->connectedAutoSelect().set(true);
    controller->connectedNode().set(std::nullopt);
    controller->connectedNetwork().set(network("net-1", "NULL", 2));
    settle();
    EXPECT_EQ(card->networkTitle()->text(), "Office");
    EXPECT_EQ(card->nodeTitle()->text(), "--");
    auto* suffix = card->findChild<QLabel*>(QStringLiteral("connection.card.auto"));
    EXPECT_TRUE(suffix->isVisibleTo(card));
    EXPECT_EQ(suffix->text(), "(Auto)");

    // A long network name beside a short node: the node whole, the network cut.
    controller->connectedAutoSelect().set(false);
    controller->connectedNode().set(node("n2", "Osaka"));
    controller->connectedNetwork().set(network("net-1", "The headquarters network of the northern regional office", 2));
    settle();
    EXPECT_TRUE(card->networkTitle()->isCut());
    EXPECT_FALSE(card->nodeTitle()->isCut());
    EXPECT_EQ(card->nodeTitle()->shownText(), "Osaka");
    panel->controller()->detailExpanded.set(true);
    settle();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("connection.card.routes"))->text(), "10.0.0.1/32");
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("connection.card.ip"))->text(), "10.8.0.7");
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("connection.card.plan"))->text(), "Unlimited");
    render("panel_connected_long_name");

    // View More opens the dialog with one route a line; its close button closes it.
    QWidget* more = card->findChild<QWidget*>(QStringLiteral("connection.card.view_more"));
    ASSERT_TRUE(more->isVisibleTo(card));
    QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    settle();
    auto* lines = layer->findChild<QLabel*>(QStringLiteral("connection.routes.dialog.message"));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->text().split('\n').size(), 3);
    render("routes_dialog");
    QWidget* close = layer->findChild<QWidget*>(QStringLiteral("connection.routes.dialog.close"));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    settle();
    clock.advance(500);
    settle();
    EXPECT_FALSE(layer->isDialogOpen());

    // A blank summary: "--" and no link; the dialog refuses at once.
    vn.servingNetworks.set(QStringLiteral("  "));
    settle();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("connection.card.routes"))->text(), "--");
    EXPECT_FALSE(more->isVisibleTo(card));
    EXPECT_FALSE(QCoro::waitFor(card->showServingNetworkDialog()));

    // With subscriptions on, the plan row reads the subscription.
    managerConfig.subscriptionEnabled.set(true);
    model->hasSubscription.set(true);
    access.subscriptionType.set(QStringLiteral("Yearly"));
    settle();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("connection.card.plan"))->text(), "Premium / Yearly");
}

}  // namespace
