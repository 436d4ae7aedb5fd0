#pragma once

#include "shared/base/base_controller.h"
#include "shared/common/subscription/base_sub_service.h"

#include "kit/reactive.h"

#include <optional>

#include <qcoro/qcorotask.h>

class ManagerConfig;

namespace doro {

// The plan chooser: prices of the yearly and monthly plans, the selection and the checkout.
class CommonSubscriptionPlanController : public BaseController {
    Q_OBJECT
public:
    // `service` may be null (no subscription service registered).
    CommonSubscriptionPlanController(ManagerConfig& config, BaseSubService* service, QObject* parent = nullptr);

    kit::Rx<bool> loading{true};
    kit::Rx<bool> loadFailed{false};
    kit::Rx<PlanProducts> products;
    kit::Rx<QString> selectedPlan{QStringLiteral("yearly")};

    QCoro::Task<bool> loadPrices(bool forPurchase);
    QCoro::Task<bool> refreshPrices() { return loadPrices(false); }
    // Reloads the prices and, when they are unchanged, asks for the checkout page.
    QCoro::Task<> requestCheckout();
    void selectPlan(const QString& plan) { selectedPlan = plan; }

    std::optional<double> getPrice(const QString& plan) const;
    QString getCurrencySymbol(const QString& plan) const;
    QString getNumericPart(const QString& plan) const;
    QString getMonthlyAveragePriceText(const QString& plan) const;
    QString getSavePrice() const;
    QString getPlanTagText(const QString& plan) const;
    bool shouldShowPlanTag(const QString& plan) const { return plan == QLatin1String("yearly"); }
    // The yearly card's hint: "eachMonthSaveMoney", or "eachMonthPrice" when the saving is not above 0.
    QString monthlyHint() const;

    static bool productsChanged(const PlanProducts& before, const PlanProducts& after);

protected:
    void init() override;
    void close() override {}

private:
    void keepValidSelection();
    std::optional<double> saving() const;

    ManagerConfig& config_;
    BaseSubService* service_;
};

}  // namespace doro
