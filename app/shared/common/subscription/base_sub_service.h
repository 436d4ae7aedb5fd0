#pragma once

#include "shared/common/subscription/subscription_type.h"

#include "kit/deps.h"

#include <QMap>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class ManagerConfig;
class UserModel;

namespace net {
class UserService;
}

namespace doro {

// One priced plan for the chooser.
struct CommonSubscriptionPlanProduct {
    QString productId;  // the product's type, the plan key
    QString currencySymbol;
    double price = 0;
    QString priceText;
    QString name;
    bool operator==(const CommonSubscriptionPlanProduct&) const = default;
};

using PlanProducts = QMap<QString, CommonSubscriptionPlanProduct>;

// Turns the manager's Stripe products into priced plans and asks for checkout links.
class BaseSubService : public kit::Lifecycle {
public:
    BaseSubService(ManagerConfig& config, UserModel& model, net::UserService& users);
    // Made before the manager configuration and the user service exist: finds ManagerConfig,
    // UserModel and net::UserService in `registry` at each call; a call that misses one gets
    // nothing.
    explicit BaseSubService(kit::Deps& registry);

    // Plan key -> product; empty when prices cannot be had. forPurchase only changes the log.
    QCoro::Task<PlanProducts> loadPrices(bool forPurchase);
    // The checkout page of `plan`, none when the manager gave no allowed web address.
    QCoro::Task<std::optional<SubscriptionPayIntent>> createCheckoutIntent(SubscriptionPlan plan);

    // The product of a manager answer as shown.
    static CommonSubscriptionPlanProduct planProduct(const QString& type, const QString& name, const QString& currency,
                                                     qint64 defaultPrice);

private:
    QCoro::Task<PlanProducts> stripePriceMap();

    ManagerConfig* config() const;
    UserModel* model() const;
    net::UserService* users() const;

    ManagerConfig* config_ = nullptr;
    UserModel* model_ = nullptr;
    net::UserService* users_ = nullptr;
    kit::Deps* registry_ = nullptr;
};

}  // namespace doro
