/*
 * Loads the plan prices into reactive fields, derives the texts the cards show from them, and runs
 * the checkout. Both a plain refresh and a purchase go through loadPrices, which either fills
 * products and repairs the selection, or empties products and sets loadFailed. The price helpers
 * read products on each call, so their texts match the last load. After each wait the coroutines
 * check that the controller still exists before they touch a member.
 */
#include "shared/modules/subscription_plan/common_subscription_plan_controller.h"

#include "shared/models/manager_config.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace doro {

CommonSubscriptionPlanController::CommonSubscriptionPlanController(ManagerConfig& config, BaseSubService* service,
                                                                   QObject* parent)
    : BaseController(parent), config_(config), service_(service) {}

void CommonSubscriptionPlanController::init() {
    if (!config_.subscriptionEnabled()) {
        loading = false;
        return;
    }
    QPointer<CommonSubscriptionPlanController> self(this);
    // Queued, so init returns before the load begins; loading keeps its initial true until then.
    QTimer::singleShot(0, this, [self] {
        if (self) kit::spawn(self->loadPrices(false), QStringLiteral("loadPrices"));
    });
}

// Returns true only when products holds at least one plan. A disabled subscription yields false
// without loadFailed, whereas a null service, an exception or an empty map yields false with it.
QCoro::Task<bool> CommonSubscriptionPlanController::loadPrices(bool forPurchase) {
    if (!config_.subscriptionEnabled()) {
        products = PlanProducts{};
        loading = false;
        loadFailed = false;
        co_return false;
    }
    // A purchase reload leaves loading alone, so the plans are not swapped for the loading state
    // while checkout is under way.
    if (!forPurchase) loading = true;
    loadFailed = false;
    QPointer<CommonSubscriptionPlanController> self(this);
    PlanProducts map;
    bool failed = !service_;
    if (service_) {
        try {
            map = co_await service_->loadPrices(forPurchase);
        } catch (...) {
            failed = true;
        }
    }
    // The controller may have been destroyed during the wait; only locals may be used before this
    // check.
    if (!self) co_return false;
    if (!forPurchase) loading = false;
    if (failed || map.isEmpty()) {
        products = PlanProducts{};
        loadFailed = true;
        co_return false;
    }
    products = map;
    keepValidSelection();
    co_return true;
}

// Keeps the selection if its plan is still offered, else prefers yearly over monthly. With neither
// on offer the old selection stays.
void CommonSubscriptionPlanController::keepValidSelection() {
    const PlanProducts& p = products();
    if (p.contains(selectedPlan())) return;
    if (p.contains(QStringLiteral("yearly"))) selectedPlan = QStringLiteral("yearly");
    else if (p.contains(QStringLiteral("monthly"))) selectedPlan = QStringLiteral("monthly");
}

bool CommonSubscriptionPlanController::productsChanged(const PlanProducts& before, const PlanProducts& after) {
    // With equal sizes, finding each old key in the new map proves that the key sets match, so one
    // pass is enough.
    if (before.size() != after.size()) return true;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) return true;
        const CommonSubscriptionPlanProduct& a = it.value();
        const CommonSubscriptionPlanProduct& b = after.value(it.key());
        // A NaN price counts as a change even when both sides have it, which keeps requestCheckout
        // from going on with it.
        if (std::isnan(a.price) || std::isnan(b.price)) return true;
        if (a.productId != b.productId || a.name != b.name || a.currencySymbol != b.currencySymbol ||
            a.price != b.price || a.priceText != b.priceText)
            return true;
    }
    return false;
}

