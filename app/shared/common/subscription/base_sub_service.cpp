/*
 * Answers two requests about subscription plans: what each plan costs, and which web page sells
 * it. Both first check that subscriptions are enabled, then wait for an access token, then look up
 * the model and the user service; a failed step ends the call with an empty result. The model's
 * product list ties them together: a price load clears it, queries the service and maps what the
 * list then holds, and a checkout later reads the product name from that same list. Load prices
 * before asking for a checkout, or the name sent is empty.
 */
#include "shared/common/subscription/base_sub_service.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/services/user_service.h"

#include "kit/log.h"

#include <cmath>

namespace doro {
namespace {
const QString kBaseSubServiceTag = QStringLiteral("Subscription");
void info(const QString& m) { kit::log(kit::LogLevel::Info, kBaseSubServiceTag, m); }
void warn(const QString& m) { kit::log(kit::LogLevel::Warning, kBaseSubServiceTag, m); }
}  // namespace

BaseSubService::BaseSubService(ManagerConfig& config, UserModel& model, net::UserService& users)
    : config_(&config), model_(&model), users_(&users) {}

BaseSubService::BaseSubService(kit::Deps& registry) : registry_(&registry) {}

// A pointer given at construction wins. Otherwise the registry is asked anew at each call, so the
// result can be null now and set later; callers check it every time instead of keeping it.
ManagerConfig* BaseSubService::config() const { return config_ ? config_ : registry_->tryFind<ManagerConfig>(); }

UserModel* BaseSubService::model() const { return model_ ? model_ : registry_->tryFind<UserModel>(); }

net::UserService* BaseSubService::users() const { return users_ ? users_ : registry_->tryFind<net::UserService>(); }

CommonSubscriptionPlanProduct BaseSubService::planProduct(const QString& type, const QString& name,
                                                          const QString& currency, qint64 defaultPrice) {
    CommonSubscriptionPlanProduct p;
    p.productId = type;
    p.name = name;
    p.currencySymbol = currencySymbol(currency);
    // The price arrives in minor units and is divided by ten to the power of the currency's
    // digits: 999 in USD (2 digits) gives 9.99, while 500 in JPY (0 digits) stays 500.
    p.price = static_cast<double>(defaultPrice) / std::pow(10.0, currencyMinorDigits(currency));
    p.priceText = formatPlanPrice(p.price);
    return p;
}

QCoro::Task<PlanProducts> BaseSubService::loadPrices(bool forPurchase) {
    info(forPurchase ? QStringLiteral("Price load started source=purchase")
                     : QStringLiteral("Price load started source=view"));
    const ManagerConfig* config = this->config();
    // Checked before the login wait, so a disabled subscription returns at once instead of waiting
    // for a token.
    if (!config || !config->subscriptionEnabled()) {
        warn(QStringLiteral("Price load skipped, subscription disabled"));
        co_return {};
    }
    if (!co_await UserLoginStorage::waitForAccessToken()) {
        warn(QStringLiteral("Price load skipped, user not logged in"));
        co_return {};
    }
    info(QStringLiteral("Price provider=Stripe"));
    PlanProducts map = co_await stripePriceMap();
    if (map.isEmpty()) {
        warn(QStringLiteral("Price load returned empty"));
        co_return {};
    }
    info(QStringLiteral("Stripe price load returned productCount=%1").arg(map.size()));
    co_return map;
}

QCoro::Task<PlanProducts> BaseSubService::stripePriceMap() {
    info(QStringLiteral("Stripe product query started"));
    UserModel* model = this->model();
    net::UserService* users = this->users();
    if (!model || !users) {
        warn(QStringLiteral("Stripe product query skipped, user service missing"));
        co_return {};
    }
    // Emptied before the query because the outcome is read from this list, not from a return
    // value. If the query adds nothing, the list stays empty and the result is empty too, instead
    // of showing prices from an earlier load.
    model->subscriptionProducts.clear();
    co_await users->getStripeInfo();
    const QList<SubscriptionProduct>& products = model->subscriptionProducts();
    if (products.isEmpty()) {
        warn(QStringLiteral("Stripe product query returned empty"));
        co_return {};
    }
    PlanProducts map;
    // The checkout buys the first product of a type: that one's price is shown.
    for (const SubscriptionProduct& p : products) {
        const QString type = p.type;
        // QMap::insert would replace an earlier entry, so this check is what keeps the first one:
        // of two "yearly" products, the second is skipped.
        if (map.contains(type)) continue;
        map.insert(type, planProduct(type, p.name, p.defaultCurrency, p.defaultPrice));
    }
    info(QStringLiteral("Stripe price mapping finished productCount=%1").arg(map.size()));
    co_return map;
}

QCoro::Task<std::optional<SubscriptionPayIntent>> BaseSubService::createCheckoutIntent(SubscriptionPlan plan) {
    const ManagerConfig* config = this->config();
    if (!config || !config->subscriptionEnabled()) co_return std::nullopt;
    if (!co_await UserLoginStorage::waitForAccessToken()) co_return std::nullopt;
    // Looked up after the login wait, so services registered during that wait are found.
    UserModel* model = this->model();
    net::UserService* users = this->users();
    if (!model || !users) co_return std::nullopt;
    const QString planText = subscriptionPlanText(plan);
    QString productName;
    // Takes the first product of the type, the same choice stripePriceMap makes, so the name sent
    // belongs to the price shown. Without a match the name stays empty and the request is still
    // made.
    for (const SubscriptionProduct& p : model->subscriptionProducts()) {
        if (p.type == planText) {
            productName = p.productName;
            break;
        }
    }
    const QString answer = (co_await users->getStripeLink(planText, productName)).trimmed();
    // The service reports failure in the text itself, as a blank answer or the word "error", so
    // both are sorted out before the text is read as an address.
    if (answer.isEmpty() || answer == QLatin1String("error")) co_return std::nullopt;
    // StrictMode makes malformed text an invalid QUrl instead of repairing it, and
    // isAllowedPaymentUrl refuses an invalid one.
    const QUrl url(answer, QUrl::StrictMode);
    if (!isAllowedPaymentUrl(url)) {
        // Only the host: the address itself carries the session.
        warn(QStringLiteral("Checkout link refused host=%1").arg(url.host()));
        co_return std::nullopt;
    }
    co_return SubscriptionPayIntent{SubscriptionPayProvider::stripe, plan, url};
}

}  // namespace doro
