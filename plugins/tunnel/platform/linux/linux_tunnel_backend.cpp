/*
 * Runs the tunnel through a separate service process and keeps at most one TunnelServiceClient as
 * the link to it. start() launches a new service, while stop() and adoptRunningService() can
 * attach to one that is already running under the same name. Stages, health and loss reported by
 * the client are forwarded as this object's own signals. client_ is the shared state: it decides
 * holdsTunnel() and is what statistics() and stop() talk to. The coroutines may resume after this
 * object is gone, so those that touch members after a wait check a QPointer to it first.
 */
#include "linux_tunnel_backend.h"

#include "service_control.h"
#include "service_request.h"
#include "tunnel_service_client.h"

#include "plugins/tunnel/wg_config.h"

#include <QFile>
#include <QJsonObject>

namespace tunnel {

namespace {

// Kept out of the coroutines: GCC 12 mishandles initializer lists inside them.
QJsonObject statsCommand() { return QJsonObject{{QStringLiteral("cmd"), QStringLiteral("stats")}}; }
QJsonObject statusCommand() { return QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}; }

// The service's own waits (wireguard-go's start, its interface) stay within this.
constexpr int kBringUpWaitMs = 15000;

}  // namespace

std::unique_ptr<TunnelBackend> createTunnelBackend(const QString& servicePath) {
    return std::make_unique<LinuxTunnelBackend>(servicePath);
}

LinuxTunnelBackend::LinuxTunnelBackend(QString servicePath, QObject* parent)
    : TunnelBackend(parent), servicePath_(std::move(servicePath)) {}

// The service's interface carries the service's name, so the name has to satisfy the rules for
// interface names.
bool LinuxTunnelBackend::isValidServiceName(const QString& name) const { return isValidInterfaceName(name); }

// The request is validated and a running service ruled out before any stage is emitted or client
// created, so these two refusals leave the object as it was.
QCoro::Task<TunnelBackend::StartResult> LinuxTunnelBackend::start(StartRequest r) {
    QString error;
    if (!ServiceRequest::validate(r.config, r.managerIp, r.serverIp, r.dnsServers, r.splitDomains, &error))
        co_return StartResult{StartError::InvalidConfig, error};
    const TunnelServiceControl::Status existing = TunnelServiceControl(serviceName_).query();
    if (existing.pid > 0)
        co_return StartResult{
            StartError::ServiceRunning,
            QStringLiteral("the tunnel service %1 is already running (pid %2)").arg(serviceName_).arg(existing.pid)};

    QPointer<LinuxTunnelBackend> self(this);
    emit stageChanged(Stage::Preparing, {}, 0);
    auto* client = new TunnelServiceClient(servicePath_, serviceName_, this);
    client_ = client;
    // The signals are connected before launch(), so stages reported while the service is starting
    // are forwarded too.
    connect(client, &TunnelServiceClient::stageChanged, this, &LinuxTunnelBackend::onServiceStage);
    connect(client, &TunnelServiceClient::healthChanged, this, &TunnelBackend::healthChanged);
    connect(client, &TunnelServiceClient::lost, this, &LinuxTunnelBackend::onServiceLost);

    bool denied = false;
    QByteArray request = ServiceRequest::encode(r.config, r.managerIp, r.serverIp, r.dnsServers, r.splitDomains);
    // The request must be encoded before this line, since r.config holds only zero characters
    // afterwards. Overwriting it here keeps the text from staying in the coroutine's frame during
    // the waits below.
    r.config.fill(QLatin1Char('\0'));
    const QString launchError = co_await client->launch(std::move(request), &denied);
    // Tested before anything else after the wait, because dropClient() and the signals need a
    // living object.
    if (!self) co_return StartResult{StartError::Failed, QStringLiteral("cancelled")};
    if (!launchError.isEmpty()) {
        // Dropping the client makes holdsTunnel() false again after a failed launch.
        dropClient();
        co_return StartResult{denied ? StartError::Denied : StartError::Failed, launchError};
    }
    // The start is answered once the service has finished bringing the tunnel up (its outcome
    // arrives as stages either way): the caller's first packets then go through a tunnel that
    // is up instead of being dropped.
    if (QPointer<TunnelServiceClient> started = client) {
        // The outcome of this wait is not examined. Callers learn of a failed bring-up from
        // stageChanged and not from the returned StartResult.
        auto bringUp = started->waitForBringUp(kBringUpWaitMs);
        co_await std::move(bringUp);
    }
    if (!self) co_return StartResult{StartError::Failed, QStringLiteral("cancelled")};
    co_return StartResult{};
}

void LinuxTunnelBackend::onServiceStage(const QString& code, const QString& error, qint64 connectedAtMs) {
    // A code the plug-in does not report is dropped.
    if (const std::optional<Stage> stage = stageFromCode(code)) emit stageChanged(*stage, error, connectedAtMs);
}

