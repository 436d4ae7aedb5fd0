/*
 * Draws the subscription page anew from the models whenever a watched value changes. The listeners
 * set up in initState call rebuild, which turns the controller's loading and error flags into a
 * block state and, for the content state, has buildContent empty the layout and fill it again.
 * Taps on the button at the bottom go back to the controller as upgrade requests. buildContent and
 * resizeEvent take the button width from the same helper, so a rebuild and a resize agree on it.
 */
#include "shared/modules/my_subscribe/common_my_subscribe_widget.h"

#include "shared/base/layout_builder.h"
#include "shared/common/subscription/subscription_type.h"
#include "shared/common/widgets/device_card/state_block.h"
#include "shared/common/widgets/total_data_plan/subscription_action_button.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/modules/my_subscribe/my_subscribe_texts.h"
#include "shared/net/services/user_service.h"
#include "shared/services/app_version/app_version_service.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace doro {
namespace {

const QString kLabelStyle = QStringLiteral("color:#909399;font-size:12px;");
const QString kValueStyle = QStringLiteral("color:#303133;font-size:14px;");

}  // namespace

CommonMySubscribeWidget::CommonMySubscribeWidget(ManagerConfig& config, UserModel& user, AccessControlModel& access,
                                                 net::UserService* users, kit::Translations& translations,
                                                 QWidget* parent)
    : BaseView(parent), config_(config), user_(user), access_(access), users_(users), translations_(translations) {
    setObjectName(QStringLiteral("subscribe.module"));
    // The callback starts a fresh load as a detached coroutine, so the caller does not wait for
    // it. It asks for the controller at call time because none exists yet while this constructor
    // runs.
    states_ = std::make_unique<LoadStateStack>(this, [this] {
        if (controller()) kit::spawn(controller()->refreshData(), QStringLiteral("subscribeRefresh"));
    });
    content_ = states_->content();
    contentLayout_ = states_->contentLayout();
}

std::shared_ptr<CommonMySubscribeController> CommonMySubscribeWidget::createController() {
    return std::make_shared<CommonMySubscribeController>(users_);
}

// The language service decides when there is one. Otherwise the locale of the translations is
// used, and if that is unset too, QLocale() stands for the application's default locale.
bool CommonMySubscribeWidget::isChinese() const {
    if (AppVersionService* s = AppVersionService::instance()) return s->isChinese();
    return AppVersionService::isChineseLocale(translations_.locale().value_or(QLocale()));
}

void CommonMySubscribeWidget::initState() {
    BaseView::initState();
    CommonMySubscribeController* c = controller();
    // The handler ignores the new value and lets rebuild read everything again, so one generic
    // lambda fits listeners of bool, text and policy values alike.
    auto again = [this](const auto&) { rebuild(); };
    subs_ += c->loading.listen(again);
    subs_ += c->hasError.listen(again);
    subs_ += config_.subscriptionEnabled.listen(again);
    subs_ += user_.hasSubscription.listen(again);
    subs_ += access_.currentPolicy.listen(again);
    subs_ += access_.subscriptionType.listen(again);
    subs_ += access_.subscriptionMethod.listen(again);
    subs_ += access_.usedValue.listen(again);
    // Shows the values already held, without waiting for a first change.
    rebuild();
}

// The listeners capture this, so they must be cancelled before the view goes away, or a later
// model change would call rebuild on a dead object.
void CommonMySubscribeWidget::disposeState() { subs_.cancelAll(); }

void CommonMySubscribeWidget::rebuild() {
    CommonMySubscribeController* c = controller();
    if (!c) return;
    // The content is built before the stack switches to it, so the new state appears with current
    // rows. While loading or after an error nothing is rebuilt, and the widgets of the last build
    // stay in the layout.
    const BlockLoadState state = loadStateOf(c->loading(), c->hasError());
    if (state == BlockLoadState::content) buildContent();
    states_->setState(state);
}

QList<QPair<QString, QString>> CommonMySubscribeWidget::shownRows() const {
    QList<QPair<QString, QString>> out;
    // Rows are found by the object name that addRow gives them. The first label of a row is its
    // caption and the others are joined without a blank, so a value "3" with the unit "GB" comes
    // out as "3GB".
    for (QWidget* row : content_->findChildren<QWidget*>(QStringLiteral("subscribe.row"))) {
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        QString value;
        for (int i = 1; i < labels.size(); ++i) value += labels[i]->text();
        if (!labels.isEmpty()) out.append({labels[0]->text(), value});
    }
    return out;
}

