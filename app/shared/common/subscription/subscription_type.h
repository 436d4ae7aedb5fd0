#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace doro {

enum class SubscriptionPlan { yearly, monthly };
enum class SubscriptionPayProvider { stripe };

// "yearly" or "monthly".
QString subscriptionPlanText(SubscriptionPlan plan);
// "yearly" in any letter case gives yearly; every other text, the empty one too, monthly.
SubscriptionPlan subscriptionPlanFromString(const QString& text);

// What the page hosting the plan chooser opens: the checkout page of a plan.
struct SubscriptionPayIntent {
    SubscriptionPayProvider provider = SubscriptionPayProvider::stripe;
    SubscriptionPlan plan = SubscriptionPlan::yearly;
    QUrl uri;
};

// A currency as shown: ICU's narrow symbol of a case-insensitive ISO 4217 code ("usd" gives
// "$"), the code itself when ICU does not know it; and its minor-unit digits (2 when unknown).
QString currencySymbol(const QString& code);
int currencyMinorDigits(const QString& code);

// A price with no decimals when whole, else with exactly 2 ("10", "9.99", "12.50").
QString formatPlanPrice(double price);

// Whether a payment address from the manager may be opened: https, no user info, and a host on
// the payment allow-list (the host itself or a subdomain of a listed domain).
bool isAllowedPaymentUrl(const QUrl& url);
// The allow-list setting: DORO_PAYMENT_HOSTS (comma-separated) when set, else the build's list.
QStringList paymentHostAllowList();

}  // namespace doro

Q_DECLARE_METATYPE(doro::SubscriptionPayIntent)
