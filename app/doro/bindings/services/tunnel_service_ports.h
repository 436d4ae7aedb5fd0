#pragma once

#include "doro/bindings/services/grpc_stream_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class TunnelPluginInterface;

// What the tunnel service reads of the connection controller and asks it to do.
class TunnelSelection {
public:
    virtual ~TunnelSelection() = default;
    virtual bool isAutoSelect() const = 0;
    virtual QString selectedNetworkId() const = 0;
    // Trimmed ids; "" when none.
    virtual QString connectedNodeId() const = 0;
    virtual QString selectedServerId() const = 0;
    virtual bool connectedAutoSelect() const = 0;
    // Stores the selected network and node (or the automatic choice) for the next start.
    virtual void saveUserSelection() = 0;
    virtual QCoro::Task<> syncConnectedDisplaySelection(bool autoSelect, QString networkId, QString nodeId,
                                                        std::function<std::optional<bool>()> isCurrent) = 0;
    virtual void restoreConnectedDisplayFromLocalStorage() = 0;
    virtual void updateUdpProbeLatency(qint64 ms) = 0;
};

// The control-stream client as the tunnel service uses it.
class TunnelStream {
public:
    virtual ~TunnelStream() = default;
    virtual QCoro::Task<std::optional<ControlStreamMessage>> clientNodeOnline(OnlineConfigSink* sink, bool autoSelect,
                                                                              bool isReconnect, QString networkId,
                                                                              QString nodeId) = 0;
    virtual QCoro::Task<std::optional<ControlStreamMessage>> switchClientNodeOnline(OnlineConfigSink* sink,
                                                                                    bool autoSelect, QString networkId,
                                                                                    QString nodeId,
                                                                                    qint64 setupTimeoutMs) = 0;
    virtual QCoro::Task<> disposeStream() = 0;
    virtual void beginPortHealthConfigGeneration(const QString& reason) = 0;
    virtual void resetPortHealthObservation(const QString& reason) = 0;
    virtual void pausePortHealthReporting(bool preserveUnhealthy, const QString& reason) = 0;
    virtual bool isUdpProbeHealthy() const = 0;
    // The automatic-selection flag of the open stream; none without one.
    virtual std::optional<bool> currentStreamAutoSelect() const = 0;
    virtual bool hasCurrentStream() const = 0;
    virtual bool currentStreamHasRecentMessage() const = 0;
    // Reconnects the open stream at once with the backoff reset.
    virtual QCoro::Task<> reconnectNow() = 0;
};

// Turns an online configuration into tunnel parameters and runs what stands beside the tunnel.
class TunnelConfigProcessor {
public:
    virtual ~TunnelConfigProcessor() = default;
    virtual QCoro::Task<> processOnlineConfig(ControlStreamMessage message) = 0;
    // The relay of traffic obfuscation, when the processed configuration asks for it.
    virtual QCoro::Task<> startTrafficObfuscation() = 0;
    virtual QCoro::Task<> stopTrafficObfuscation() = 0;
    // The first address of a name lookup as text; throws "Could not resolve hostname: <name>".
    virtual QCoro::Task<QString> resolveHost(QString name) = 0;
    // The account's traffic used, as the manager reported it on the stream.
    virtual void updateTrafficUsed(qint64 bytes) = 0;
};

// The tunnel plug-in's channels: the one shared object and fresh ones for a facade.
class TunnelChannels {
public:
    virtual ~TunnelChannels() = default;
    virtual TunnelPluginInterface* shared() = 0;
    virtual std::unique_ptr<TunnelPluginInterface> makeChannel() = 0;
};

// One readiness probe through the tunnel.
class TunnelReadinessProbe {
public:
    virtual ~TunnelReadinessProbe() = default;
    virtual QCoro::Task<bool> probeOnce(QString host, int port) = 0;
};

// The start-up's removal of a tunnel service left by an earlier run. A tunnel start awaits its end
// before it touches the service, so that the old service's stop and delete never meet the new one.
class StaleServiceCleanup {
public:
    virtual ~StaleServiceCleanup() = default;
    // Resumes once the removal has ended, whatever its outcome; starts it when it has not started.
    virtual QCoro::Task<> finished() = 0;
};

// The native control-stream events: their listener and the disconnect dialog.
class TunnelStreamEvents {
public:
    virtual ~TunnelStreamEvents() = default;
    virtual QCoro::Task<> addGrpcStreamListener(TunnelPluginInterface* plugin) = 0;
    virtual QCoro::Task<> showDisconnectDialogIfNeeded(int code) = 0;
};
