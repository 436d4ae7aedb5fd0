#pragma once

#include "shared/models/user_info.h"

#include "manager/v25/client.pb.h"

#include <QList>

// The user and Stripe product messages as the app's values. An absent field or part reads as its
// default.
namespace net {

UserInfo toUserInfo(const manager::v25::client::User_Info& message);
UserAccess toUserAccess(const manager::v25::client::Access& message);
SubscriptionInfo toSubscriptionInfo(const manager::v25::client::Subscription_Info& message);
SubscriptionProduct toSubscriptionProduct(const manager::v25::client::Subscription_Product& message);
QList<SubscriptionProduct> toSubscriptionProducts(const manager::v25::client::Subscription_StripeProducts& message);

}  // namespace net
