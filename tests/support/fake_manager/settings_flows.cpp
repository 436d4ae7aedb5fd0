/*
 * Supplies canned settings and subscription data for the fake manager. Two builders make product
 * and configuration messages from plain arguments, and installSettingsFlows registers handlers for
 * the three Stripe calls. Product info is answered without looking at the caller, while the
 * payment link and billing portal calls first need a demo access token in the metadata.
 */
#include "settings_flows.h"

#include <atomic>

namespace fake {

namespace pb = manager::v25::client;

// Each product has a single price option, keyed by its type and equal to the default price.
std::shared_ptr<pb::Subscription::StripeProducts> stripeProducts(const std::vector<StripeProduct>& products) {
    auto out = std::make_shared<pb::Subscription::StripeProducts>();
    for (const StripeProduct& s : products) {
        auto* p = out->add_products();
        p->set_name(s.name);
        p->set_product_name(s.name);
        p->set_description(s.name + " plan");
        p->set_default_currency(s.currency);
        p->set_default_price(s.price);
        p->set_type(s.type);
        (*p->mutable_price_options())[s.type] = s.price;
    }
    return out;
}

// The subscription flag drives both the enabled and the stripe setting. Username and password
// sign-in is listed whatever the arguments are.
std::shared_ptr<pb::GlobalConfig> globalConfig(bool subscription, bool selfRegistration, bool feedback) {
    auto config = std::make_shared<pb::GlobalConfig>();
    auto* login = config->mutable_login_methods();
    login->set_self_registration(selfRegistration);
    login->add_methods(pb::Auth::CREDENTIAL_USERNAME_PASSWORD);
    config->mutable_subscription_config()->set_enabled(subscription);
    config->mutable_subscription_config()->set_stripe(subscription);
    config->mutable_feedback_config()->set_enabled(feedback);
    return config;
}

namespace {
// A call without an authorization entry counts as not authorized.
bool demoAuthorized(const FakeManager::Call& c) {
    const auto it = c.metadata.find("authorization");
    return it != c.metadata.end() && FakeManager::isDemoAccessToken(it->second);
}
}  // namespace

void installSettingsFlows(FakeManager& m) {
    using Reply = FakeManager::Reply;
    const Reply refused = Reply::envelope("shared.auth.access_token_invalid");
    // Shared and atomic: the handler outlives this function, and its copies must count together
    // even when calls overlap.
    auto answers = std::make_shared<std::atomic<int>>(0);
    m.setHandler("GetStripeProductInfo", [answers](const FakeManager::Call&) {
        // fetch_add returns the count before the increment, so the first answer has the yearly
        // price 9999 and later ones 8999. A client that asks twice therefore sees a price change.
        const bool repriced = answers->fetch_add(1) > 0;
        return Reply::ok(
            stripeProducts({{"Pro", "yearly", "usd", repriced ? 8999 : 9999}, {"Basic", "monthly", "usd", 999}}));
    });
    m.setHandler("GetStripePaymentLink", [refused](const FakeManager::Call& c) {
        if (!demoAuthorized(c)) return refused;
        // at(0) and the reference cast both throw, so a call with no request or one of another
        // type does not get past this line.
        const auto& req = dynamic_cast<const pb::Subscription::PaymentLinkReq&>(*c.requests.at(0));
        auto link = std::make_shared<pb::Subscription::PaymentLink>();
        link->set_link("https://checkout.stripe.com/c/pay/demo_" + req.subscription_type());
        return Reply::ok(link);
    });
    m.setHandler("GetStripeBillingPortalUrl", [refused](const FakeManager::Call& c) {
        if (!demoAuthorized(c)) return refused;
        auto url = std::make_shared<pb::Subscription::PortUrl>();
        url->set_url("https://billing.stripe.com/p/session/demo");
        return Reply::ok(url);
    });
}

}  // namespace fake
