#pragma once

#include <QList>
#include <QMap>
#include <QString>

// A passkey bound to the account.
struct UserPasskey {
    QString passkeyId;
    QString deviceId;
    QString credentialId;

    bool operator==(const UserPasskey&) const = default;
};

// The traffic plan of the account: both units are the manager's codes.
struct AccessPlan {
    bool unlimited = false;
    bool repeat = false;
    qint64 timeNum = 0;
    qint64 timeUnit = 0;
    qint64 trafficNum = 0;
    qint64 trafficUnit = 0;

    bool operator==(const AccessPlan&) const = default;
};

// The account's traffic use and its plan.
struct UserAccess {
    qint64 trafficUsed = 0;
    qint64 trafficLeft = 0;
    QString startTime;
    QString endTime;
    AccessPlan plan;

    bool operator==(const UserAccess&) const = default;
};

// The account's subscription.
struct SubscriptionInfo {
    bool hasSubscription = false;
    QString method;
    QString start;
    QString end;
    QString type;
    QString productName;

    bool operator==(const SubscriptionInfo&) const = default;
};

// A plan the manager offers through Stripe; prices in the currency's smallest unit.
struct SubscriptionProduct {
    QString name;
    QString description;
    QString defaultCurrency;
    qint64 defaultPrice = 0;
    QMap<QString, qint64> priceOptions;
    QString type;
    QString productName;

    bool operator==(const SubscriptionProduct&) const = default;
};

// The signed-in user as the manager describes them.
struct UserInfo {
    QString accountId;
    QString username;
    QString displayName;
    bool hasPassword = false;
    QString phoneCountryCode;
    QString phoneNumber;
    QString email;
    bool totp = false;
    bool appleBound = false;
    bool googleBound = false;
    QList<UserPasskey> passkeys;
    bool mfaEnabled = false;
    qint64 deviceLimit = 0;
    UserAccess access;
    SubscriptionInfo subscription;
    bool allowRename = false;
    bool allowUpdateMfa = false;
    bool allowUpdatePassword = false;
    bool allowDelete = false;

    bool operator==(const UserInfo&) const = default;
};
