/*
 * Turns a traffic policy into translated texts and into the ordered rows of the data plan section.
 * mySubscribePolicyRows builds the list and gets its first value from
 * buildMySubscribePolicyValueParts, which joins the traffic and time texts according to the limit
 * type. A unit of 0 means "no limit" for traffic and for time alike. Nothing is stored between
 * calls.
 */
#include "shared/modules/my_subscribe/my_subscribe_texts.h"

#include "shared/common/utils/data_size.h"
#include "shared/common/utils/date_util.h"

#include "kit/translations.h"

namespace doro {

bool policyTrafficLimited(const TrafficPolicyState& state) {
    // An amount that cannot be converted to bytes counts as unlimited, just like unit 0.
    // policyTrafficText applies the same test, and the two must stay in step, or a row could say
    // "unlimited" and still list remaining traffic.
    if (state.trafficUnit == 0) return false;
    return AccessControlModel::tryConvertAccessTrafficToBytes(state.trafficNum, state.trafficUnit).has_value();
}

QString policyTrafficText(const TrafficPolicyState& state) {
    const std::optional<qint64> bytes = state.trafficUnit == 0 ? std::nullopt
                                                               : AccessControlModel::tryConvertAccessTrafficToBytes(
                                                                     state.trafficNum, state.trafficUnit);
    if (!bytes) return kit::tr(QStringLiteral("unlimitedTraffic"));
    return wholeDataSizeText(*bytes);
}

QString policyTimeText(const TrafficPolicyState& state, bool isChinese, bool compact) {
    if (state.timeUnit == 0) return kit::tr(QStringLiteral("unlimitedTime"));
    const qint64 n = state.timeNum;
    QString singular, plural;
    switch (state.timeUnit) {
        case 1:
            singular = QStringLiteral("day");
            plural = QStringLiteral("days");
            break;
        case 2:
            singular = QStringLiteral("week");
            plural = QStringLiteral("weeks");
            break;
        case 4:
            singular = QStringLiteral("year");
            plural = QStringLiteral("years");
            break;
        // Unit 3 ends up here, as does a value without a case of its own.
        default:
            singular = QStringLiteral("month");
            plural = QStringLiteral("months");
            break;
    }
    const QString word = kit::tr(n > 1 ? plural : singular);
    // With the unit "day", 3 gives "3 days". 1 gives "1 day", or just "day" when compact. 0 gives
    // the bare word in both forms.
    if ((compact && n <= 1) || n == 0) return word;
    return isChinese ? QString::number(n) + word : QString::number(n) + QLatin1Char(' ') + word;
}

QStringList buildMySubscribePolicyValueParts(const std::optional<TrafficPolicyState>& state, bool isChinese) {
    if (!state) return {kit::tr(QStringLiteral("unlimitedTraffic"))};
    switch (state->limitType) {
        case LimitType::noPolicy:
            return {kit::tr(QStringLiteral("noTrafficPolicy"))};
        case LimitType::unlimited:
            return {kit::tr(QStringLiteral("unlimitedTraffic"))};
        case LimitType::periodic:
        case LimitType::oneTime:
            break;
    }
    // Just periodic and one-time policies get this far; the other two types have returned their
    // fixed texts.
    const bool limited = policyTrafficLimited(*state);
    const bool timed = state->timeUnit != 0;
    if (limited && !timed) return {policyTrafficText(*state)};
    if (limited && timed) {
        // A periodic policy reads as a rate, such as "10GB/month" or "10GB/3 months", so a count
        // of 1 is dropped. A one-time policy names a span after "validFor" and keeps the 1.
        if (state->limitType == LimitType::periodic)
            return {policyTrafficText(*state) + QLatin1Char('/') + policyTimeText(*state, isChinese, true)};
        return {policyTrafficText(*state) + kit::tr(QStringLiteral("validFor")) +
                policyTimeText(*state, isChinese, false)};
    }
    if (timed) return {policyTimeText(*state, isChinese, false)};
    return {kit::tr(QStringLiteral("unlimitedTraffic"))};
}

QString subscribeDateText(const QString& text) {
    return DateUtil::formatDateTimeStr(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QList<PolicyRow> mySubscribePolicyRows(const AccessControlModel& model, bool isChinese) {
    const std::optional<TrafficPolicyState>& state = model.currentPolicy();
    QList<PolicyRow> rows;
    rows.append(
        {QStringLiteral("accountDataPlan"), buildMySubscribePolicyValueParts(state, isChinese), std::nullopt, {}});
    PolicyRow used{QStringLiteral("usedTraffic"), {}, {}, {}};
    // The policy's own figure wins when it is not empty, else the model's is used. Value and unit
    // are chosen separately.
    used.trafficValue = state && !state->usedValue.isEmpty() ? state->usedValue : model.usedValue();
    used.trafficUnit = state && !state->usedUnit.isEmpty() ? state->usedUnit : model.usedUnit();
    rows.append(used);
    if (!state) return rows;
    const bool typed = state->limitType == LimitType::periodic || state->limitType == LimitType::oneTime;
    // Remaining traffic makes sense only against a limit. Unlike the used value, a remaining text
    // that is set but empty is kept and does not fall back to the model.
    if (typed && policyTrafficLimited(*state)) {
        PolicyRow remaining{QStringLiteral("remainingTraffic"), {}, {}, {}};
        remaining.trafficValue = state->remainingValue.value_or(model.remainingValue());
        remaining.trafficUnit = state->remainingUnit.value_or(model.remainingUnit());
        rows.append(remaining);
    }
    // The same end time is a refresh date for a periodic policy and an expiry date for a one-time
    // policy. The latter gets the row only when it has a time limit.
    if (state->limitType == LimitType::periodic)
        rows.append({QStringLiteral("refreshTime"), {subscribeDateText(state->endTime)}, std::nullopt, {}});
    else if (state->limitType == LimitType::oneTime && state->timeUnit != 0)
        rows.append({QStringLiteral("expirationTime"), {subscribeDateText(state->endTime)}, std::nullopt, {}});
    return rows;
}

}  // namespace doro
