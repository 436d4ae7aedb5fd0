/*
 * Checks how the manager's user message becomes a UserInfo and how the subscription products are
 * read. The message is nested deeply while the value is partly flat: the phone becomes two strings
 * and the bound accounts two flags, whereas access, plan and subscription remain structs. Any part
 * left out reads as its default, so code using the value needs no presence checks. Only reading is
 * covered.
 */
#include "shared/net/repositories/user_mapping.h"

#include <gtest/gtest.h>

namespace {

namespace pb = manager::v25::client;

TEST(UserMapping, ReadsTheFieldsTheAppUses) {
    pb::User::Info m;
    m.set_account_id("acc-1");
    m.set_username("bob");
    m.set_display_name("鲍勃");
    m.set_has_password(true);
    // Country code and number sit together in a phone message here, and come out as
    // phoneCountryCode and phoneNumber.
    m.mutable_phone()->set_country_code("+86");
    m.mutable_phone()->set_number("13812345678");
    m.set_email("bob@example.com");
    m.set_totp(true);
    // Of the two account parts only the bound flag is carried over, as appleBound and googleBound.
    m.mutable_apple()->set_bound(true);
    m.mutable_google()->set_bound(true);
    auto* pk = m.add_passkeys();
    pk->set_passkey_id("pk-1");
    pk->set_device_id("dev-1");
    pk->set_credential_id("cred-1");
    m.add_passkeys()->set_passkey_id("pk-2");
    m.set_mfa_enabled(true);
    m.set_device_limit(5);
    m.mutable_access()->set_traffic_used(1024);
    // A negative amount must pass through unchanged, so the field has to be signed and the mapping
    // must not clamp it to zero.
    m.mutable_access()->set_traffic_left(-1);
    m.mutable_access()->set_start_time("2026-01-01");
    m.mutable_access()->set_end_time("2026-12-31");
    // The plan lies two levels down, and asking for it creates it inside access. The pointer
    // belongs to m and must not be deleted.
    auto* plan = m.mutable_access()->mutable_plan();
    plan->set_unlimited(true);
    plan->set_repeat(true);
    plan->set_time_num(3);
    plan->set_time_unit(2);
    plan->set_traffic_num(100);
    plan->set_traffic_unit(4);
    auto* sub = m.mutable_subscription();
    sub->set_has_subscription(true);
    sub->set_subscription_method("stripe");
    sub->set_subscription_start("2026-01-01");
    sub->set_subscription_end("2027-01-01");
    sub->set_subscription_type("year");
    sub->set_product_name("Pro");
    m.set_allow_rename(true);
    m.set_allow_update_mfa(true);
    m.set_allow_update_password(true);
    m.set_allow_delete(true);

    const UserInfo u = net::toUserInfo(m);
    EXPECT_EQ(u.accountId, QStringLiteral("acc-1"));
    EXPECT_EQ(u.username, QStringLiteral("bob"));
    EXPECT_EQ(u.displayName, QStringLiteral("鲍勃"));
    EXPECT_TRUE(u.hasPassword);
    EXPECT_EQ(u.phoneCountryCode, QStringLiteral("+86"));
    EXPECT_EQ(u.phoneNumber, QStringLiteral("13812345678"));
    EXPECT_EQ(u.email, QStringLiteral("bob@example.com"));
    EXPECT_TRUE(u.totp);
    EXPECT_TRUE(u.appleBound);
    EXPECT_TRUE(u.googleBound);
    ASSERT_EQ(u.passkeys.size(), 2);
    EXPECT_EQ(u.passkeys[0], (UserPasskey{QStringLiteral("pk-1"), QStringLiteral("dev-1"), QStringLiteral("cred-1")}));
    // A passkey with only its id still gets its own entry, with the other two strings empty.
    EXPECT_EQ(u.passkeys[1], (UserPasskey{QStringLiteral("pk-2"), {}, {}}));
    EXPECT_TRUE(u.mfaEnabled);
    EXPECT_EQ(u.deviceLimit, 5);
    EXPECT_EQ(u.access.trafficUsed, 1024);
    EXPECT_EQ(u.access.trafficLeft, -1);
    EXPECT_EQ(u.access.startTime, QStringLiteral("2026-01-01"));
    EXPECT_EQ(u.access.endTime, QStringLiteral("2026-12-31"));
    // Filled by position: unlimited, repeat, time number and unit, traffic number and unit. The
    // four numbers 3, 2, 100 and 4 all differ, so a swap between them would show.
    EXPECT_EQ(u.access.plan, (AccessPlan{true, true, 3, 2, 100, 4}));
    EXPECT_EQ(u.subscription,
              (SubscriptionInfo{true, QStringLiteral("stripe"), QStringLiteral("2026-01-01"),
                                QStringLiteral("2027-01-01"), QStringLiteral("year"), QStringLiteral("Pro")}));
    EXPECT_TRUE(u.allowRename);
    EXPECT_TRUE(u.allowUpdateMfa);
    EXPECT_TRUE(u.allowUpdatePassword);
    EXPECT_TRUE(u.allowDelete);
}

// A user without a phone, access, plan or subscription reads every part as its default, like a
// part that is present and empty.
TEST(UserMapping, AbsentPartsReadAsDefaults) {
    EXPECT_EQ(net::toUserInfo(pb::User::Info{}), UserInfo{});
    pb::User::Info emptyParts;
    emptyParts.mutable_phone();
    // This creates the access part and the plan within it, so both levels are present and empty.
    emptyParts.mutable_access()->mutable_plan();
    emptyParts.mutable_subscription();
    emptyParts.mutable_apple();
    EXPECT_EQ(net::toUserInfo(emptyParts), UserInfo{});

    pb::User::Info phoneOnlyCode;
    // The halves of a phone are read independently: a code without a number keeps the code and
    // does not discard the whole part.
    phoneOnlyCode.mutable_phone()->set_country_code("+1");
    const UserInfo u = net::toUserInfo(phoneOnlyCode);
    EXPECT_EQ(u.phoneCountryCode, QStringLiteral("+1"));
    EXPECT_TRUE(u.phoneNumber.isEmpty());
}

TEST(UserMapping, ProductsKeepTheirOrderAndPriceOptions) {
    pb::Subscription::StripeProducts m;
    auto* year = m.add_products();
    year->set_name("Yearly");
    year->set_description("A year");
    year->set_default_currency("usd");
    year->set_default_price(4900);
    (*year->mutable_price_options())["usd"] = 4900;
    (*year->mutable_price_options())["cny"] = 34900;
    year->set_type("year");
    year->set_product_name("Pro");
    // The second product has only a type. It checks that nothing from the first one, its prices
    // above all, carries over.
    m.add_products()->set_type("month");

    const QList<SubscriptionProduct> products = net::toSubscriptionProducts(m);
    ASSERT_EQ(products.size(), 2);
    const SubscriptionProduct& p = products[0];
    EXPECT_EQ(p.name, QStringLiteral("Yearly"));
    EXPECT_EQ(p.description, QStringLiteral("A year"));
    EXPECT_EQ(p.defaultCurrency, QStringLiteral("usd"));
    EXPECT_EQ(p.defaultPrice, 4900);
    // Protobuf gives no fixed order for the entries of a map field. QMap keeps its keys sorted, so
    // the comparison does not depend on the order in which the prices were read or inserted.
    EXPECT_EQ(p.priceOptions, (QMap<QString, qint64>{{QStringLiteral("usd"), 4900}, {QStringLiteral("cny"), 34900}}));
    EXPECT_EQ(p.type, QStringLiteral("year"));
    EXPECT_EQ(p.productName, QStringLiteral("Pro"));
    EXPECT_EQ(products[1], (SubscriptionProduct{{}, {}, {}, 0, {}, QStringLiteral("month"), {}}));
    EXPECT_TRUE(net::toSubscriptionProducts(pb::Subscription::StripeProducts{}).isEmpty());
}

}  // namespace