QCoro::Task<> CommonSubscriptionPlanController::requestCheckout() {
    if (!service_) {
        emitUiAction(UiActionType::commonShowToast, QStringLiteral("requestFaild"), false);
        co_return;
    }
    // Copied before the reload overwrites products; this is the state the user agreed to.
    const PlanProducts shown = products();
    QPointer<CommonSubscriptionPlanController> self(this);
    const bool ok = co_await loadPrices(true);
    if (!self) co_return;
    if (!ok || products().isEmpty()) {
        emitUiAction(UiActionType::commonShowToast, QStringLiteral("failedToLoadProducts"), false);
        co_return;
    }
    // The new prices are already in products, so the user sees them and has to press again to
    // accept them.
    if (productsChanged(shown, products())) {
        emitUiAction(UiActionType::commonShowToast, QStringLiteral("subscriptionPlanUpdated"), false);
        co_return;
    }
    // Any selection other than "monthly" is bought as yearly. An exception from the call below is
    // not caught here and reaches the awaiting caller.
    const SubscriptionPlan plan =
        selectedPlan() == QLatin1String("monthly") ? SubscriptionPlan::monthly : SubscriptionPlan::yearly;
    const std::optional<SubscriptionPayIntent> intent = co_await service_->createCheckoutIntent(plan);
    if (!self) co_return;
    if (intent) emitUiAction(UiActionType::subscriptionCheckout, QVariant::fromValue(*intent));
    else emitUiAction(UiActionType::commonShowToast, QStringLiteral("failedToSubscribe"), false);
}

std::optional<double> CommonSubscriptionPlanController::getPrice(const QString& plan) const {
    const auto it = products().constFind(plan);
    if (it == products().cend()) return std::nullopt;
    return it->price;
}

QString CommonSubscriptionPlanController::getCurrencySymbol(const QString& plan) const {
    const auto it = products().constFind(plan);
    return it == products().cend() ? QStringLiteral("$") : it->currencySymbol;
}

QString CommonSubscriptionPlanController::getNumericPart(const QString& plan) const {
    const auto it = products().constFind(plan);
    if (it == products().cend()) return QString();
    // The service's own price text wins; the number is formatted only when that text is empty.
    if (!it->priceText.isEmpty()) return it->priceText;
    return formatPlanPrice(it->price);
}

QString CommonSubscriptionPlanController::getMonthlyAveragePriceText(const QString& plan) const {
    const std::optional<double> price = getPrice(plan);
    if (!price) return QString();
    const double month = *price / 12;
    // Whole averages lose their decimals: 120 a year gives "10", while 100 a year is 8.333 a month
    // and gives "8.3".
    if (month == std::round(month)) return QString::number(static_cast<qint64>(month));
    return QString::number(month, 'f', 1);
}

// Percentage saved by paying yearly: with 10 a month and 96 a year the average is 8, so (10 - 8) /
// 10 * 100 = 20. The result is negative when yearly costs more. A missing plan or a monthly price
// of 0, which would be divided by, gives no value.
std::optional<double> CommonSubscriptionPlanController::saving() const {
    const std::optional<double> y = getPrice(QStringLiteral("yearly"));
    const std::optional<double> m = getPrice(QStringLiteral("monthly"));
    if (!y || !m || *m == 0) return std::nullopt;
    return (*m - *y / 12) / *m * 100;
}

QString CommonSubscriptionPlanController::getSavePrice() const {
    const std::optional<double> s = saving();
    if (!s) return QString();
    return QString::number(*s, 'f', 0) + QLatin1Char('%');
}

QString CommonSubscriptionPlanController::getPlanTagText(const QString&) const {
    return kit::tr(QStringLiteral("hotSelling"));
}

QString CommonSubscriptionPlanController::monthlyHint() const {
    const QString symbol = getCurrencySymbol(QStringLiteral("yearly"));
    const QString average = getMonthlyAveragePriceText(QStringLiteral("yearly"));
    const std::optional<double> s = saving();
    // The saving as shown: a text of "0%" (or below) is no saving.
    if (!s || std::round(*s) <= 0) return kit::trArgs(QStringLiteral("eachMonthPrice"), {symbol, average});
    return kit::trArgs(QStringLiteral("eachMonthSaveMoney"), {symbol, average, getSavePrice()});
}

}  // namespace doro
