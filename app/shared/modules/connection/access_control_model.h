#pragma once

#include "shared/net/services/account_ports.h"

#include "kit/reactive.h"

#include <QString>

#include <optional>

enum class LimitType { unlimited, noPolicy, periodic, oneTime };

QString toText(LimitType type);

// The account's traffic policy as shown.
struct TrafficPolicyState {
    LimitType limitType = LimitType::unlimited;
    QString title;
    std::optional<QString> detail;
    qint64 trafficNum = 0;
    qint64 trafficUnit = 0;
    qint64 timeNum = 0;
    qint64 timeUnit = 0;
    QString usedValue;
    QString usedUnit;
    std::optional<QString> remainingValue;
    std::optional<QString> remainingUnit;
    QString startTime;
    QString endTime;
    bool operator==(const TrafficPolicyState&) const = default;
};

struct TrafficUnitResult {
    QString value;
    QString unit;
    bool operator==(const TrafficUnitResult&) const = default;
};

// The account's traffic policy and subscription dates from the user record, with used and
// remaining traffic formatted for display.
class AccessControlModel : public net::AccessControlSink {
public:
    // After each user fetch: used traffic, then the policy, then the subscription dates.
    void applyUserAccess(const UserInfo& user) override;

    kit::Rx<QString> subscriptionStart;
    kit::Rx<QString> subscriptionEnd;
    kit::Rx<QString> subscriptionMethod;
    kit::Rx<QString> subscriptionType;
    kit::Rx<QString> accessStartTime;
    kit::Rx<QString> accessEndTime;
    kit::Rx<QString> usedValue{QStringLiteral("0")};
    kit::Rx<QString> usedUnit{QStringLiteral("B")};
    kit::Rx<QString> remainingValue{QStringLiteral("0")};
    kit::Rx<QString> remainingUnit;
    kit::Rx<qint64> remainingBytes{0};
    kit::Rx<LimitType> limitType{LimitType::unlimited};
    kit::Rx<bool> isUnlimited{true};
    kit::Rx<std::optional<TrafficPolicyState>> currentPolicy;

    // Back to the values of a new model, every reader notified of what changes: the next
    // account never sees this one's policy, usage or dates.
    void reset();

    void updateSubscriptionInfo(const SubscriptionInfo& s);
    void parseTrafficPolicy(const UserAccess& access);
    // Ignored when negative.
    void updateTrafficUsed(qint64 bytes);
    qint64 trafficUsed() const { return trafficUsed_; }

    // The quota in bytes; none for unit 0, a negative number or an overflow.
    static std::optional<qint64> tryConvertAccessTrafficToBytes(qint64 number, qint64 unitCode);
    static TrafficUnitResult formatUsedTrafficValue(qint64 bytes);
    static TrafficUnitResult formatRemainingTrafficValue(qint64 bytes);
    static TrafficUnitResult formatWholeUnit(qint64 bytes);

private:
    void setRemaining(std::optional<qint64> quota);
    qint64 trafficUsed_ = 0;
};
