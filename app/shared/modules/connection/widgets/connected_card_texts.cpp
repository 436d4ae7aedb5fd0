/*
 * Turns names, widths, latency, plan and policy values into what the card displays. The functions
 * keep no state: each result follows from the arguments and the current translations. Missing
 * input ends in a placeholder or a fixed wording and not in an error. The policy summary is the
 * deepest path: it chooses by limit type, then joins the traffic text and the time text, which in
 * turn picks a singular or plural unit word.
 */
#include "shared/modules/connection/widgets/connected_card_texts.h"

#include "shared/common/utils/data_size.h"

#include "kit/translations.h"

#include <algorithm>

namespace connected_card {

namespace {

QString tr(const char* key) { return kit::tr(QString::fromLatin1(key)); }

// Trims the name and treats blank text, or the word "null" in any letter case, as missing, so "
// Null " gives no value.
std::optional<QString> usable(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const QString t = name->trimmed();
    if (t.isEmpty() || t.toLower() == QLatin1String("null")) return std::nullopt;
    return t;
}

// Units other than 1, 2 and 4 read as months. Zero takes the singular, as the plural starts at 2.
QString unitWord(qint64 unit, qint64 num) {
    const bool plural = num > 1;
    switch (unit) {
        case 1:
            return plural ? tr("days") : tr("day");
        case 2:
            return plural ? tr("weeks") : tr("week");
        case 4:
            return plural ? tr("years") : tr("year");
        default:
            return plural ? tr("months") : tr("month");
    }
}

}  // namespace

QString displayName(const std::optional<QString>& name, const std::optional<QString>& fallback) {
    if (auto n = usable(name)) return *n;
    if (auto f = usable(fallback)) return *f;
    return QStringLiteral("--");
}

TitleSplit splitTitleWidths(double rowWidth, double slashWidth, double networkWidth, double nodeWidth) {
    // A row narrower than the slash leaves 0, so neither title gets a negative width.
    const double available = std::max(0.0, rowWidth - slashWidth);
    const double half = available / 2;
    TitleSplit s{std::min(networkWidth, half), std::min(nodeWidth, half)};
    const double rest = available - s.network - s.node;
    // Each title first gets at most half, then one may take what is left. With 200 available,
    // titles of 150 and 40 start at 100 and 40, and the network takes 50 of the spare 60. One
    // branch is enough: if both titles exceed half, nothing is left over.
    if (rest > 0 && networkWidth > s.network) {
        s.network += std::min(rest, networkWidth - s.network);
    } else if (rest > 0 && nodeWidth > s.node) {
        s.node += std::min(rest, nodeWidth - s.node);
    }
    return s;
}

LatencyText latencyText(VpnDisplayState state, int probeMs) {
    // Checked first, so an unhealthy state shows the timeout whatever the last probe measured.
    // This is the only result with the flag set.
    if (state == VpnDisplayState::unhealthy) return {tr("connectionLatencyTimeout"), true};
    // Outside the connected state the probe value is ignored, and the zero falls through to the
    // "--" text, as does a probe below 1.
    const int ms = state == VpnDisplayState::connected ? probeMs : 0;
    if (ms < 1) return {tr("connectionLatency") + QStringLiteral(" -- ms"), false};
    return {tr("connectionLatency") + QStringLiteral(" %1 ms").arg(ms), false};
}

QStringList subscriptionValueParts(bool hasSubscription, const QString& subscriptionType) {
    if (!hasSubscription) return {tr("freeTrial")};
    // Letter case is ignored, and a type other than yearly is shown as monthly.
    const bool yearly = subscriptionType.compare(QLatin1String("yearly"), Qt::CaseInsensitive) == 0;
    return {tr("premiumVersion") + QStringLiteral(" / ") + (yearly ? tr("yearly") : tr("monthly"))};
}

// Unit 0 means no limit, and so does an amount that can't be converted to bytes.
bool isTrafficUnlimited(const TrafficPolicyState& policy) {
    if (policy.trafficUnit == 0) return true;
    return !AccessControlModel::tryConvertAccessTrafficToBytes(policy.trafficNum, policy.trafficUnit).has_value();
}

QString policyTrafficText(const TrafficPolicyState& policy) {
    if (isTrafficUnlimited(policy)) return tr("unlimitedTraffic");
    const auto bytes = AccessControlModel::tryConvertAccessTrafficToBytes(policy.trafficNum, policy.trafficUnit);
    if (!bytes) return tr("unlimitedTraffic");
    return wholeDataSizeText(*bytes);
}

QString policyTimeValueText(qint64 timeUnit, qint64 timeNum, bool chinese) {
    const QString word = unitWord(timeUnit, timeNum);
    // A zero count gives the bare unit word. Otherwise 30 of unit 1 becomes "30-" plus the word
    // for days, or the number and word with no hyphen in Chinese.
    if (timeNum == 0) return word;
    if (chinese) return QString::number(timeNum) + word;
    return QString::number(timeNum) + QLatin1Char('-') + word;
}

QString policyTimeText(qint64 timeUnit, qint64 timeNum, bool compact, bool withPrefix, bool chinese) {
    if (timeUnit == 0) return tr("unlimitedTime");
    if (compact) {
        // The compact form follows a slash, so a count of 0 or 1 is left out: it reads as "per
        // month", where the long form would give "1-month".
        if (timeNum != 0 && timeNum != 1) return policyTimeValueText(timeUnit, timeNum, chinese);
        return unitWord(timeUnit, timeNum);
    }
    const QString value = policyTimeValueText(timeUnit, timeNum, chinese);
    return withPrefix ? tr("validFor") + value : value;
}

QStringList policySummaryParts(const std::optional<TrafficPolicyState>& policy, bool chinese) {
    // This test also guards the dereference below: an absent policy counts as unlimited.
    if (!policy || policy->limitType == LimitType::unlimited) return {tr("unlimited")};
    const TrafficPolicyState& p = *policy;
    if (p.limitType == LimitType::noPolicy) return {tr("noTrafficPolicy")};
    if (p.limitType == LimitType::periodic) {
        return {policyTrafficText(p) + (chinese ? QStringLiteral("/") : QStringLiteral(" / ")) +
                policyTimeText(p.timeUnit, p.timeNum, true, false, chinese)};
    }
    // From here the list has one part when only traffic is limited and two in the other cases.
    // With unit 0 the time part is the unlimited wording, without the "valid for" prefix, since
    // policyTimeText returns before adding it.
    const bool unlimited = isTrafficUnlimited(p);
    if (!unlimited && p.timeUnit == 0) return {policyTrafficText(p)};
    return {unlimited ? tr("unlimitedTraffic") : policyTrafficText(p),
            policyTimeText(p.timeUnit, p.timeNum, false, true, chinese)};
}

QString servingNetworkSummary(const QString& routeSummary) {
    const QString t = routeSummary.trimmed();
    if (t.isEmpty()) return QStringLiteral("--");
    // Only the first entry is kept: "a, b" gives "a". A summary that starts with a comma has an
    // empty first entry and gives "--".
    const QString first = t.section(QLatin1Char(','), 0, 0).trimmed();
    return first.isEmpty() ? QStringLiteral("--") : first;
}

// Puts each comma-separated entry on its own line. Blank input gives an empty string here, not the
// "--" of servingNetworkSummary.
QString servingNetworkLines(const QString& routeSummary) {
    QString t = routeSummary.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('\n'));
    return t;
}

}  // namespace connected_card
