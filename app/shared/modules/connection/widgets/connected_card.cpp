/*
 * Shows a running connection as a coloured header with names, time, latency and traffic, and a
 * white detail part that folds out below it. The constructor builds all widgets with empty texts,
 * then subscribes, then calls retranslate() for the first fill. From then on each listener calls
 * one of four refresh methods, and each of these rereads its sources in full, so the order in
 * which values change does not matter. Whether the detail part is open is kept in the controller,
 * not in the card, so it is not lost when the panel deletes the card.
 */
#include "shared/modules/connection/widgets/connected_card.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/truncated_text_with_tip.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/connection/common_connection_controller.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/modules/connection/widgets/connected_card_parts.h"
#include "shared/modules/connection/widgets/connected_card_texts.h"
#include "shared/modules/connection/widgets/stopwatch_widget.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "shared/services/app_version/app_version_service.h"

#include "kit/async.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

using namespace connected_card_parts;

QString trKey(const char* key) { return kit::tr(QString::fromLatin1(key)); }

// Asks the theme first and uses the given blue only as the fallback. Labels coloured with it at
// build time keep that colour until they are set again.
QColor brand() { return vexa::semantic_theme::color(QStringLiteral("color.semantic.type_bg.brand"), QColor(0x1677FF)); }
QColor danger() {
    return vexa::semantic_theme::color(QStringLiteral("color.semantic.type_fg.danger"), QColor(0xF5222D));
}
const QColor kGrey(0x90, 0x93, 0x99);
const QColor kText(0x30, 0x31, 0x33);

// Works on a copy of the base font, so the family is kept and only size and weight change.
QFont px(const QFont& base, int size, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Names, addresses and routes are data, so they are shown as literal text and never read as
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

void setColour(QLabel* l, const QColor& colour) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
}

// c is taken by value, so shared constants such as Qt::white are not altered.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

// A summary row: the label at the left, the value parts at the right.
QWidget* summaryRow(QLabel*& labelOut, QLabel*& valueOut, QLabel* second, const QFont& base, QWidget* parent) {
    // Hands the two labels back through the reference parameters, so the caller can keep them as
    // members and fill them later; the row itself is returned for the caller's layout.
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    labelOut = label({}, px(base, 12), kGrey, row);
    h->addWidget(labelOut);
    h->addStretch(1);
    // The dashes stand until the first refresh with the detail part open.
    valueOut = label(QStringLiteral("--"), px(base, 12), kText, row);
    valueOut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueOut->setMinimumWidth(0);
    valueOut->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    h->addWidget(valueOut, 0);
    if (second) {
        // The caller has to make this label without a parent, because the row does not exist
        // before the call. From here on the row owns it.
        second->setParent(row);
        h->addWidget(second);
    }
    return row;
}

// Returns the title label, not the row; callers reach the row for their layout through
// parentWidget().
QLabel* sectionTitle(CardIconKind kind, const QFont& base, QWidget* parent, QHBoxLayout*& rowOut) {
    auto* row = new QWidget(parent);
    rowOut = new QHBoxLayout(row);
    rowOut->setContentsMargins(0, 0, 0, 0);
    rowOut->setSpacing(6);
    rowOut->addWidget(new CardIcon(kind, brand(), 14, row));
    QLabel* title = label({}, px(base, 14, QFont::Medium), kText, row);
    rowOut->addWidget(title);
    rowOut->addStretch(1);
    return title;
}

}  // namespace

