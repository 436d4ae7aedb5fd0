#pragma once

#include "fake_manager.h"

#include "manager/v25/client.pb.h"

#include <memory>
#include <string>
#include <vector>

namespace fake {

// The settings, plan and subscription screens on the demo manager: checkout and billing-portal
// pages on the payment provider's domains, and a product list whose yearly price changes after
// its first answer (as a manager that was repriced while the chooser was open).
void installSettingsFlows(FakeManager& manager);

struct StripeProduct {
    std::string name;
    std::string type;
    std::string currency;
    int64_t price = 0;
};
std::shared_ptr<manager::v25::client::Subscription::StripeProducts> stripeProducts(
    const std::vector<StripeProduct>& products);
// GetGlobalConfiguration's answer with its three switches.
std::shared_ptr<manager::v25::client::GlobalConfig> globalConfig(bool subscription, bool selfRegistration,
                                                                 bool feedback);

}  // namespace fake
