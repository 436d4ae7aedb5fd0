/*
 * Turns a latency status into what a node row can show, a tone and an optional text, and keeps the
 * ids of the listed nodes. Both switches end in a fallback for a value outside the enum, which
 * gives the same result as `unsupported`. A sample asked for by id is the default one, so its text
 * is nullopt and its tone is muted.
 */
#include "shared/modules/connection/node_latency.h"

#include "kit/translations.h"

NodeLatencyTone NodeLatencySample::tone() const {
    switch (status) {
        case NodeLatencyStatus::unsupported:
        case NodeLatencyStatus::measuring:
            return NodeLatencyTone::muted;
        case NodeLatencyStatus::reachable:
            return NodeLatencyTone::normal;
        case NodeLatencyStatus::timedOut:
            return NodeLatencyTone::danger;
    }
    return NodeLatencyTone::muted;
}

std::optional<QString> NodeLatencySample::text() const {
    switch (status) {
        case NodeLatencyStatus::unsupported:
            return std::nullopt;
        case NodeLatencyStatus::measuring:
            return QStringLiteral("--");
        case NodeLatencyStatus::reachable:
            return QStringLiteral("%1 ms").arg(latencyMs);
        case NodeLatencyStatus::timedOut:
            return kit::tr(QStringLiteral("connectionLatencyTimeout"));
    }
    return std::nullopt;
}

void NodeLatencyManager::setNodes(const QList<Node>& nodes) {
    // The list is replaced, not merged, so ids of an earlier list do not linger. Duplicate ids are
    // kept and counted by nodeCount().
    nodeIds_.clear();
    for (const Node& n : nodes) nodeIds_.append(n.id);
}

NodeLatencySample NodeLatencyManager::sampleFor(const QString&) const { return {}; }