void CommonMySubscribeWidget::buildContent() {
    // takeAt hands the layout item to the caller, and deleting the item does not delete its
    // widget, hence the two separate steps. deleteLater keeps a widget alive until control is back
    // in the event loop, which matters when one of its own handlers led to this rebuild. Spacings
    // and stretches have no widget and go with their item.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // A row shows either a traffic value with its unit or the joined parts; once traffic is set,
    // the parts are ignored. An empty traffic text differs from nullopt: it still takes the
    // traffic branch and shows "--" there.
    auto addRow = [&](const QString& label, const QStringList& parts, const std::optional<QString>& traffic,
                      const QString& unit) {
        auto* row = new QWidget(content_);
        row->setObjectName(QStringLiteral("subscribe.row"));
        row->setFixedHeight(30);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        h->addWidget(layout::label({.text = label, .styleSheet = kLabelStyle}, row));
        // The stretch pushes what follows to the right edge.
        h->addStretch(1);
        if (traffic) {
            // Value and unit have different font sizes (14 and 12 px), so both are aligned on the
            // baseline to read as one text.
            h->addWidget(layout::label({.text = traffic->isEmpty() ? QStringLiteral("--") : *traffic,
                                        .styleSheet = QStringLiteral("color:#006CFF;font-size:14px;font-weight:500;")},
                                       row),
                         0, Qt::AlignBaseline);
            if (!unit.isEmpty()) {
                h->addSpacing(2);
                h->addWidget(layout::label({.text = unit, .styleSheet = kLabelStyle}, row), 0, Qt::AlignBaseline);
            }
        } else {
            const QString value = parts.join(QString());
            h->addWidget(layout::label(
                {.text = value.isEmpty() ? QStringLiteral("--") : value, .styleSheet = kValueStyle}, row));
        }
        contentLayout_->addWidget(row);
    };
    const bool subscriptions = config_.subscriptionEnabled();
    const bool subscribed = user_.hasSubscription();
    // With subscriptions switched off, this section and the button below are left out, while the
    // data plan rows are still shown.
    if (subscriptions) {
        contentLayout_->addWidget(
            layout::label({.text = kit::tr(QStringLiteral("currentSubscription")),
                           .styleSheet = QStringLiteral("color:#303133;font-size:14px;font-weight:500;")},
                          content_));
        contentLayout_->addSpacing(8);
        QString tier = kit::tr(subscribed ? QStringLiteral("premiumVersion") : QStringLiteral("freeTrial"));
        if (subscribed) {
            // A type that does not parse as yearly is shown as monthly, so the tier text has a
            // plan even when the type is empty or unknown.
            const bool yearly = subscriptionPlanFromString(access_.subscriptionType()) == SubscriptionPlan::yearly;
            tier += QLatin1Char('/') + kit::tr(yearly ? QStringLiteral("yearly") : QStringLiteral("monthly"));
        }
        auto* tierLabel = layout::label(
            {.text = tier, .styleSheet = QStringLiteral("color:#006CFF;font-size:18px;font-weight:600;")}, content_);
        tierLabel->setObjectName(QStringLiteral("subscribe.tier"));
        tierLabel->setAlignment(Qt::AlignCenter);
        contentLayout_->addWidget(tierLabel);
        if (!subscribed) {
            auto* hint =
                layout::label({.text = kit::tr(QStringLiteral("freeTrialHint")), .styleSheet = kLabelStyle}, content_);
            hint->setObjectName(QStringLiteral("subscribe.hint"));
            hint->setAlignment(Qt::AlignCenter);
            // A long hint wraps rather than overflowing both sides of the centred line.
            hint->setWordWrap(true);
            contentLayout_->addWidget(hint);
        } else {
            const QString method = access_.subscriptionMethod();
            // A missing method or date drops its row instead of showing "--". A date that is
            // present but unreadable keeps its row, because subscribeDateText then returns "--",
            // which is not empty.
            if (!method.isEmpty()) addRow(kit::tr(QStringLiteral("subscribeMethod")), {method}, std::nullopt, {});
            const QString start =
                access_.subscriptionStart().isEmpty() ? QString() : subscribeDateText(access_.subscriptionStart());
            if (!start.isEmpty()) addRow(kit::tr(QStringLiteral("startTime")), {start}, std::nullopt, {});
            const QString end =
                access_.subscriptionEnd().isEmpty() ? QString() : subscribeDateText(access_.subscriptionEnd());
            if (!end.isEmpty()) addRow(kit::tr(QStringLiteral("endTime")), {end}, std::nullopt, {});
        }
        contentLayout_->addSpacing(14);
    }
    contentLayout_->addWidget(
        layout::label({.text = kit::tr(QStringLiteral("accountDataPlan")),
                       .styleSheet = QStringLiteral("color:#303133;font-size:14px;font-weight:500;")},
                      content_));
    contentLayout_->addSpacing(8);
    for (const PolicyRow& r : mySubscribePolicyRows(access_, isChinese()))
        addRow(kit::tr(r.labelKey), r.valueParts, r.trafficValue, r.trafficUnit);
    // Takes up the spare height, so the rows stay at the top and the button at the bottom.
    contentLayout_->addStretch(1);
    if (subscriptions) {
        // The callback belongs to the button, which deleteLater can keep for a while, so it holds
        // the view weakly and checks both view and controller before passing the tap on.
        QPointer<CommonMySubscribeWidget> self(this);
        auto* button = new SubscriptionActionButton(
            access_, users_, subscribed, actionButtonWidth(),
            [self] {
                kit::log(kit::LogLevel::Info, QStringLiteral("Subscribe"), QStringLiteral("Subscribe upgrade tapped"));
                if (self && self->controller()) self->controller()->requestUpgrade();
            },
            content_);
        contentLayout_->addWidget(button, 0, Qt::AlignHCenter);
        // Kept for resizeEvent. Being a QPointer, it turns null when a later build deletes the
        // button without making a new one.
        actionButton_ = button;
    }
}

int CommonMySubscribeWidget::actionButtonWidth() const {
    // With margins of 20 on both sides, a width of 300 gives 260 and a width of 500 gives 460, cut
    // to 380. A view narrower than its margins gives 0 instead of a negative width.
    const QMargins margins = contentLayout_->contentsMargins();
    return std::min(380, std::max(0, width() - margins.left() - margins.right()));
}

void CommonMySubscribeWidget::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    // There is no button before the first content build or when subscriptions are off.
    if (actionButton_) actionButton_->setFixedWidth(actionButtonWidth());
}

}  // namespace doro
