/*
 * Turns the account's access record into display values: used and remaining amounts as number plus
 * unit, and the policy's title and detail. applyUserAccess() stores usage first, because
 * parseTrafficPolicy() subtracts it from the quota through setRemaining(). The parsed policy keeps
 * its raw number and unit code, so a later updateTrafficUsed() can recompute what remains without
 * the plan. currentPolicy holds a combined snapshot that is copied, patched and replaced as a
 * whole.
 */
#include "shared/modules/connection/access_control_model.h"

#include "shared/common/utils/data_size.h"

#include "kit/translations.h"

#include <limits>

namespace {

// Codes 2 to 5 climb from 2^10 to 2^40 in steps of 1024; any other code counts single bytes. Code
// 0 would too, so the caller rejects it first.
qint64 multiplierOf(qint64 code) {
    switch (code) {
        case 2:
            return 1024;
        case 3:
            return qint64{1} << 20;
        case 4:
            return qint64{1} << 30;
        case 5:
            return qint64{1} << 40;
        default:
            return 1;
    }
}

// Returns translation keys, not text. Code 0 would yield months, so parseTrafficPolicy() treats it
// separately as unlimited time.
std::pair<const char*, const char*> timeUnitKeys(qint64 code) {
    switch (code) {
        case 1:
            return {"day", "days"};
        case 2:
            return {"week", "weeks"};
        case 4:
            return {"year", "years"};
        default:
            return {"month", "months"};
    }
}

// Works in integers and keeps at most two decimals. With a 1024-byte unit, 1536 gives 1.5: the
// rest of 512 makes fraction 50, and its last 0 is cut.
TrafficUnitResult format(qint64 value, bool roundHalfUp) {
    const DataUnit& u = dataUnitOf(static_cast<double>(value));
    if (u.bytes == 1) return {QString::number(value), u.symbol};
    qint64 whole = value / u.bytes;
    const qint64 rest = value % u.bytes;
    // rest < size <= 2^40, so rest * 100 stays far inside 64 bits.
    qint64 fraction = roundHalfUp ? (rest * 100 + u.bytes / 2) / u.bytes : (rest * 100) / u.bytes;
    // Rounding can fill a whole unit: 2047 over 1024 gives (102300 + 512) / 1024 = 100, which must
    // carry to 2. Truncation, used for traffic already spent, gives 99 and so 1.99.
    if (fraction >= 100) {
        whole += 1;
        fraction = 0;
    }
    if (fraction == 0) return {QString::number(whole), u.symbol};
    // Padding keeps the place value: fraction 5 must read .05, not .5.
    QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    if (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    return {QString::number(whole) + QLatin1Char('.') + digits, u.symbol};
}

}  // namespace

QString toText(LimitType type) {
    // Indexed by the enum's value, so the order must match LimitType.
    static const char* const names[] = {"unlimited", "noPolicy", "periodic", "oneTime"};
    return QStringLiteral("LimitType.") + QLatin1String(names[static_cast<int>(type)]);
}

std::optional<qint64> AccessControlModel::tryConvertAccessTrafficToBytes(qint64 number, qint64 unitCode) {
    if (unitCode == 0 || number < 0) return std::nullopt;
    const qint64 m = multiplierOf(unitCode);
    // Dividing the limit keeps the test itself from overflowing: for code 5 the largest accepted
    // number is 8388607.
    if (number > std::numeric_limits<qint64>::max() / m) return std::nullopt;
    return number * m;
}

TrafficUnitResult AccessControlModel::formatUsedTrafficValue(qint64 bytes) { return format(bytes, false); }

TrafficUnitResult AccessControlModel::formatRemainingTrafficValue(qint64 bytes) { return format(bytes, true); }

TrafficUnitResult AccessControlModel::formatWholeUnit(qint64 bytes) {
    const DataUnit& u = dataUnitOf(static_cast<double>(bytes));
    return {QString::number(bytes / u.bytes), u.symbol};
}

void AccessControlModel::applyUserAccess(const UserInfo& user) {
    updateTrafficUsed(user.access.trafficUsed);
    parseTrafficPolicy(user.access);
    updateSubscriptionInfo(user.subscription);
}

void AccessControlModel::reset() {
    // A default-constructed model supplies the values, so defaults live only in the header; a new
    // field still needs its own line here.
    const AccessControlModel fresh;
    trafficUsed_ = fresh.trafficUsed_;
    currentPolicy.set(fresh.currentPolicy());
    subscriptionStart.set(fresh.subscriptionStart());
    subscriptionEnd.set(fresh.subscriptionEnd());
    subscriptionMethod.set(fresh.subscriptionMethod());
    subscriptionType.set(fresh.subscriptionType());
    accessStartTime.set(fresh.accessStartTime());
    accessEndTime.set(fresh.accessEndTime());
    usedValue.set(fresh.usedValue());
    usedUnit.set(fresh.usedUnit());
    remainingValue.set(fresh.remainingValue());
    remainingUnit.set(fresh.remainingUnit());
    remainingBytes.set(fresh.remainingBytes());
    limitType.set(fresh.limitType());
    isUnlimited.set(fresh.isUnlimited());
}

void AccessControlModel::updateSubscriptionInfo(const SubscriptionInfo& info) {
    subscriptionStart.set(info.start);
    subscriptionEnd.set(info.end);
    subscriptionMethod.set(info.method);
    subscriptionType.set(info.type);
}

// Without a quota, bytes become 0 and both texts empty. Usage past the quota clamps: quota 1000
// with 1200 used leaves 0, not -200.
void AccessControlModel::setRemaining(std::optional<qint64> quota) {
    if (!quota) {
        remainingBytes.set(0);
        remainingValue.set({});
        remainingUnit.set({});
        return;
    }
    const qint64 remaining = trafficUsed_ >= *quota ? 0 : *quota - trafficUsed_;
    remainingBytes.set(remaining);
    const TrafficUnitResult r = formatRemainingTrafficValue(remaining);
    remainingValue.set(r.value);
    remainingUnit.set(r.unit);
}

void AccessControlModel::parseTrafficPolicy(const UserAccess& access) {
    const AccessPlan& plan = access.plan;
    accessStartTime.set(access.startTime);
    accessEndTime.set(access.endTime);
    // An all-zero plan means no policy and must be caught here, since the general path would call
    // it one-time. isUnlimited is set, so later usage updates leave the remaining amount absent.
    if (!plan.unlimited && !plan.repeat && plan.timeNum == 0 && plan.timeUnit == 0 && plan.trafficNum == 0 &&
        plan.trafficUnit == 0) {
        limitType.set(LimitType::noPolicy);
        isUnlimited.set(true);
        setRemaining(std::nullopt);
        TrafficPolicyState p;
        p.limitType = LimitType::noPolicy;
        p.title = kit::tr(QStringLiteral("noTrafficPolicy"));
        p.usedValue = usedValue();
        p.usedUnit = usedUnit();
        p.startTime = accessStartTime();
        p.endTime = accessEndTime();
        currentPolicy.set(p);
        return;
    }
    const std::optional<qint64> quota = tryConvertAccessTrafficToBytes(plan.trafficNum, plan.trafficUnit);
    // A quota that cannot be converted counts as unlimited traffic, as does a negative
    // trafficLeft. limitType still follows the plan's flags, so a periodic plan can have
    // isUnlimited true.
    const bool unlimited = plan.unlimited || access.trafficLeft < 0 || !quota;
    isUnlimited.set(unlimited);
    TrafficUnitResult used{usedValue(), usedUnit()};
    if (unlimited) {
        setRemaining(std::nullopt);
    } else {
        used = formatUsedTrafficValue(trafficUsed_);
        setRemaining(quota);
    }
    QString trafficText;
    if (unlimited) {
        trafficText = kit::tr(QStringLiteral("unlimitedTraffic"));
    } else {
        const TrafficUnitResult whole = formatWholeUnit(quota.value_or(0));
        trafficText = whole.value + whole.unit;
    }
    const auto [singular, plural] = timeUnitKeys(plan.timeUnit);
    QString timeText;
    // Counts 0 and 1 both use the singular without a number; 3 with code 2 gives 3 followed by the
    // weeks text.
    if (plan.timeUnit == 0) timeText = kit::tr(QStringLiteral("unlimitedTime"));
    else if (plan.timeNum != 0 && plan.timeNum != 1)
        timeText = QString::number(plan.timeNum) + kit::tr(QLatin1String(plural));
    else timeText = kit::tr(QLatin1String(singular));

    TrafficPolicyState p;
    if (plan.unlimited) {
        p.title = kit::tr(QStringLiteral("unlimited"));
    } else {
        p.title = kit::tr(plan.repeat ? QStringLiteral("periodic") : QStringLiteral("oneTime"));
        p.detail = trafficText + QLatin1Char('/') + timeText;
    }
    const LimitType type = plan.unlimited ? LimitType::unlimited
                           : plan.repeat  ? LimitType::periodic
                                          : LimitType::oneTime;
    limitType.set(type);
    p.limitType = type;
    // updateTrafficUsed() rebuilds the quota from this number and the unit code below.
    p.trafficNum = plan.trafficNum;
    p.trafficUnit = plan.trafficUnit;
    p.timeNum = plan.timeNum;
    p.timeUnit = plan.timeUnit;
    p.usedValue = used.value;
    p.usedUnit = used.unit;
    if (!unlimited) {
        p.remainingValue = remainingValue();
        p.remainingUnit = remainingUnit();
    }
    p.startTime = accessStartTime();
    p.endTime = accessEndTime();
    currentPolicy.set(p);
}

void AccessControlModel::updateTrafficUsed(qint64 bytes) {
    if (bytes < 0) return;
    trafficUsed_ = bytes;
    const TrafficUnitResult used = formatUsedTrafficValue(bytes);
    usedValue.set(used.value);
    usedUnit.set(used.unit);
    // Before the first parse there is no snapshot to patch; parseTrafficPolicy() later picks up
    // trafficUsed_.
    if (!currentPolicy()) return;
    TrafficPolicyState p = *currentPolicy();
    p.usedValue = used.value;
    p.usedUnit = used.unit;
    if (isUnlimited()) {
        p.remainingValue.reset();
        p.remainingUnit.reset();
    } else {
        setRemaining(tryConvertAccessTrafficToBytes(p.trafficNum, p.trafficUnit));
        p.remainingValue = remainingValue();
        p.remainingUnit = remainingUnit();
    }
    currentPolicy.set(p);
}
