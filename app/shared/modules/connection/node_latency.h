#pragma once

#include "shared/models/network_node.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// How latencies would be probed for the current connection state.
enum class NodeLatencyProbeMode { direct, bypassTunnel, suspended };
// In index order.
enum class NodeLatencyStatus { unsupported, measuring, reachable, timedOut };
enum class NodeLatencyTone { muted, normal, danger };

struct NodeLatencySample {
    NodeLatencyStatus status = NodeLatencyStatus::unsupported;
    int latencyMs = 0;

    NodeLatencyTone tone() const;
    // None while unsupported, "--" while measuring, "<ms> ms", or the "Timeout" text.
    std::optional<QString> text() const;
};

// The latency registry of the node list on show. This client measures no latency: every node's
// sample is `unsupported`, whatever the probe mode.
class NodeLatencyManager {
public:
    using Node = ServiceNodeInfo;

    void setNodes(const QList<Node>& nodes);
    void setProbeMode(NodeLatencyProbeMode mode) { mode_ = mode; }
    NodeLatencyProbeMode probeMode() const { return mode_; }
    NodeLatencySample sampleFor(const QString& nodeId) const;
    int nodeCount() const { return static_cast<int>(nodeIds_.size()); }

private:
    QList<QString> nodeIds_;
    NodeLatencyProbeMode mode_ = NodeLatencyProbeMode::direct;
};
