#pragma once

#include "doro/bindings/services/windows_port_health_reporter.h"

#include "shared/net/stream/manager_stream_calls.h"
#include "shared/net/stream/manager_stream_transport.h"
#include "shared/net/stream/resilient_grpc_stream.h"

#include "kit/async.h"
#include "kit/async_mutex.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class VirtualNetwork;
class VpnService;
namespace net {
class GrpcClient;
}

// What the control stream needs of the connection controller.
class StreamConnectionControl {
public:
    virtual ~StreamConnectionControl() = default;
    virtual QCoro::Task<> userDisconnect() = 0;
    virtual void updateUdpProbeLatency(qint64 ms) = 0;
};

// Receives the messages of a connect after its setup, and the errors of a first connect's setup.
class OnlineConfigSink {
public:
    virtual ~OnlineConfigSink() = default;
    virtual void onConfig(const ControlStreamMessage& message) = 0;
    virtual void onSetupError(const net::NetError& error) { Q_UNUSED(error); }
};

// The one owner of the control stream (`ClientConnectTunnel`): opens it for a connect with a new
// key pair, waits for the first configuration, and decides what a stream error means (MFA,
// token refresh, logout). Lives for the whole process, on the UI thread.
class GrpcStreamClient : public QObject, private ControlStreamTarget, private PortHealthOwner {
    Q_OBJECT
public:
    static constexpr qint64 kPingTimeoutMs = 15'000;
    static constexpr qint64 kSetupTimeoutMs = 30'000;

    // `grpc` and `network` outlive the client; the tunnel service and the connection controller
    // are looked up in the registry when needed.
    GrpcStreamClient(net::GrpcClient* grpc, VirtualNetwork* network, QObject* parent = nullptr);
    ~GrpcStreamClient() override;

    // A connect: the first configuration, or none. Never throws.
    QCoro::Task<std::optional<ControlStreamMessage>> clientNodeOnline(OnlineConfigSink* sink, bool autoSelect,
                                                                      bool isReconnect, QString networkId,
                                                                      QString serviceNodeId);
    // A node switch on the current key; a failure to start the stream is thrown.
    QCoro::Task<std::optional<ControlStreamMessage>> switchClientNodeOnline(OnlineConfigSink* sink, bool autoSelect,
                                                                            QString networkId, QString serviceNodeId,
                                                                            qint64 setupTimeoutMs = kSetupTimeoutMs);
    QCoro::Task<> disposeStream();
    // A silent reconnect of a stream that has been quiet for 20 s; nothing otherwise.
    QCoro::Task<> requestGrpcStreamReconnectNow();

    // Port-health glue.
    void beginPortHealthConfigGeneration(const QString& reason);
    void resetPortHealthObservation(const QString& reason);
    void pausePortHealthReporting(bool preserveUnhealthy, const QString& reason, bool keepProbe = false);
    bool isUdpProbeHealthy() const;
    bool hasConnectionUnhealthyState() const override;
    WindowsPortHealthReporter* healthReporter();

    ResilientGrpcStream* currentStream() const { return stream_.get(); }
    // The manager client's collaborators (logout, toasts, tokens).
    const net::NetServices& managerServices() const { return calls_.services(); }
    QString selectedServerId() const override;
    bool hiddenReconnectPending() const { return hiddenReconnectPending_; }

private:
    class Setup;
    class Callbacks;

    QCoro::Task<std::optional<ControlStreamMessage>> initAndWaitForSetup(QString publicKey, QString networkId,
                                                                         QString serviceNodeId, bool autoSelect,
                                                                         OnlineConfigSink* sink, bool reportErrors,
                                                                         bool isReconnect, qint64 setupTimeoutMs);
    QCoro::Task<> initStream(ResilientGrpcStream::Params params, std::shared_ptr<Callbacks> callbacks);
    QCoro::Task<> disposeThenEndSetup(std::shared_ptr<Callbacks> callbacks);
    QCoro::Task<> enqueue(QString label, std::function<QCoro::Task<>()> operation);
    QCoro::Task<> disposeInternal();
    QCoro::Task<> handleStreamError(std::shared_ptr<Callbacks> callbacks, net::NetError error);
    void handleOnlineConfigError(const QString& text);
    VpnService* vpnService() const;
    StreamConnectionControl* connectionControl() const;

    // ControlStreamTarget
    Endpoint endpoint() const override;
    ControlStreamRequest request() const override;

    // PortHealthOwner
    qint64 tunnelRxBytes() const override;
    void updateUdpProbeLatency(qint64 ms) override;
    void requestGrpcStreamReconnectBurstNow() override;
    QString streamNetworkId() const override;
    QString serviceVirtualIp() const override;
    qint64 probePort() const override;
    QString nodeEndpoint() const override;
    QString accessToken() const override;
    QCoro::Task<bool> prepareUnhealthyPortReport() override;
    QCoro::Task<> handleUnhealthyPortReported() override;
    void cancelUnhealthyPortReport(bool resumePendingConfig) override;
    QCoro::Task<> clientReport(QString networkId, QString serviceNodeId, qint64 port, QString token) override;

    net::ManagerStreamCalls calls_;
    VirtualNetwork* network_;
    ManagerStreamTransport transport_;
    std::unique_ptr<ResilientGrpcStream> stream_;
    std::shared_ptr<Callbacks> callbacks_;
    std::shared_ptr<Callbacks> fallback_;  // the callbacks the current stream was made with
    bool hiddenReconnectPending_ = false;
    kit::AsyncMutex lifecycle_;
    std::unique_ptr<RealNetworkCache> realNetwork_;
    std::unique_ptr<WindowsPortHealthReporter> healthReporter_;
};