void LinuxTunnelBackend::onServiceLost() {
    // The client is dropped before the signal goes out, so a slot connected to lost() already sees
    // holdsTunnel() as false.
    dropClient();
    emit lost();
}

void LinuxTunnelBackend::dropClient() {
    // Deletion is deferred because this can run inside a signal of the client itself, as in
    // onServiceLost(). client_ is cleared at once, without waiting for the deletion.
    if (client_) client_->deleteLater();
    client_ = nullptr;
}

// Having nothing to stop counts as success. If the service does not go away, client_ is kept, so a
// later stop() can try again on the same connection.
QCoro::Task<TunnelBackend::StopResult> LinuxTunnelBackend::stop() {
    QPointer<LinuxTunnelBackend> self(this);
    if (!client_) {
        // A service of this name left by an earlier client is stopped too.
        if (TunnelServiceControl(serviceName_).query().pid <= 0) co_return StopResult{};
        const QString error = co_await adopt();
        if (!self) co_return StopResult{false, QStringLiteral("cancelled")};
        if (!error.isEmpty()) co_return StopResult{false, error};
    }
    // A QPointer copy is taken because client_ can be dropped while stop() is waiting, for example
    // when the service is reported lost.
    QPointer<TunnelServiceClient> client = client_;
    if (!client) co_return StopResult{};
    emit stageChanged(Stage::Disconnecting, {}, 0);
    const bool gone = co_await client->stop();
    if (!self) co_return StopResult{false, QStringLiteral("cancelled")};
    if (!gone) co_return StopResult{false, QStringLiteral("the tunnel service did not stop")};
    dropClient();
    co_return StopResult{};
}

QCoro::Task<QString> LinuxTunnelBackend::adopt() {
    QPointer<LinuxTunnelBackend> self(this);
    auto* adopted = new TunnelServiceClient(servicePath_, serviceName_, this);
    const QString error = co_await adopted->attach();
    if (!self) co_return QStringLiteral("cancelled");
    // client_ is tested again after the wait, since another call may have set it in the meantime.
    // The newcomer is then discarded, so that one client stays in charge.
    if (!error.isEmpty() || client_) {
        adopted->deleteLater();
        co_return error.isEmpty() ? QStringLiteral("a tunnel is held already") : error;
    }
    // The new client becomes client_ and is connected only after attach() has succeeded. Stages
    // reported before that are not forwarded, which is why adoptRunningService() asks for the
    // current stage itself.
    client_ = adopted;
    connect(adopted, &TunnelServiceClient::stageChanged, this, &LinuxTunnelBackend::onServiceStage);
    connect(adopted, &TunnelServiceClient::healthChanged, this, &TunnelBackend::healthChanged);
    connect(adopted, &TunnelServiceClient::lost, this, &LinuxTunnelBackend::onServiceLost);
    co_return QString();
}

// Gives the stage of a service that was already running, or nullopt if a client is held, no
// service runs or a step fails. Once adopt() has succeeded client_ stays set, even if the status
// request then gives nullopt.
QCoro::Task<std::optional<Stage>> LinuxTunnelBackend::adoptRunningService() {
    QPointer<LinuxTunnelBackend> self(this);
    if (client_ || TunnelServiceControl(serviceName_).query().pid <= 0) co_return std::nullopt;
    const QString error = co_await adopt();
    if (!self || !error.isEmpty()) co_return std::nullopt;
    QPointer<TunnelServiceClient> client = client_;
    if (!client) co_return std::nullopt;
    const auto reply = co_await client->request(statusCommand(), 3000);
    if (!self || !reply || !reply->value(QLatin1String("ok")).toBool()) co_return std::nullopt;
    const std::optional<Stage> stage = stageFromCode(reply->value(QLatin1String("stage")).toString());
    if (!stage) co_return std::nullopt;
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far above a
    // present-day time in milliseconds.
    emit stageChanged(*stage, {}, static_cast<qint64>(reply->value(QLatin1String("connectedAtMs")).toDouble()));
    co_return stage;
}

QCoro::Task<std::optional<TrafficTotals>> LinuxTunnelBackend::statistics() {
    QPointer<TunnelServiceClient> client = client_;
    if (!client) co_return std::nullopt;
    // No check of this object is needed after the wait, as only the reply is used from here on.
    const auto reply = co_await client->request(statsCommand(), 3000);
    if (!reply || !reply->value(QLatin1String("ok")).toBool()) co_return std::nullopt;
    co_return TrafficTotals{static_cast<qint64>(reply->value(QLatin1String("tx")).toDouble()),
                            static_cast<qint64>(reply->value(QLatin1String("rx")).toDouble())};
}

QString LinuxTunnelBackend::keptServiceLog() const {
    QFile f(ServicePaths::keptLogFile(serviceName_));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // At most the first 65536 bytes are returned. A file that cannot be opened and an empty one
    // both give an empty string.
    return QString::fromUtf8(f.read(64 * 1024));
}

}  // namespace tunnel