// The listeners write to labels without null checks, so header and detail must be fully built
// before the first subscription. Of the ports, vpn, traffic, model and registry are required;
// config, user, access and language may be null and are tested before use.
ConnectedCard::ConnectedCard(CommonConnectionController& controller, const ConnectionPanelPorts& ports, QWidget* parent)
    : QWidget(parent), controller_(controller), ports_(ports) {
    setObjectName(QStringLiteral("connection.card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new CardHeader(this);
    header_ = header;
    buildHeader(header);
    column->addWidget(header);
    buildDetail();
    column->addWidget(detail_);

    VpnConnectionController& vpn = *ports_.vpn;
    // Both the connected and the selected values are watched, since refreshTitles() passes both on
    // when it works out the names.
    const auto titles = [this] { refreshTitles(); };
    subs_ += vpn.connectedNetwork().listen([titles](const auto&) { titles(); });
    subs_ += vpn.connectedNode().listen([titles](const auto&) { titles(); });
    subs_ += vpn.connectedAutoSelect().listen([titles](const auto&) { titles(); });
    subs_ += vpn.selectedNetwork.listen([titles](const auto&) { titles(); });
    subs_ += vpn.selectedServer.listen([titles](const auto&) { titles(); });
    subs_ += vpn.vpnDisplayState().listen([this](const auto&) { refreshTime(); });
    subs_ += vpn.udpProbeLatencyMs.listen([this](const auto&) { refreshTime(); });
    TrafficStatsManager& traffic = *ports_.traffic;
    // Each of the four texts has its own listener and each one rereads all four, so one traffic
    // sample can lead to several cheap refreshes.
    for (kit::Rx<QString>* rx :
         {&traffic.recvTotalText, &traffic.recvUnitText, &traffic.sentTotalText, &traffic.sentUnitText})
        subs_ += rx->listen([this](const QString&) { refreshTraffic(); });
    subs_ += controller_.detailExpanded.listen([this](const bool&) { refreshDetail(); });
    subs_ += ports_.model->clientVirtualIP.listen([this](const QString&) { refreshDetail(); });
    subs_ += ports_.model->servingNetworks.listen([this](const QString&) { refreshDetail(); });
    if (ports_.config) subs_ += ports_.config->subscriptionEnabled.listen([this](const bool&) { refreshDetail(); });
    if (ports_.user) subs_ += ports_.user->hasSubscription.listen([this](const bool&) { refreshDetail(); });
    if (ports_.access) {
        AccessControlModel& a = *ports_.access;
        subs_ += a.currentPolicy.listen([this](const auto&) { refreshDetail(); });
        for (kit::Rx<QString>* rx : {&a.subscriptionType, &a.usedValue, &a.usedUnit})
            subs_ += rx->listen([this](const QString&) { refreshDetail(); });
    }
    // The policy summary is built with a Chinese or non-Chinese flag, so this switch changes the
    // detail texts too.
    if (ports_.language) subs_ += ports_.language->isChinese.listen([this](const bool&) { refreshDetail(); });
    kit::onLanguageChanged(this, [this] { retranslate(); });
    // Does the first fill; until here the labels are empty or show dashes.
    retranslate();
}

ConnectedCard::~ConnectedCard() = default;

void ConnectedCard::buildHeader(QWidget* header) {
    const QFont base = font();
    auto* v = new QVBoxLayout(header);
    v->setContentsMargins(16, 14, 16, 0);
    v->setSpacing(10);

    // This row has no layout. layoutTitles() places its children by hand, because the width of
    // each name depends on the other name and on the suffix.
    nameRow_ = new QWidget(header);
    // The row gets its width from the header's layout after the card has its own.
    nameRow_->installEventFilter(this);
    nameRow_->setObjectName(QStringLiteral("connection.card.title"));
    nameRow_->setFixedHeight(24);
    slash_ = label(QStringLiteral("/"), px(base, 16), Qt::white, nameRow_);
    autoSuffix_ = label({}, px(base, 12), Qt::white, nameRow_);
    autoSuffix_->setObjectName(QStringLiteral("connection.card.auto"));
    v->addWidget(nameRow_);

    auto* time = new QHBoxLayout;
    time->setSpacing(6);
    time->addWidget(new CardIcon(CardIconKind::stopwatch, Qt::white, 14, header));
    // Gets the current state at once, since the card can also be built when the connection is
    // already up; refreshTime() keeps it in step afterwards.
    stopwatch_ = new StopwatchWidget(*ports_.registry, isConnectedLike(ports_.vpn->vpnDisplayState().value()), header);
    time->addWidget(stopwatch_);
    time->addStretch(1);
    latency_ = label({}, px(base, 12, QFont::Light), Qt::white, header);
    latency_->setObjectName(QStringLiteral("connection.card.latency"));
    time->addWidget(latency_);
    v->addLayout(time);

    auto* traffic = new QHBoxLayout;
    traffic->setSpacing(8);
    // Builds one traffic column and stores its three labels in the members passed by reference.
    // Both columns are added with stretch 1, so they share the width evenly.
    const auto column = [&](CardIconKind kind, QLabel*& value, QLabel*& unit, QLabel*& caption, const char* id) {
        auto* h = new QHBoxLayout;
        h->setSpacing(6);
        h->addWidget(new CardIcon(kind, Qt::white, 20, header), 0, Qt::AlignTop);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        value = label({}, px(base, 16, QFont::Bold), Qt::white, header);
        value->setObjectName(QString::fromLatin1(id));
        unit = label({}, px(base, 12), Qt::white, header);
        line->addWidget(value, 0, Qt::AlignBaseline);
        line->addWidget(unit, 0, Qt::AlignBaseline);
        // Takes up the spare width, so the unit stays next to its number.
        line->addStretch(1);
        col->addLayout(line);
        caption = label({}, px(base, 12), withAlpha(Qt::white, 0.8), header);
        col->addWidget(caption);
        h->addLayout(col, 1);
        traffic->addLayout(h, 1);
    };
    column(CardIconKind::download, recvValue_, recvUnit_, downloadLabel_, "connection.card.download");
    column(CardIconKind::upload, sentValue_, sentUnit_, uploadLabel_, "connection.card.upload");
    v->addLayout(traffic);

    // The click only flips the flag in the controller. The listener on that flag then calls
    // refreshDetail(), so a change from elsewhere takes the same path as a click.
    auto* strip = new ExpandStrip([this] { controller_.detailExpanded.set(!controller_.detailExpanded()); }, header);
    strip->setObjectName(QStringLiteral("connection.card.expand"));
    strip->setFixedHeight(25);
    expand_ = strip;
    v->addWidget(strip);
}

void ConnectedCard::buildDetail() {
    const QFont base = font();
    detail_ = new QFrame(this);
    detail_->setObjectName(QStringLiteral("connection.card.detail"));
    detail_->setAttribute(Qt::WA_StyledBackground, true);
    // The doubled backslash leaves one for the style sheet, where it makes each dot part of the
    // object name; unescaped, a dot would start a class selector. Selecting by name also keeps the
    // white background and round corners from the child widgets.
    detail_->setStyleSheet(
        QStringLiteral("#connection\\.card\\.detail { background: white; border-bottom-left-radius: "
                       "12px; border-bottom-right-radius: 12px; }"));
    auto* v = new QVBoxLayout(detail_);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    // Only there to receive sectionTitle()'s last output; nothing more is added to either title
    // row.
    QHBoxLayout* titleRow = nullptr;
    planTitle_ = sectionTitle(CardIconKind::subscription, base, detail_, titleRow);
    v->addWidget(planTitle_->parentWidget());
    // Parentless because summaryRow() takes it over on the next line.
    planValue2_ = label({}, px(base, 12), kText, nullptr);
    v->addWidget(summaryRow(planLabel_, planValue_, planValue2_, base, detail_));
    planValue_->setObjectName(QStringLiteral("connection.card.plan"));
    planValue2_->setObjectName(QStringLiteral("connection.card.plan.second"));
    usedUnit_ = label({}, px(base, 10), kGrey, nullptr);
    v->addWidget(summaryRow(usageLabel_, usedValue_, usedUnit_, base, detail_));
    usedValue_->setObjectName(QStringLiteral("connection.card.usage"));
    setColour(usedValue_, brand());
    auto* divider = new QFrame(detail_);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #E5E6EB;"));
    v->addWidget(divider);
    infoTitle_ = sectionTitle(CardIconKind::info, base, detail_, titleRow);
    v->addWidget(infoTitle_->parentWidget());
    v->addWidget(summaryRow(ipLabel_, ipValue_, nullptr, base, detail_));
    ipValue_->setObjectName(QStringLiteral("connection.card.ip"));
    QWidget* routes = summaryRow(routesLabel_, routesValue_, nullptr, base, detail_);
    routesValue_->setObjectName(QStringLiteral("connection.card.routes"));
    // refreshDetail() reads this limit back when it shortens the text, so the number stands in one
    // place.
    routesValue_->setMaximumWidth(220);
    v->addWidget(routes);
    auto* more = new Clickable(
        [this] {
            // The dialog runs as a task of its own, so the click handler returns at once; the bool
            // result is not used here.
            auto task = showServingNetworkDialog();
            kit::spawn(std::move(task), QStringLiteral("ConnectedCard.routes"));
        },
        detail_);
    more->setObjectName(QStringLiteral("connection.card.view_more"));
    auto* mh = new QHBoxLayout(more);
    mh->setContentsMargins(0, 0, 0, 0);
    mh->setSpacing(2);
    mh->addStretch(1);
    viewMoreText_ = label({}, px(base, 12), brand(), more);
    mh->addWidget(viewMoreText_);
    mh->addWidget(label(QStringLiteral("›"), px(base, 14), brand(), more));
    viewMore_ = more;
    v->addWidget(more);
}

// Sets the fixed captions, then runs every refresh, because the auto suffix and the plan titles
// contain translated words as well. The constructor relies on this for the first fill, so a new
// refresh method belongs in this list.
void ConnectedCard::retranslate() {
    downloadLabel_->setText(trKey("download"));
    uploadLabel_->setText(trKey("upload"));
    usageLabel_->setText(trKey("usedTraffic"));
    infoTitle_->setText(trKey("connectionInfo"));
    ipLabel_->setText(trKey("ipAddress"));
    routesLabel_->setText(trKey("servingNetworks"));
    viewMoreText_->setText(trKey("viewMore"));
    refreshTitles();
    refreshTime();
    refreshTraffic();
    refreshDetail();
}

void ConnectedCard::refreshTitles() {
    VpnConnectionController& vpn = *ports_.vpn;
    // Generic because networks and nodes are different types; an empty value gives nullopt, not an
    // empty name.
    const auto name = [](const auto& message) -> std::optional<QString> {
        if (!message) return std::nullopt;
        return message->name;
    };
    const std::optional<QString> selectedNetwork = name(vpn.selectedNetwork());
    const QString network = connected_card::displayName(name(vpn.connectedNetwork().value()), selectedNetwork);
    const bool autoSelect = vpn.connectedAutoSelect().value();
    // Only a fixed choice passes on the selected server's name as the second argument. Under auto
    // select the connected node alone decides the text, and the suffix tells the user that it was
    // picked automatically.
    const QString node =
        autoSelect ? connected_card::displayName(name(vpn.connectedNode().value()))
                   : connected_card::displayName(name(vpn.connectedNode().value()), vpn.selectedServer().name);
    autoSuffix_->setText(QStringLiteral("(") + trKey("autoSelect") + QStringLiteral(")"));
    autoSuffix_->setVisible(autoSelect);
    // The title widgets take their text when they are built, so they are replaced only when a name
    // changes. The layout is redone even with equal names, since the suffix may have come or gone.
    // Testing networkTitle_ forces the first build even if both names are empty.
    if (network == networkText_ && node == nodeText_ && networkTitle_) {
        layoutTitles();
        return;
    }
    // Stored before layoutTitles() runs, which measures these strings and not the widgets.
    networkText_ = network;
    nodeText_ = node;
    delete networkTitle_;
    delete nodeTitle_;
    const QFont f = px(font(), 16);
    networkTitle_ = new doro::TruncatedTextWithTip(network, f, Qt::AlignLeft, Qt::white, nameRow_, nameRow_);
    networkTitle_->setObjectName(QStringLiteral("connection.card.network"));
    nodeTitle_ = new doro::TruncatedTextWithTip(node, f, Qt::AlignLeft, Qt::white, nameRow_, nameRow_);
    nodeTitle_->setObjectName(QStringLiteral("connection.card.node"));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    networkTitle_->show();
    nodeTitle_->show();
    layoutTitles();
}

// Places network, slash, node and suffix from left to right. With a row of 300 and a suffix of 60,
// the names and the slash share 300 - 60 - 14 = 226. If the slash takes 6 and the split gives 100
// and 120, the slash starts at 100, the node at 106 and the suffix at 240, so it ends exactly at
// 300.
void ConnectedCard::layoutTitles() {
    // Resize events can arrive before the first refreshTitles() has made the titles.
    if (!networkTitle_ || !nodeTitle_) return;
    // Must be the same font as in refreshTitles(), or the measured widths would not match the
    // drawn text.
    const QFontMetricsF fm(px(font(), 16));
    const int h = nameRow_->height();
    double rowWidth = nameRow_->width();
    // isVisibleTo() looks at the suffix's own state, so the space is reserved even while the card
    // is not on screen yet.
    const bool withSuffix = autoSuffix_->isVisibleTo(nameRow_);
    const double suffixW = withSuffix ? autoSuffix_->sizeHint().width() : 0;
    if (withSuffix) rowWidth -= suffixW + 14;
    const double slashW = fm.horizontalAdvance(QStringLiteral("/"));
    // Whole pixels, so that a text that fits is never cut by a fraction.
    const auto split =
        connected_card::splitTitleWidths(rowWidth, std::ceil(slashW), std::ceil(fm.horizontalAdvance(networkText_)) + 1,
                                         std::ceil(fm.horizontalAdvance(nodeText_)) + 1);
    // Rounding down keeps a title within its share. The extra pixel asked for each text makes up
    // for it: a text 80.4 wide asks for 82, and a share cut to 81 still holds it.
    const int nw = static_cast<int>(std::floor(split.network));
    const int dw = static_cast<int>(std::floor(split.node));
    networkTitle_->setGeometry(0, 0, nw, h);
    slash_->setGeometry(nw, 0, static_cast<int>(std::ceil(slashW)), h);
    nodeTitle_->setGeometry(nw + static_cast<int>(std::ceil(slashW)), 0, dw, h);
    if (withSuffix)
        autoSuffix_->setGeometry(nw + static_cast<int>(std::ceil(slashW)) + dw + 14, 0,
                                 static_cast<int>(std::ceil(suffixW)), h);
}

// Serves both the state and the probe latency, because the latency text and its colour depend on
// the two together.
void ConnectedCard::refreshTime() {
    const VpnDisplayState state = ports_.vpn->vpnDisplayState().value();
    stopwatch_->setRunning(isConnectedLike(state));
    const auto latency = connected_card::latencyText(state, ports_.vpn->udpProbeLatencyMs());
    latency_->setText(latency.text);
    // Set on each call, so the label returns to white once the value is no longer marked as
    // danger.
    setColour(latency_, latency.danger ? withAlpha(danger(), 0.8) : withAlpha(Qt::white, 0.8));
}

void ConnectedCard::refreshTraffic() {
    TrafficStatsManager& t = *ports_.traffic;
    recvValue_->setText(t.recvTotalText());
    // The leading space is the gap between number and unit, as their layout has a spacing of 0.
    recvUnit_->setText(QStringLiteral(" ") + t.recvUnitText());
    sentValue_->setText(t.sentTotalText());
    sentUnit_->setText(QStringLiteral(" ") + t.sentUnitText());
}

// Applies the open or closed state to the strip, the header and the detail part, then fills the
// texts if they can be seen.
void ConnectedCard::refreshDetail() {
    const bool expanded = controller_.detailExpanded();
    // expand_ and header_ are kept under a more general type; buildHeader() and the constructor
    // put exactly these classes in them, which the casts depend on.
    dynamic_cast<ExpandStrip*>(expand_)->setUp(expanded);
    // The header loses its round lower corners while the white part joins on below it.
    dynamic_cast<CardHeader*>(header_)->setSquareBottom(expanded);
    detail_->setVisible(expanded);
    // Closed, the texts are left as they are. Opening fires the detailExpanded listener, which
    // comes back here and fills them from the current values.
    if (!expanded) return;
    // A missing config counts as subscriptions turned off, so the data plan texts are used.
    const bool subscriptions = ports_.config && ports_.config->subscriptionEnabled();
    planTitle_->setText(subscriptions ? trKey("currentSubscription") : trKey("accountDataPlan"));
    planLabel_->setText(subscriptions ? trKey("subscriptionPlan") : trKey("accountDataPlan"));
    QStringList parts;
    if (subscriptions) {
        parts = connected_card::subscriptionValueParts(ports_.user && ports_.user->hasSubscription(),
                                                       ports_.access ? ports_.access->subscriptionType() : QString());
    } else {
        parts = connected_card::policySummaryParts(
            ports_.access ? ports_.access->currentPolicy() : std::optional<TrafficPolicyState>(), ports_.isChinese());
    }
    // value() returns its default for an index out of range, so the list may have any length: with
    // no parts the row shows dashes and hides the second label, with one part only the second
    // label is hidden.
    planValue_->setText(parts.value(0, QStringLiteral("--")));
    planValue2_->setText(parts.value(1));
    planValue2_->setVisible(!parts.value(1).isEmpty());
    // Without an access model the usage reads 0 B.
    usedValue_->setText(ports_.access ? ports_.access->usedValue() : QStringLiteral("0"));
    usedUnit_->setText(ports_.access ? ports_.access->usedUnit() : QStringLiteral("B"));
    const QString ip = ports_.model->clientVirtualIP().trimmed();
    ipValue_->setText(ip.isEmpty() ? QStringLiteral("--") : ip);
    const QString routes = ports_.model->servingNetworks();
    // Shortened to the maximum width and not to the current one, because the label may not have
    // been laid out yet when the detail part has just been opened. The full list stays available
    // in the dialog.
    routesValue_->setText(routesValue_->fontMetrics().elidedText(connected_card::servingNetworkSummary(routes),
                                                                 Qt::ElideRight, routesValue_->maximumWidth()));
    // Blanks alone count as no routes, the same test the dialog makes before it opens.
    viewMore_->setVisible(!routes.trimmed().isEmpty());
}

void ConnectedCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The card's width is already new here, but the name row may still have its old one;
    // eventFilter() lays the titles out again when the row itself is resized.
    layoutTitles();
}

bool ConnectedCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameRow_ && event->type() == QEvent::Resize) layoutTitles();
    // The event is passed on after the layout, so the row still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Puts the full route list in a dialog on the overlay. Returns false if there is nothing to show
