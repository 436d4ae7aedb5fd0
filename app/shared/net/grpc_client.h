#pragma once

#include "shared/net/check_version_compatibility.h"
#include "shared/net/doro_client_stub.h"
#include "shared/net/grpc_channel.h"
#include "shared/net/grpc_init_error_type.h"

#include "kit/async.h"
#include "kit/async_mutex.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace net {

// The single owner of the connection to the manager: endpoint, TLS choice, the live channel
// with its stub, and the generations that let newer work overrule older work.
class GrpcClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useTls READ useTls NOTIFY useTlsChanged)

public:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::optional<Clock::time_point>;

    static constexpr std::chrono::milliseconds kReconnectBudget{30'000};

    explicit GrpcClient(QObject* parent = nullptr);
    ~GrpcClient() override;

    // Joins the manager at "host" or "host:port", then runs the version check when asked.
    QCoro::Task<GrpcInitErrorType> initializeGrpcFromAddress(QString address, bool checkVersion,
                                                             bool invalidatePendingRequests = true);
    // One connect attempt with the current endpoint (connectionError when `generation` is stale).
    QCoro::Task<GrpcInitErrorType> init(bool detectTls, quint64 generation, QString managerAddress = {},
                                        Deadline deadline = std::nullopt);
    // Whether the manager speaks TLS; throws when it can be reached neither way.
    QCoro::Task<bool> autoDetectTls(Deadline deadline);
    // Runs or joins the one reconnect; see the rules in the implementation.
    QCoro::Task<> reconnect();
    // True when calls can be made now; never throws.
    QCoro::Task<bool> ensureReady();
    // Closes the live channel; rethrows a timeout after logging it.
    QCoro::Task<> shutdown(QString source = QStringLiteral("manual"),
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    void cancelReconnect(const QString& reason);
    void invalidatePendingApiRequests(const QString& reason);
    void setOnSwitchManager(std::function<void()> callback) { versionCheck_.setOnSwitchManager(std::move(callback)); }

    // The stub on the current channel; throws std::logic_error before the first connect.
    DoroClientStub& stub() const;
    bool hasStub() const { return stub_ != nullptr; }
    std::shared_ptr<ManagedChannel> liveChannel() const { return channel_; }

    const QString& grpcHost() const { return grpcHost_; }
    int grpcPort() const { return grpcPort_; }
    bool useTls() const { return useTls_; }
    bool tlsConfirmed() const { return tlsConfirmed_; }
    bool grpcConnected() const { return grpcConnected_; }
    void setGrpcConnected(bool connected) { grpcConnected_ = connected; }
    bool hasConfiguredEndpoint() const { return !grpcHost_.isEmpty() && grpcPort_ != 0; }
    quint64 apiRequestGeneration() const { return apiRequestGeneration_; }
    quint64 operationGeneration() const { return operationGeneration_; }
    int initInFlight() const { return initInFlight_; }
    bool reconnecting() const { return reconnecting_; }

    // No manager address is kept out of the tunnel on this platform.
    QString ensureManagerExcludeIp() const { return {}; }
    // Never armed on this platform: returns at once.
    QCoro::Task<> waitForAppleColdStartRecovery() { co_return; }

    // The time a stage may take: its own limit, trimmed to what is left of `deadline`;
    // throws "gRPC deadline exceeded before <stage>" when nothing is left.
    static std::chrono::milliseconds stageTimeout(Deadline deadline, std::chrono::milliseconds limit,
                                                  const QString& stage);

signals:
    void useTlsChanged(bool useTls);

private:
    QCoro::Task<GrpcInitErrorType> runInit(bool detectTls, quint64 generation, QString managerAddress,
                                           Deadline deadline);
    QCoro::Task<GrpcInitErrorType> connectApplyingTlsStrategy(quint64 generation, QString managerAddress,
                                                              Deadline deadline);
    QCoro::Task<bool> probe(bool tls, Deadline deadline);
    QCoro::Task<> reconnectBody(std::shared_ptr<kit::Completer<>> release);
    static QCoro::Task<> runReconnectBody(QPointer<GrpcClient> client, std::shared_ptr<kit::Completer<>> release,
                                          kit::Completer<> either);
    static QCoro::Task<> waitForRelease(std::shared_ptr<kit::Completer<>> release, kit::Completer<> either);
    QCoro::Task<bool> restoreEndpointAndConnect();
    static QCoro::Task<> shutdownTemporaryChannel(std::shared_ptr<ManagedChannel> channel, Deadline deadline,
                                                  QString source);
    void setUseTls(bool useTls);
    void seedUseTlsFromCache();
    bool isCurrent(quint64 generation) const { return generation == operationGeneration_; }
    // Whether the host was once verified over TLS: it is never tried in plaintext again.
    bool hostPinnedToTls() const;

    std::shared_ptr<DoroClientStub> stub_;
    std::shared_ptr<ManagedChannel> channel_;
    bool grpcConnected_ = false;
    bool useTls_ = true;
    bool tlsConfirmed_ = false;
    QString grpcHost_;
    int grpcPort_ = 0;
    CheckVersionCompatibility versionCheck_;
    kit::AsyncMutex reconnectLock_;
    bool reconnecting_ = false;
    std::shared_ptr<kit::Completer<>> reconnectCompleter_;
    std::shared_ptr<kit::Completer<>> reconnectInitiatorRelease_;
    quint64 operationGeneration_ = 0;
    int initInFlight_ = 0;
    quint64 apiRequestGeneration_ = 0;
};

}  // namespace net
