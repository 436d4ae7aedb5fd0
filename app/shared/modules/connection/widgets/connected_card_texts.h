#pragma once

#include "shared/models/vpn_enums.h"
#include "shared/modules/connection/access_control_model.h"

#include <QString>
#include <QStringList>

#include <optional>

// The text rules of the connected card, apart from its widgets.
namespace connected_card {

// The trimmed name when it is not empty and not "null" in any letter case, else the fallback under
// the same test, else "--".
QString displayName(const std::optional<QString>& name, const std::optional<QString>& fallback = std::nullopt);

// How the title row's width is shared between the network and the node titles.
struct TitleSplit {
    double network = 0;
    double node = 0;
    bool operator==(const TitleSplit&) const = default;
};
TitleSplit splitTitleWidths(double rowWidth, double slashWidth, double networkWidth, double nodeWidth);

struct LatencyText {
    QString text;
    bool danger = false;
    bool operator==(const LatencyText&) const = default;
};
// "Timeout" while unhealthy; the probe's milliseconds only while connected.
LatencyText latencyText(VpnDisplayState state, int probeMs);

// The plan row's value parts.
QStringList subscriptionValueParts(bool hasSubscription, const QString& subscriptionType);
QStringList policySummaryParts(const std::optional<TrafficPolicyState>& policy, bool chinese);
bool isTrafficUnlimited(const TrafficPolicyState& policy);
// "<whole number><unit>" in the largest unit that fits, or the unlimited text.
QString policyTrafficText(const TrafficPolicyState& policy);
QString policyTimeText(qint64 timeUnit, qint64 timeNum, bool compact, bool withPrefix, bool chinese);
QString policyTimeValueText(qint64 timeUnit, qint64 timeNum, bool chinese);

// The first route of the summary, or "--" for a blank one.
QString servingNetworkSummary(const QString& routeSummary);
// Every route on its own line.
QString servingNetworkLines(const QString& routeSummary);

}  // namespace connected_card