// or no overlay, and true after a dialog was put up.
QCoro::Task<bool> ConnectedCard::showServingNetworkDialog() {
    // Taken once, so an open dialog keeps showing the routes as they were at the click.
    const QString routes = ports_.model->servingNetworks().trimmed();
    if (routes.isEmpty()) co_return false;
    QPointer<kit::OverlayLayer> overlay = doro::overlayFor(this);
    if (!overlay) co_return false;
    auto* dialog = new QFrame;
    dialog->setObjectName(QStringLiteral("connection.routes.dialog"));
    dialog->setAttribute(Qt::WA_StyledBackground, true);
    dialog->setStyleSheet(QStringLiteral("#connection\\.routes\\.dialog { background: white; border-radius: 12px; }"));
    dialog->setFixedWidth(320);
    // Limits the height, so a long list scrolls instead of stretching the dialog.
    dialog->setMaximumHeight(302);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(16, 8, 8, 16);
    outer->setSpacing(0);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    // The close button holds both the dialog and the overlay weakly, since either can be gone by
    // the time of the click.
    QPointer<QFrame> guard(dialog);
    auto* closeButton = new doro::KVRIconButton(
        [guard, overlay] {
            if (guard && overlay) overlay->closeDialog(guard);
        },
        dialog);
    closeButton->setObjectName(QStringLiteral("connection.routes.dialog.close"));
    closeRow->addWidget(closeButton);
    outer->addLayout(closeRow);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the view, so scrolling is needed only for what exceeds it.
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setStyleSheet(QStringLiteral("background: white;"));
    auto* h = new QHBoxLayout(body);
    h->setContentsMargins(0, 0, 8, 0);
    h->setSpacing(8);
    QLabel* caption = label(trKey("servingNetworksColon"), px(font(), 13), kGrey, body);
    caption->setFixedWidth(83);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(caption, 0, Qt::AlignTop);
    QLabel* lines = label(connected_card::servingNetworkLines(routes), px(font(), 13), kText, body);
    lines->setObjectName(QStringLiteral("connection.routes.dialog.message"));
    lines->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select routes with the mouse, to copy them.
    lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(lines, 1, Qt::AlignTop);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    kit::DialogOptions options;
    options.name = QStringLiteral("connection.routes.dialog.barrier");
    auto shown = overlay->showDialog(dialog, options);
    // The panel may delete this card while the dialog is open, for example after the connection
    // ends. No member may therefore be used after this await.
    co_await std::move(shown);
    co_return true;
}
