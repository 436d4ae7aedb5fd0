#pragma once

#include "shared/net/check_version_compatibility.h"
#include "shared/net/grpc_init_error_type.h"
#include "shared/net/net_services.h"

#include "kit/async.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace net {

class DoroClientStub;
class ManagedChannel;

// How long each stage of joining a manager may take.
struct StageLimits {
    std::chrono::milliseconds initConnect;        // "init.getConnection"
    std::chrono::milliseconds initPing;           // "init.ping"
    std::chrono::milliseconds probeConnect;       // "tlsDetect", "plaintextProbe.getConnection"
    std::chrono::milliseconds probePing;          // "plaintextProbe.ping"
    std::chrono::milliseconds temporaryShutdown;  // a candidate or probe channel
    std::chrono::milliseconds shutdown;           // the live channel
    std::chrono::milliseconds reconnectShutdown;  // "reconnect.shutdown"
    std::chrono::milliseconds reconnectBudget;    // a whole reconnect
};
inline constexpr StageLimits kStageLimits{
    std::chrono::milliseconds(8'000), std::chrono::milliseconds(12'000), std::chrono::milliseconds(5'000),
    std::chrono::milliseconds(8'000), std::chrono::milliseconds(2'000),  std::chrono::milliseconds(5'000),
    std::chrono::milliseconds(5'000), std::chrono::milliseconds(30'000),
};

// The single owner of the connection to the manager: endpoint, TLS choice, the live channel
// with its stub, and the generations that let newer work overrule older work.
class GrpcClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useTls READ useTls NOTIFY useTlsChanged)

public:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::optional<Clock::time_point>;

    // `services` with its optional collaborators filled by their refusing stand-ins.
    explicit GrpcClient(NetServices services, QObject* parent = nullptr);
    ~GrpcClient() override;

    // Joins the manager at "host" or "host:port", then runs the version check when asked.
    QCoro::Task<GrpcInitErrorType> initializeGrpcFromAddress(QString address, bool checkVersion,
                                                             bool invalidatePendingRequests = true);
    // One connect attempt with the current endpoint (connectionError when `generation` is stale).
    QCoro::Task<GrpcInitErrorType> init(bool detectTls, quint64 generation, QString managerAddress = {},
                                        Deadline deadline = std::nullopt);
    // Whether the manager speaks TLS, decided by a handshake before any call; throws when it
    // cannot be reached, or speaks TLS with a certificate that is not trusted.
    QCoro::Task<bool> autoDetectTls(Deadline deadline);
    // Runs or joins the one reconnect; see the rules in the implementation.
    QCoro::Task<> reconnect();
    // True when calls can be made now; never throws.
    QCoro::Task<bool> ensureReady();
    // Closes the live channel; rethrows a timeout after logging it.
    QCoro::Task<> shutdown(QString source = QStringLiteral("manual"),
                           std::chrono::milliseconds timeout = kStageLimits.shutdown);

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
    // Makes the next connection attempt start with TLS again.
    void resetTlsChoice() { setUseTls(true); }
    bool tlsConfirmed() const { return tlsConfirmed_; }
    bool grpcConnected() const { return grpcConnected_; }
    // A call on the live channel answered: the client is connected.
    void markCallSucceeded() { grpcConnected_ = channel_ != nullptr; }
    // A call failed in a way that means the transport is gone.
    void markTransportGone() { grpcConnected_ = false; }
    bool hasConfiguredEndpoint() const { return !grpcHost_.isEmpty() && grpcPort_ != 0; }
    quint64 apiRequestGeneration() const { return apiRequests_.current(); }
    quint64 operationGeneration() const { return operations_.current(); }
    int initInFlight() const { return initInFlight_; }
    bool reconnecting() const { return reconnecting_; }

    const NetServices& services() const { return services_; }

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
    // One Ping over plaintext on a channel of its own; throws what it met.
    QCoro::Task<bool> plaintextProbe(Deadline deadline);
    QCoro::Task<> runReconnectFlight();
    QCoro::Task<> reconnectAttempt();
    static QCoro::Task<> reconnectBody(QPointer<GrpcClient> client, kit::Completer<> outcome);
    static QCoro::Task<> forward(kit::Completer<> from, kit::Completer<> to);
    QCoro::Task<bool> restoreEndpointAndConnect();
    static QCoro::Task<> shutdownTemporaryChannel(std::shared_ptr<ManagedChannel> channel, Deadline deadline,
                                                  QString source);
    void setUseTls(bool useTls);
    void seedUseTlsFromCache();
    bool isCurrent(quint64 generation) const { return operations_.isCurrent(generation); }
    // Whether the host was once verified over TLS: it is never tried in plaintext again.
    bool hostPinnedToTls() const;

    NetServices services_;
    std::shared_ptr<DoroClientStub> stub_;
    std::shared_ptr<ManagedChannel> channel_;
    bool grpcConnected_ = false;
    bool useTls_ = true;
    bool tlsConfirmed_ = false;
    QString grpcHost_;
    int grpcPort_ = 0;
    CheckVersionCompatibility versionCheck_;
    // The callers of one reconnect share its result; invalidatePendingApiRequests() releases them
    // early through `reconnectRelease_` while the body runs on to its end.
    kit::SingleFlight<void> reconnectFlight_;
    std::optional<kit::Completer<>> reconnectRelease_;
    std::optional<kit::Completer<>> bodyOutcome_;
    bool reconnecting_ = false;
    kit::Generation operations_;
    kit::Generation apiRequests_;
    int initInFlight_ = 0;
};

}  // namespace net
