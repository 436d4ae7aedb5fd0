#pragma once

#include "shared/modules/connection/access_control_model.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace doro {

// The traffic of a policy in whole units, rounded down ("1GB" for 1536 MB), or "unlimitedTraffic"
// translated when it has no limit.
QString policyTrafficText(const TrafficPolicyState& state);
// Whether the policy's traffic has a limit.
bool policyTrafficLimited(const TrafficPolicyState& state);
// The time of a policy: "unlimitedTime" without one; else the number and the unit word, joined
// without a blank in Chinese; compact leaves out a number of 0 or 1.
QString policyTimeText(const TrafficPolicyState& state, bool isChinese, bool compact);
// The value of the "accountDataPlan" row: always one text.
QStringList buildMySubscribePolicyValueParts(const std::optional<TrafficPolicyState>& state, bool isChinese);

// One row of the data-policy section: a label key and either value parts or a traffic value
// with an optional unit.
struct PolicyRow {
    QString labelKey;
    QStringList valueParts;
    std::optional<QString> trafficValue;
    QString trafficUnit;
    bool operator==(const PolicyRow&) const = default;
};

// The rows for the model's current policy, with the model's used and remaining texts as fallbacks.
QList<PolicyRow> mySubscribePolicyRows(const AccessControlModel& model, bool isChinese);

// "yyyy-MM-dd HH:mm:ss", or "--" when the text is no date.
QString subscribeDateText(const QString& text);

}  // namespace doro
