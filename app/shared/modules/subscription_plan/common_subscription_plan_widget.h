#pragma once

#include "shared/base/base_view.h"
#include "shared/common/widgets/device_card/state_block.h"
#include "shared/modules/subscription_plan/common_subscription_plan_controller.h"

#include "kit/subscription.h"

#include <memory>

class QLabel;
class QVBoxLayout;

namespace doro {

// The plan chooser: the yearly and monthly cards, the premium features and the subscribe button;
// the loading indicator or the error block while there are no prices to show.
class CommonSubscriptionPlanWidget : public BaseView<CommonSubscriptionPlanController> {
    Q_OBJECT
public:
    // The manager configuration and subscription service of the registry.
    CommonSubscriptionPlanWidget(ManagerConfig& config, BaseSubService* service, QWidget* parent = nullptr);

    // The card of "yearly" or "monthly".
    QWidget* card(const QString& plan) const;
    QWidget* subscribeButton() const { return subscribe_; }
    // Runs the press of the subscribe button: the overlay around the checkout.
    QCoro::Task<> pressSubscribe();

protected:
    std::shared_ptr<CommonSubscriptionPlanController> createController() override;
    void initState() override;
    void disposeState() override;
    void rebuild() override;

private:
    QWidget* buildCard(const QString& plan);
    void buildContent();

    ManagerConfig& config_;
    BaseSubService* service_;
    std::unique_ptr<LoadStateStack> states_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* subscribe_ = nullptr;
    kit::Subscriptions subs_;
};

}  // namespace doro
