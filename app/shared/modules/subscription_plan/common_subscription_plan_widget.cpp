/*
 * Shows the plan chooser as a loading, failed or content state and redraws it from the
 * controller's reactive fields. A change in loading, loadFailed, products or selectedPlan calls
 * rebuild, which recreates the whole content when that state is due and then switches the stack.
 * Input flows the other way: a tap on a card sets selectedPlan, the stack's callback reloads
 * prices, and the subscribe button starts the checkout. Widgets inside the content live only until
 * the next rebuild, so pointers to them must not be kept.
 */
#include "shared/modules/subscription_plan/common_subscription_plan_widget.h"

#include "shared/base/layout_builder.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/device_card/state_block.h"
#include "shared/models/manager_config.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace doro {
namespace {

// A card that selects its plan when tapped.
class PlanCard : public QWidget {
public:
    PlanCard(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        // A QWidget subclass paints a style sheet background only with this attribute set.
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// Translation keys, listed in the order in which the rows appear.
const char* const kFeatures[] = {"globalHighSpeedNodes",
                                 "multiDeviceLogin",
                                 "smartNodeMatching",
                                 "homeSubscriptionPremiumFeatureScenario",
                                 "homeSubscriptionPremiumFeaturePrivacy",
                                 "homeSubscriptionPremiumFeatureSupport"};

}  // namespace

CommonSubscriptionPlanWidget::CommonSubscriptionPlanWidget(ManagerConfig& config, BaseSubService* service,
                                                           QWidget* parent)
    : BaseView(parent), config_(config), service_(service) {
    setObjectName(QStringLiteral("plan.module"));
    // The callback can outlast or precede a controller, hence the check at call time. The content
    // widget and its layout below are borrowed from the stack, which must stay alive while they
    // are used.
    states_ = std::make_unique<LoadStateStack>(this, [this] {
        if (controller()) kit::spawn(controller()->refreshPrices(), QStringLiteral("refreshPrices"));
    });
    content_ = states_->content();
    contentLayout_ = states_->contentLayout();
}

std::shared_ptr<CommonSubscriptionPlanController> CommonSubscriptionPlanWidget::createController() {
    return std::make_shared<CommonSubscriptionPlanController>(config_, service_);
}

void CommonSubscriptionPlanWidget::initState() {
    BaseView::initState();
    // Used without a null check, so the controller must exist once the base initState has run.
    CommonSubscriptionPlanController* c = controller();
    subs_ += c->loading.listen([this](const bool&) { rebuild(); });
    subs_ += c->loadFailed.listen([this](const bool&) { rebuild(); });
    subs_ += c->products.listen([this](const PlanProducts&) { rebuild(); });
    subs_ += c->selectedPlan.listen([this](const QString&) { rebuild(); });
    // Draws the values the controller already holds instead of waiting for the next change.
    rebuild();
}

// The listeners capture this widget, so they are cancelled when its state is disposed of.
void CommonSubscriptionPlanWidget::disposeState() { subs_.cancelAll(); }

// Finds a card by the object name that buildCard gives it; null when no content has been built
// yet. The result is valid only until the next rebuild.
QWidget* CommonSubscriptionPlanWidget::card(const QString& plan) const {
    return content_->findChild<QWidget*>(QStringLiteral("plan.card.") + plan);
}

void CommonSubscriptionPlanWidget::rebuild() {
    CommonSubscriptionPlanController* c = controller();
    if (!c) return;
    const BlockLoadState state = loadStateOf(c->loading(), c->loadFailed());
    // Content is built before the switch, so the page that appears is already up to date. In the
    // other states the old content is left as it is.
    if (state == BlockLoadState::content) buildContent();
    states_->setState(state);
}

// Creates one card from the controller's current values. Nothing in it updates later: a new
// selection or price shows up because buildContent makes a fresh card.
QWidget* CommonSubscriptionPlanWidget::buildCard(const QString& plan) {
    CommonSubscriptionPlanController* c = controller();
    const bool yearly = plan == QLatin1String("yearly");
    const bool selected = c->selectedPlan() == plan;
    QPointer<CommonSubscriptionPlanWidget> self(this);
    auto* card = new PlanCard(
        [self, plan] {
            if (self && self->controller()) self->controller()->selectPlan(plan);
        },
        content_);
    card->setObjectName(QStringLiteral("plan.card.") + plan);
    card->setMinimumHeight(58);
    // The object name contains dots, which a style selector would read as class separators, so
    // they are escaped. Selecting by name also keeps the border and background off the labels
    // inside the card.
    card->setStyleSheet(selected ? QStringLiteral("#plan\\.card\\.%1{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
                                                  "stop:0 #EAF3FF,stop:1 #F5F9FF);border:1px solid #006CFF;"
                                                  "border-radius:8px;}")
                                       .arg(plan)
                                 : QStringLiteral("#plan\\.card\\.%1{background:#FFFFFF;border:1px solid #DCDFE6;"
                                                  "border-radius:8px;}")
                                       .arg(plan));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(4);
    auto* row = new QHBoxLayout();
    auto* radio = layout::label(
        {.text = selected ? QString::fromUtf8("\u25C9") : QString::fromUtf8("\u25CB"),
         .styleSheet = selected ? QStringLiteral("color:#006CFF;font-size:16px;border:none;background:transparent;")
                                : QStringLiteral("color:#C0C4CC;font-size:16px;border:none;background:transparent;")},
        card);
    row->addWidget(radio);
    row->addWidget(layout::label(
        {.text = kit::tr(yearly ? QStringLiteral("annualPayment") : QStringLiteral("monthlyPayment")),
         .styleSheet = QStringLiteral("color:#303133;font-size:14px;border:none;background:transparent;")},
        card));
    row->addStretch(1);
    const QString transparent = QStringLiteral("border:none;background:transparent;");
    auto* symbol = layout::label({.text = c->getCurrencySymbol(plan) + QLatin1Char(' '),
                                  .styleSheet = QStringLiteral("color:#303133;font-size:12px;") + transparent},
                                 card);
    auto* number =
        layout::label({.text = c->getNumericPart(plan),
                       .styleSheet = QStringLiteral("color:#303133;font-size:20px;font-weight:bold;") + transparent},
                      card);
    number->setObjectName(QStringLiteral("plan.card.%1.price").arg(plan));
    auto* unit = layout::label(
        {.text = QStringLiteral(" /") + kit::tr(yearly ? QStringLiteral("year") : QStringLiteral("month")),
         .styleSheet = QStringLiteral("color:#303133;font-size:12px;") + transparent},
        card);
    // Bottom alignment lines up the 12 pixel symbol and unit with the lower edge of the 20 pixel
    // price.
    row->addWidget(symbol, 0, Qt::AlignBottom);
    row->addWidget(number, 0, Qt::AlignBottom);
    row->addWidget(unit, 0, Qt::AlignBottom);
    col->addLayout(row);
    if (yearly) {
        auto* hint = layout::label(
            {.text = c->monthlyHint(), .styleSheet = QStringLiteral("color:#909399;font-size:12px;") + transparent},
            card);
        hint->setObjectName(QStringLiteral("plan.card.yearly.hint"));
        col->addWidget(hint);
        if (c->shouldShowPlanTag(plan)) {
            // The tag is a child of the card but in no layout, so it can float over the row. It
            // therefore has to size itself with adjustSize, and raise puts it above its siblings.
            // The corner position set here is provisional; buildContent moves it.
            auto* tag = layout::label(
                {.text = QString::fromUtf8("\u2605 ") + c->getPlanTagText(plan),
                 .styleSheet = QStringLiteral("color:#FFFFFF;background:#FF7D00;border-radius:4px;font-size:11px;"
                                              "padding:1px 6px;")},
                card);
            tag->setObjectName(QStringLiteral("plan.card.yearly.tag"));
            tag->adjustSize();
            tag->raise();
            tag->move(0, 0);
            card->setProperty("tagWidth", tag->width());
        }
    }
    return card;
}

void CommonSubscriptionPlanWidget::buildContent() {
    // Taking an item out of the layout frees neither the item nor its widget, so both are dealt
    // with here; spacers have no widget. deleteLater matters because a tap on one of these very
    // cards can lead to this rebuild, and the card must survive until its mouse handler has
    // returned.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The old button is on its way out, so the pointer is cleared until the new one exists.
    subscribe_ = nullptr;
    QWidget* yearly = buildCard(QStringLiteral("yearly"));
    contentLayout_->addWidget(yearly);
    if (auto* tag = yearly->findChild<QLabel*>(QStringLiteral("plan.card.yearly.tag"))) {
        // Over the top right corner once the card has its width.
        QPointer<QLabel> t(tag);
        // Queued because the card has no final width before the layout has run. With a card 360
        // wide and a tag 60 wide, x becomes 360 - 60 - 8 = 292, an 8 pixel gap on the right. The
        // card is also the call's context, so the call is dropped if a further rebuild deletes the
        // card first.
        QMetaObject::invokeMethod(
            yearly,
            [t, yearly] {
                if (t) t->move(yearly->width() - t->width() - 8, 0);
            },
            Qt::QueuedConnection);
    }
    contentLayout_->addSpacing(14);
    contentLayout_->addWidget(buildCard(QStringLiteral("monthly")));
    contentLayout_->addSpacing(16);
    contentLayout_->addWidget(
        layout::label({.text = kit::tr(QStringLiteral("providedService")),
                       .styleSheet = QStringLiteral("color:#303133;font-size:14px;font-weight:500;")},
                      content_));
    for (const char* key : kFeatures) {
        auto* row = new QWidget(content_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        auto* text = layout::label(
            {.text = kit::tr(QString::fromLatin1(key)), .styleSheet = QStringLiteral("color:#606266;font-size:12px;")},
            row);
        text->setObjectName(QStringLiteral("plan.feature"));
        text->setWordWrap(true);
        // The text takes all the spare width and wraps within it, which keeps the tick at the
        // right edge.
        h->addWidget(text, 1);
        h->addWidget(layout::label(
            {.text = QString::fromUtf8("\u2713"), .styleSheet = QStringLiteral("color:#006CFF;font-size:14px;")}, row));
        contentLayout_->addWidget(row);
    }
    // Absorbs the spare height, pushing the button to the bottom.
    contentLayout_->addStretch(1);
    AppVexaButtonParams p;
    p.text = kit::tr(QStringLiteral("subscribeNow"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.semanticIdentifier = QStringLiteral("plan.subscribe");
    QPointer<CommonSubscriptionPlanWidget> self(this);
    // The checkout runs as a detached task; the pointer check covers a press handled after the
    // widget is gone.
    p.onPressed = [self] {
        if (self) kit::spawn(self->pressSubscribe(), QStringLiteral("subscribe"));
    };
    auto* button = new AppVexaButton(p, content_);
    subscribe_ = button;
    contentLayout_->addWidget(button);
}

// Brackets the checkout with a loading action, true before and false after, on success and failure
// alike. After the wait only the local guard is used, never a member, since the widget may have
// been destroyed meanwhile.
QCoro::Task<> CommonSubscriptionPlanWidget::pressSubscribe() {
    CommonSubscriptionPlanController* c = controller();
    if (!c) co_return;
    c->emitUiAction(UiActionType::commonLoading, true);
    QPointer<CommonSubscriptionPlanController> guard(c);
    try {
        co_await c->requestCheckout();
    } catch (...) {
        if (guard) guard->emitUiAction(UiActionType::commonLoading, false);
        // Passed on after the loading state is cleared, so the failure still reaches the spawned
        // task.
        throw;
    }
    if (guard) guard->emitUiAction(UiActionType::commonLoading, false);
}

}  // namespace doro
