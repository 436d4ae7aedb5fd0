/*
 * Builds the connection panel and redraws it from the VPN controller's observable state. Listeners
 * on that state, on the network list and on the two menu flags end in rebuild(), which picks the
 * connected card or the selectors, refreshes banner and button, fills both dropdowns and places
 * the layers by hand. Display-state changes first pass through onVpnDisplayStateChanged(), which
 * resets the button and, on leaving a connected-like state, holds the card until a poll finds the
 * button at rest. initState() has to run before rebuild() does anything, and disposeState() ends
 * the listeners and the poll.
 */
#include "shared/modules/connection/widgets/common_connection_widget.h"

#include "shared/common/widgets/custom_dropdown_field.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/virtual_network_sorter.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/modules/connection/widgets/animated_vpn_button.h"
#include "shared/modules/connection/widgets/connected_card.h"
#include "shared/modules/connection/widgets/connection_banners.h"

#include "kit/async.h"
#include "kit/clock.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

QString tx(const char* key) { return kit::tr(QString::fromLatin1(key)); }

QLabel* rowLabel(const QString& text, int px, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Network and node names come from data, so plain text keeps any markup in them as literal
    // characters; by default QLabel guesses the format.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

QColor toneColour(NodeLatencyTone tone) {
    switch (tone) {
        case NodeLatencyTone::danger:
            return QColor(0xF5, 0x22, 0x2D);
        case NodeLatencyTone::normal:
            return QColor(0x52, 0xC4, 0x1A);
        // Muted leaves the switch and shares the grey at the end, which also catches a value
        // outside the enum.
        case NodeLatencyTone::muted:
            break;
    }
    return QColor(0x90, 0x93, 0x99);
}

// A soft shadow under a selector box while its menu is closed, faded over 180 ms.
class BoxShadow : public QObject {
public:
    // The box is the parent, so the effect and the fade go when the box goes. The shadow starts
    // fully shown, matching shown_, so a first setShown(true) does nothing.
    explicit BoxShadow(QWidget* box) : QObject(box), effect_(new QGraphicsDropShadowEffect(box)) {
        effect_->setBlurRadius(16);
        effect_->setOffset(0, 4);
        effect_->setColor(colourAt(1.0));
        box->setGraphicsEffect(effect_);
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(180);
        fade_->setEasingCurve(QEasingCurve::OutCubic);
        connect(fade_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { effect_->setColor(colourAt(v.toDouble())); });
    }
    void setShown(bool shown) {
        // rebuild() calls this on every change, so a repeat of the same state must not restart the
        // fade.
        if (shown == shown_) return;
        shown_ = shown;
        // A running fade is taken up from its current value, so a quick open and close does not
        // jump. If the shadow is at 0.4 on its way out and is shown again, the new fade runs from
        // 0.4 to 1.0; at rest it starts from the opposite end.
        const double from =
            fade_->state() == QAbstractAnimation::Running ? fade_->currentValue().toDouble() : (shown ? 0.0 : 1.0);
        fade_->stop();
        fade_->setStartValue(from);
        fade_->setEndValue(shown ? 1.0 : 0.0);
        fade_->start();
    }

private:
    // t scales only the alpha: 1.0 gives 28 of 255, 0.5 gives 14 and 0.0 a fully clear shadow, so
    // the effect can stay installed on the box.
    static QColor colourAt(double t) { return QColor(0x1E, 0x4E, 0x9E, static_cast<int>(28 * t)); }
    QGraphicsDropShadowEffect* effect_;
    QVariantAnimation* fade_ = nullptr;
    bool shown_ = true;
};

}  // namespace

