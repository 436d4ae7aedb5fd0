/*
 * Copies user, access, subscription and product messages into the app's structs, which then hold
 * no reference to the message. toUserInfo is the root for a user and calls the access and
 * subscription converters for its parts; products go through their own pair. Text is converted
 * from UTF-8, while numbers and flags are copied without any conversion.
 */
#include "shared/net/repositories/user_mapping.h"

#include "shared/net/repositories/proto_text.h"

namespace net {

UserAccess toUserAccess(const manager::v25::client::Access& m) {
    UserAccess a;
    a.trafficUsed = m.traffic_used();
    a.trafficLeft = m.traffic_left();
    // The times stay text as received; nothing is parsed here, so a malformed time goes through
    // unnoticed.
    a.startTime = fromProto(m.start_time());
    a.endTime = fromProto(m.end_time());
    // For a message without a plan, protobuf returns a default instance, so the reads below give
    // zeros and false and need no presence test.
    const auto& plan = m.plan();
    a.plan.unlimited = plan.unlimited();
    a.plan.repeat = plan.repeat();
    a.plan.timeNum = plan.time_num();
    a.plan.timeUnit = plan.time_unit();
    a.plan.trafficNum = plan.traffic_num();
    a.plan.trafficUnit = plan.traffic_unit();
    return a;
}

SubscriptionInfo toSubscriptionInfo(const manager::v25::client::Subscription_Info& m) {
    SubscriptionInfo s;
    s.hasSubscription = m.has_subscription();
    s.method = fromProto(m.subscription_method());
    s.start = fromProto(m.subscription_start());
    s.end = fromProto(m.subscription_end());
    s.type = fromProto(m.subscription_type());
    s.productName = fromProto(m.product_name());
    return s;
}

UserInfo toUserInfo(const manager::v25::client::User_Info& m) {
    UserInfo u;
    u.accountId = fromProto(m.account_id());
    u.username = fromProto(m.username());
    u.displayName = fromProto(m.display_name());
    u.hasPassword = m.has_password();
    // The same default instance makes the chained reads work when phone, apple or google is
    // absent: empty texts and false flags.
    u.phoneCountryCode = fromProto(m.phone().country_code());
    u.phoneNumber = fromProto(m.phone().number());
    u.email = fromProto(m.email());
    u.totp = m.totp();
    u.appleBound = m.apple().bound();
    u.googleBound = m.google().bound();
    // The braces fill UserPasskey by position, so passkey, device and credential id have to stay
    // in the order of the struct.
    for (const auto& p : m.passkeys())
        u.passkeys.append(
            UserPasskey{fromProto(p.passkey_id()), fromProto(p.device_id()), fromProto(p.credential_id())});
    u.mfaEnabled = m.mfa_enabled();
    u.deviceLimit = m.device_limit();
    // An absent access or subscription still yields a filled struct with default values.
    u.access = toUserAccess(m.access());
    u.subscription = toSubscriptionInfo(m.subscription());
    u.allowRename = m.allow_rename();
    u.allowUpdateMfa = m.allow_update_mfa();
    u.allowUpdatePassword = m.allow_update_password();
    u.allowDelete = m.allow_delete();
    return u;
}

SubscriptionProduct toSubscriptionProduct(const manager::v25::client::Subscription_Product& m) {
    SubscriptionProduct p;
    p.name = fromProto(m.name());
    p.description = fromProto(m.description());
    p.defaultCurrency = fromProto(m.default_currency());
    p.defaultPrice = m.default_price();
    // A protobuf map has unique keys but no fixed iteration order, so nothing may rest on the
    // order of these inserts.
    for (const auto& [option, price] : m.price_options()) p.priceOptions.insert(fromProto(option), price);
    p.type = fromProto(m.type());
    p.productName = fromProto(m.product_name());
    return p;
}

QList<SubscriptionProduct> toSubscriptionProducts(const manager::v25::client::Subscription_StripeProducts& m) {
    QList<SubscriptionProduct> out;
    out.reserve(m.products_size());
    for (const auto& p : m.products()) out.append(toSubscriptionProduct(p));
    return out;
}

}  // namespace net