// Makes only the content frame and the two hidden banners. Selectors, button and listeners follow
// in initState(), so button_ and selectors_ are null until then.
CommonConnectionWidget::CommonConnectionWidget(ConnectionPanelPorts ports, QMargins margins,
                                               CommonConnectionConfig config, QWidget* parent)
    : BaseView(parent), ports_(ports), margins_(margins), config_(config) {
    setObjectName(QStringLiteral("connection.panel"));
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("connection.content"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    // The banners are children of the panel, not of content_, so they can span the full width
    // outside the margins.
    reconnectBanner_ = new ReconnectWidget(std::nullopt, this);
    reconnectBanner_->hide();
    unhealthyBanner_ = new ConnectionUnhealthyWidget(this);
    unhealthyBanner_->hide();
}

CommonConnectionWidget::~CommonConnectionWidget() { cancelReleaseTimer(); }

std::shared_ptr<CommonConnectionController> CommonConnectionWidget::createController() {
    // vpn and model are dereferenced without a check, here and in the rest of the panel, so the
    // ports must carry both.
    return std::make_shared<CommonConnectionController>(*ports_.vpn, *ports_.model, config_);
}

ConnectedCard* CommonConnectionWidget::card() const { return card_; }

QWidget* CommonConnectionWidget::banner() const {
    // isVisibleTo(this) asks whether the banner would show if the panel did, so the answer holds
    // while the panel itself is hidden. isVisible() would be false then, and layoutLayers() would
    // give the banner no height.
    if (reconnectBanner_->isVisibleTo(this)) return reconnectBanner_;
    if (unhealthyBanner_->isVisibleTo(this)) return unhealthyBanner_;
    return nullptr;
}

bool CommonConnectionWidget::isReleasePolling() const { return releaseTimer_ && releaseTimer_->isActive(); }

void CommonConnectionWidget::initState() {
    BaseView::initState();
    VpnConnectionController& vpn = *ports_.vpn;
    // Taken before the listener is added, so the first change is compared with the state the panel
    // started in.
    previousDisplayState_ = vpn.vpnDisplayState().value();
    // Subscribed before the button's own listener, so this one runs first on every change.
    subs_ += vpn.vpnDisplayState().listen([this](const VpnDisplayState& s) { onVpnDisplayStateChanged(s); });
    button_ = new AnimatedVPNButton(vpn, this);
    button_->setOnDisabledPressed([this] { onDisabledTap(); });
    buildDropdownMenuColumn();
    // These listeners ignore the value they are given, as rebuild() reads all current values
    // itself.
    const auto again = [this] { rebuild(); };
    subs_ += vpn.isConnectionTransactionInProgress.listen([again](const bool&) { again(); });
    subs_ += vpn.isConnectRequestInProgress.listen([again](const bool&) { again(); });
    subs_ += vpn.selectedNetwork.listen([again](const auto&) { again(); });
    subs_ += vpn.serviceNodes.listen([again](const auto&) { again(); });
    subs_ += vpn.serviceNodesLoaded.listen([again](const bool&) { again(); });
    subs_ += vpn.selectedServer.listen([again](const auto&) { again(); });
    subs_ += ports_.model->networks.listen([again](const auto&) { again(); });
    subs_ += controller()->networkMenuOpen.listen([again](const bool&) { again(); });
    subs_ += controller()->nodeMenuOpen.listen([again](const bool&) { again(); });
    rebuild();
}

void CommonConnectionWidget::disposeState() {
    // Listeners go first, so no state change can start a new release poll after the timer is
    // cancelled.
    subs_.cancelAll();
    cancelReleaseTimer();
}

// Only crossing the border of the connected-like group matters to the button and the card; a move
// between two states inside the group just leads to a rebuild.
void CommonConnectionWidget::onVpnDisplayStateChanged(VpnDisplayState state) {
    const bool wasConnected = previousDisplayState_ && isConnectedLike(*previousDisplayState_);
    const bool isConnected = isConnectedLike(state);
    // Runs for every state outside the group, not just on leaving it, so an old probe result is
    // not carried into the next connection.
    if (!isConnected) ports_.vpn->clearUdpProbeLatency();
    if (button_) {
        if (isConnected && !wasConnected) {
            // A connection that comes back during the hold ends it: the card now shows because of
            // the state itself, and the poll has nothing left to release.
            cancelReleaseTimer();
            holdConnectedCard_ = false;
            button_->refresh(true);
        }
        if (wasConnected && !isConnected) {
            button_->refresh(false);
            holdConnectedCard_ = true;
            waitButtonStoppedThenReleaseCard();
        }
    }
    // Set after both comparisons above, which need the old state.
    previousDisplayState_ = state;
    rebuild();
}

void CommonConnectionWidget::cancelReleaseTimer() {
    if (!releaseTimer_) return;
    releaseTimer_->stop();
    // The timer's own timeout handler calls this, so the timer must outlive the signal; a plain
    // delete would destroy it while it is still emitting.
    releaseTimer_->deleteLater();
    releaseTimer_ = nullptr;
}

// Asks the button every 16 ms whether it is still settling, then drops the hold and rebuilds. A
// new call replaces the running timer, so there is at most one poll.
void CommonConnectionWidget::waitButtonStoppedThenReleaseCard() {
    cancelReleaseTimer();
    releaseTimer_ = new kit::Timer(this);
    connect(releaseTimer_, &kit::Timer::timeout, this, [this] {
        if (button_ && button_->isSettling()) return;
        // Stopped before the mounted() check, so an unmounted panel does not keep the timer
        // ticking.
        cancelReleaseTimer();
        if (!mounted()) return;
        holdConnectedCard_ = false;
        rebuild();
    });
    releaseTimer_->start(kReleasePollMs);
}

bool CommonConnectionWidget::buttonEnabled() const {
    const VpnConnectionController& vpn = *ports_.vpn;
    // The order matters: a transaction turns the button off even while connected. After that a
    // connected-like state is enough, so disconnecting works with an empty node list, while
    // connecting needs a selected network and at least one node.
    if (vpn.isConnectionTransactionInProgress()) return false;
    return isConnectedLike(ports_.vpn->vpnDisplayState().value()) ||
           (vpn.selectedNetwork().has_value() && !vpn.serviceNodes.isEmpty());
}

void CommonConnectionWidget::onDisabledTap() {
    VpnConnectionController& vpn = *ports_.vpn;
    if (vpn.isConnectionTransactionInProgress() || !ports_.toasts) return;
    // With a network selected, the missing part is its nodes; otherwise it is the network itself.
    ports_.toasts->showNormal(vpn.selectedNetwork().has_value() ? tx("noAvailNode") : tx("selectNetworkFirst"),
                              std::nullopt);
}

void CommonConnectionWidget::updateButton() {
    if (!button_) return;
    if (buttonEnabled()) {
        // rebuild() runs often, so the action is set only on the change from disabled to enabled
        // and cleared only on the change back.
        if (!button_->hasOnPressed()) {
            QPointer<CommonConnectionController> ctrl(controller());
            button_->setOnPressed([ctrl]() -> QCoro::Task<bool> {
                // ctrl is a capture and lives in the closure, not in the coroutine's frame, and
                // updateButton() may clear the action while the tap is still waiting. It is
                // therefore read only before the await; the task itself is a local.
                if (!ctrl) co_return false;
                auto tap = ctrl->onVpnButtonTap();
                co_return co_await std::move(tap);
            });
        }
    } else if (button_->hasOnPressed()) {
        button_->setOnPressed({});
    }
}

void CommonConnectionWidget::updateBanner() {
    const VpnDisplayState state = ports_.vpn->vpnDisplayState().value();
    const bool reconnecting = state == VpnDisplayState::reconnecting;
    const bool unhealthy = state == VpnDisplayState::unhealthy;
    reconnectBanner_->setText(ports_.vpn->isConnectionTransactionInProgress()
                                  ? std::optional<QString>(tx("traySwitchingNetworkNode"))
                                  : std::nullopt);
    reconnectBanner_->setVisible(reconnecting);
    unhealthyBanner_->setVisible(unhealthy);
}

void CommonConnectionWidget::buildDropdownMenuColumn() {
    selectors_ = new QWidget(content_);
    selectors_->setObjectName(QStringLiteral("connection.selectors"));
    auto* v = new QVBoxLayout(selectors_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    networkField_ = new NetworkField({}, selectors_);
    networkField_->setObjectName(QStringLiteral("connection.network"));
    networkShadow_ = new BoxShadow(networkField_);
    nodeField_ = new NodeField({}, selectors_);
    nodeField_->setObjectName(QStringLiteral("connection.node"));
    nodeShadow_ = new BoxShadow(nodeField_);
    v->addWidget(networkField_);
    v->addWidget(nodeField_);
    // The card later joins this same column. The layout skips hidden widgets, so whichever of the
    // two is shown starts at the top.
    dynamic_cast<QVBoxLayout*>(content_->layout())->addWidget(selectors_);
}

void CommonConnectionWidget::rebuild() {
    if (!controller() || !button_) return;
    VpnConnectionController& vpn = *ports_.vpn;
    CommonConnectionController& ctrl = *controller();
    const VpnDisplayState state = vpn.vpnDisplayState().value();
    const bool showCard = isConnectedLike(state) || holdConnectedCard_;
    const bool withBanner = state == VpnDisplayState::reconnecting || state == VpnDisplayState::unhealthy;
    // 48 is the usual 16 plus the banner's 32, so the content moves down by the banner's height.
    content_->layout()->setContentsMargins(0, withBanner ? 48 : 16, 0, 0);
    updateBanner();
    updateButton();

    if (showCard) {
        selectors_->hide();
        if (!card_) {
            card_ = new ConnectedCard(ctrl, ports_, content_);
            dynamic_cast<QVBoxLayout*>(content_->layout())->addWidget(card_);
        }
        card_->show();
        layoutLayers();
        // The selectors keep their old parameters here; the rebuild that drops the card fills them
        // anew.
        return;
    }
    if (card_) {
        // Hidden at once because deleteLater() waits for the event loop, and the pointer is
        // cleared so that the next connection gets a new card.
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    selectors_->show();

    const bool locked = vpn.isNetworkNodeSelectionLocked();
    // Keeps the mouse from the selectors and their children without a disabled look; the change
    // callbacks are also left out below while locked.
    selectors_->setAttribute(Qt::WA_TransparentForMouseEvents, locked);
    const std::optional<Network> selected = vpn.selectedNetwork();
    // The pinned id follows the selection only while the menu is closed. An open menu keeps the id
    // it was opened with, so a selection change does not alter the sort order under the pointer.
    if (!ctrl.networkMenuOpen()) ctrl.pinnedNetworkId = selected ? std::optional<QString>(selected->id) : std::nullopt;
    if (!ctrl.nodeMenuOpen()) ctrl.pinnedNodeId = vpn.selectedServer().id;

    // Network selector.
    const QList<Network> networks =
        VirtualNetworkSorter::sortNetworks(ports_.model->networks(), ctrl.pinnedNetworkId.value_or(QString()));
    const bool anyAvailable =
        std::any_of(networks.begin(), networks.end(), [](const Network& n) { return n.availableNodeCount > 0; });
    NetworkField::Params np;
    for (const Network& n : networks) {
        // Copied out of the loop variable, because the row builder can run after the loop has
        // ended.
        const QString name = n.name;
        const qint64 count = n.availableNodeCount;
        np.items.append({n,
                         [name, count]() {
                             auto* row = new QWidget;
                             auto* h = new QHBoxLayout(row);
                             h->setContentsMargins(0, 0, 0, 0);
                             h->setSpacing(4);
                             QLabel* title = rowLabel(name, 14, QColor(0x30, 0x31, 0x33), row);
                             // Ignoring the title's width hint lets a long name give way, so the
                             // count beside it keeps its space.
                             title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                             h->addWidget(title, 1);
                             h->addWidget(rowLabel(
                                 QStringLiteral("(") + tx("availNodes") + QString::number(count) + QStringLiteral(")"),
                                 12, QColor(0x90, 0x93, 0x99), row));
                             return row;
                         },
                         count > 0});
    }
    // The test covers all networks, not the selected one. If two networks both have 0 nodes, the
    // value is empty even with one selected, the hint says none is available and the node selector
    // is hidden; if one of them has 3 nodes, the selection is shown.
    np.value = anyAvailable ? selected : std::nullopt;
    if (!np.value) np.hintText = anyAvailable ? tx("pleaseSelect") : tx("noAvailableNetwork");
    else np.hintText = np.value->name;
    np.title = tx("network");
    np.iconName = QStringLiteral("network.png");
    np.enabled = anyAvailable;
    np.labelBuilder = [](const Network& n) { return n.name; };
    QPointer<CommonConnectionController> weak(&ctrl);
    if (!locked && anyAvailable)
        np.onMenuStateChange = [weak](bool open) {
            if (weak) weak->onNetworkMenuStateChanged(open);
        };
    if (!locked)
        np.onChanged = [weak](const std::optional<Network>& n) {
            if (!weak || !n) return;
            kit::logDebug(QStringLiteral("网络选择"),
                          n->name + QLatin1Char(' ') + QString::number(n->availableNodeCount));
            if (n->availableNodeCount > 0)
                kit::spawn(weak->onNetworkSelected(*n), QStringLiteral("CommonConnection.networkSelected"));
        };
    networkField_->setParams(std::move(np));

    // Node selector.
    const bool loaded = vpn.serviceNodesLoaded();
    const bool hasNodes = !vpn.serviceNodes.isEmpty();
    const bool nodeEnabled = loaded && hasNodes;
    NodeField::Params dp;
    QList<Node> nodes;
    // The auto entry heads the list and stays out of the sort.
    nodes.append(VpnConnectionController::autoEntry());
    nodes.append(VirtualNetworkSorter::sortServiceNodes(vpn.serviceNodes(), ctrl.pinnedNodeId.value_or(QString())));
    const NodeLatencyManager& latency = vpn.nodeLatency();
    for (const Node& n : nodes) {
        const bool isAuto = n.id == QLatin1String(VpnConnectionController::kAutoId);
        const QString name = isAuto ? tx("autoSelect") : n.name;
        // Captured by value, so a row shows the latency as it was at this rebuild.
        const NodeLatencySample sample = latency.sampleFor(isAuto ? QString() : n.id);
        dp.items.append({n,
                         [name, sample]() {
                             auto* row = new QWidget;
                             auto* h = new QHBoxLayout(row);
                             h->setContentsMargins(0, 0, 0, 0);
                             h->setSpacing(8);
                             QLabel* title = rowLabel(name, 14, QColor(0x30, 0x31, 0x33), row);
                             title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                             h->addWidget(title, 1);
                             if (const auto text = sample.text())
                                 h->addWidget(rowLabel(*text, 12, toneColour(sample.tone()), row));
                             return row;
                         },
                         true});
    }
    dp.value = nodeEnabled ? std::optional<Node>(vpn.selectedServer()) : std::nullopt;
    // Tells "not loaded yet" (dashes) from "loaded but empty" (no node available).
    dp.hintText = !loaded ? QStringLiteral("--") : (hasNodes ? tx("autoSelect") : tx("noAvailNode"));
    dp.hintAsValue = true;
    dp.title = tx("server");
    dp.iconName = QStringLiteral("node.png");
    dp.enabled = nodeEnabled;
    dp.labelBuilder = [](const Node& n) {
        return n.id == QLatin1String(VpnConnectionController::kAutoId) ? tx("autoSelect") : n.name;
    };
    if (!locked && nodeEnabled) {
        dp.onMenuStateChange = [weak](bool open) {
            if (weak) weak->onNodeMenuStateChanged(open);
        };
        dp.onChanged = [weak](const std::optional<Node>& n) {
            if (weak && n) weak->onNodeSelected(*n);
        };
    }
    // Read back from the field because np has been moved from by now.
    const bool showNode = networkField_->params().value.has_value();
    nodeField_->setParams(std::move(dp));
    nodeField_->setVisible(showNode);
    // The member is a plain QObject pointer since BoxShadow is local to this source, and BoxShadow
    // has no Q_OBJECT, so dynamic_cast is used and not qobject_cast.
    dynamic_cast<BoxShadow*>(networkShadow_)->setShown(!ctrl.networkMenuOpen());
    dynamic_cast<BoxShadow*>(nodeShadow_)->setShown(!ctrl.nodeMenuOpen());
    layoutLayers();
}

void CommonConnectionWidget::layoutLayers() {
    const QRect area = rect().marginsRemoved(margins_);
    // Centres the content, at most 420 wide, inside the margins. A 600 wide panel with side
    // margins of 24 leaves 552, so the content starts at 24 + 66 = 90. The inner max keeps a very
    // small panel from giving a negative width.
    const int w = std::min(kMaxContentWidth, std::max(0, area.width()));
    content_->setGeometry(area.left() + (area.width() - w) / 2, area.top(), w, std::max(0, area.height()));
    const int bannerH = banner() ? kBannerHeight : 0;
    reconnectBanner_->setGeometry(0, 0, width(), bannerH);
    unhealthyBanner_->setGeometry(0, 0, width(), bannerH);
    reconnectBanner_->raise();
    unhealthyBanner_->raise();
    if (button_) {
        const QRect tap = AnimatedVPNButton::kTapArea;
        // Places the tap area, not the whole picture, in the centre and 80 above the bottom.
        // QRect::bottom() is 12 + 120 - 1 = 131, hence the extra 1: the picture's top lands at
        // height - 212 and the tap area ends at height - 80.
        button_->move((width() - tap.width()) / 2 - tap.left(), height() - kButtonBottom - tap.bottom() - 1);
        // Raised after the banners, so the button ends on top of all layers.
        button_->raise();
        button_->show();
    }
}

void CommonConnectionWidget::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    layoutLayers();
}
