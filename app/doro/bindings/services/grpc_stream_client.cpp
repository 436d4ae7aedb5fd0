/*
 * Keeps the control stream open and turns its first configuration into the result of a connect or
 * switch. Both run through `initAndWaitForSetup`, which starts the stream under the lifecycle
 * lock, then waits on that start's `Callbacks` until a configuration, an early end or the timeout
 * completes it. Later messages go to the sink. Stream errors are sorted into a required MFA step,
 * an expired token and the rest. The same object owns the port health reporter and answers its
 * questions from the stream, the network model and the VpnService.
 */
#include "doro/bindings/services/grpc_stream_client.h"

#include "doro/main/service_query.h"

#include "shared/modules/connection/traffic_stats_manager.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/network_watch.h"
#include "shared/models/virtual_network.h"
#include "shared/models/virtual_network_keys.h"
#include "shared/modules/connection/vpn_service.h"
#include "shared/net/grpc_error_message.h"
#include "shared/net/net_services.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/exception_text.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QRegularExpression>

namespace {

const QString kGrpcStreamClientTag = QStringLiteral("grpc.client.stream");
// Searched for in the lower-cased error text as well as compared with the error code, so it has to
// stay in lower case.
const QString kMfaCode = QStringLiteral("shared.auth.mfa.needed");

// A connect action without a configuration does not count as setup and goes to the sink like other
// messages.
bool isSetupMessage(const ControlStreamMessage& m) { return m.action == StreamAction::connect && m.onlineConfig; }

// The first configuration of a connect is usable only with an endpoint and a timestamp.
std::optional<ControlStreamMessage> usable(const ControlStreamMessage& m) {
    // The empty message that stands for a setup ended without a configuration becomes nullopt
    // here. A configuration with an endpoint but timestamp 0 is refused too.
    if (!m.onlineConfig || m.onlineConfig->serviceEndpoint.isEmpty() || m.timestamp == 0) return std::nullopt;
    return m;
}

}  // namespace

// The callbacks of one stream start: the sink, and the wait for the setup message.
class GrpcStreamClient::Callbacks : public ResilientStreamListener {
public:
    Callbacks(GrpcStreamClient* client, OnlineConfigSink* sink, bool reportErrors, bool isReconnect)
        : client_(client), sink_(sink), reportErrors_(reportErrors), isReconnect_(isReconnect) {
        // A connect holds its setup open from the start. For a reconnect or switch this stays
        // false, so `setupOpen()` is false and the wait ends through the `wrapperDone_` branch or
        // the timeout.
        holdsSetup_ = !isReconnect;
    }

    // What `initAndWaitForSetup` awaits. An empty message means that the setup ended without a
    // configuration.
    kit::Completer<ControlStreamMessage> result;

    bool setupOpen() const { return holdsSetup_ && !result.isCompleted(); }
    void completeSetup(const ControlStreamMessage& m) {
        result.complete(m);
        // From here on a stream error or a disconnect is no longer reported to the sink as a setup
        // error.
        holdsSetup_ = false;
    }

    void onConnected() override {
        kit::logDebug(kGrpcStreamClientTag, QStringLiteral("ResilientGrpcStream connected"));
    }

    void onData(const ControlStreamMessage& m) override {
        if (!client_) return;
        // The first message after a silent reconnect shows that the stream is alive again. The
        // flag is cleared before the call, so the service hears of it once per request.
        if (client_->hiddenReconnectPending_) {
            client_->hiddenReconnectPending_ = false;
            if (auto* vpn = client_->vpnService()) vpn->onGrpcStreamRecovered();
        }
        // A disconnect during a connect ends the wait at once instead of letting it run into the
        // timeout. There is no return here: the message still goes on to the sink.
        if (m.action == StreamAction::disconnect && setupOpen()) completeSetup(ControlStreamMessage());
        if (isSetupMessage(m)) {
            // The first configuration of a connect goes to the awaiting caller and not to the
            // sink, so it is not applied twice. A second one finds the setup closed and reaches
            // the sink below.
            if (setupOpen()) {
                completeSetup(m);
                kit::logInfo(kGrpcStreamClientTag,
                             QStringLiteral("ResilientGrpcStream setup completed by online config"));
                return;
            }
            kit::logInfo(kGrpcStreamClientTag, QStringLiteral("ResilientGrpcStream online config callback dispatched"));
        }
        // A reconnect or switch waits for its first configuration here, without passing it on.
        if (isReconnect_ && !wrapperDone_ && isSetupMessage(m)) {
            // Set on the first configuration, so the second and later ones do reach the sink.
            wrapperDone_ = true;
            result.complete(m);
            return;
        }
        if (sink_) sink_->onConfig(m);
    }

    QCoro::Task<> onError(net::NetError error) override {
        // Passing the shared pointer keeps these callbacks alive while the handler is suspended,
        // even if another start replaces them in the client meanwhile.
        if (client_) co_await client_->handleStreamError(self_.lock(), std::move(error));
    }

    QCoro::Task<> onDisconnected() override {
        // `holdsSetup_` is cleared once the setup completes, so a stream that ends later is just
        // logged. Reconnects and switches have `reportErrors_` false and stay silent here.
        if (reportErrors_ && holdsSetup_ && sink_) {
            kit::logWarning(kGrpcStreamClientTag, QStringLiteral("stream ended during setup"));
            sink_->onSetupError(net::NetError::exception(QString()));
        }
        kit::logDebug(kGrpcStreamClientTag, QStringLiteral("ResilientGrpcStream disconnected"));
        co_return;
    }

    void onReconnecting(const std::optional<net::NetError>& error) override {
        if (!client_) return;
        // This reconnect is announced to the service, so its recovery comes through `onRecovered`;
        // a flag left set would make `onData` report it as well.
        client_->hiddenReconnectPending_ = false;
        // Stops the probe but keeps an unhealthy state, so the reconnect does not wipe out what
        // was already observed.
        if (client_->healthReporter_) client_->healthReporter_->stop(false, true);
        if (auto* vpn = client_->vpnService())
            vpn->onGrpcStreamReconnecting(error ? std::make_exception_ptr(net::NetException(*error)) : nullptr);
    }

    void onRecovered() override {
        if (!client_) return;
        if (auto* vpn = client_->vpnService()) vpn->onGrpcStreamRecovered();
    }

    bool reportErrors() const { return reportErrors_; }
    bool holdsSetup() const { return holdsSetup_; }
    OnlineConfigSink* sink() const { return sink_; }
    void setSelf(const std::shared_ptr<Callbacks>& self) { self_ = self; }

private:
    // Guarded because a pending timer or coroutine can hold these callbacks after the client is
    // gone.
    QPointer<GrpcStreamClient> client_;
    // Not owned: the sink has to stay alive as long as this start can still deliver messages or
    // errors.
    OnlineConfigSink* sink_;
    bool reportErrors_;
    bool isReconnect_;
    bool holdsSetup_ = false;
    bool wrapperDone_ = false;
    // Weak, since a strong reference to itself would keep the object alive forever.
    std::weak_ptr<Callbacks> self_;
};

namespace {
// The connectivity watch's last answer.
class WatchedRealNetwork : public RealNetworkCache {
public:
    bool hasRealNetworkCached() override { return NetworkWatch::instance().hasRealNetworkCached(); }
};
}  // namespace

GrpcStreamClient::GrpcStreamClient(net::GrpcClient* grpc, VirtualNetwork* network, QObject* parent)
    : QObject(parent),
      calls_(grpc),
      network_(network),
      transport_(this),
      realNetwork_(std::make_unique<WatchedRealNetwork>()) {}

GrpcStreamClient::~GrpcStreamClient() = default;

QString GrpcStreamClient::accessToken() const { return calls_.accessToken(); }

// Looked up at each call, so the client can be made before the service is registered; callers have
// to handle null.
VpnService* GrpcStreamClient::vpnService() const {
    auto& deps = kit::Deps::instance();
    return deps.isRegistered<VpnService>() ? deps.find<VpnService>() : nullptr;
}

qint64 GrpcStreamClient::tunnelRxBytes() const { return TrafficStatsManager::instance().sessionReceivedBytes(); }

StreamConnectionControl* GrpcStreamClient::connectionControl() const {
    auto& deps = kit::Deps::instance();
    return deps.isRegistered<StreamConnectionControl>() ? deps.find<StreamConnectionControl>() : nullptr;
}

ControlStreamTarget::Endpoint GrpcStreamClient::endpoint() const { return calls_.endpoint(); }

ControlStreamRequest GrpcStreamClient::request() const {
    // Built from the running stream's parameters and the token as read now, so a request made
    // after a token refresh carries the new one. Without a stream the parameters are defaults.
    const auto& p = stream_ ? stream_->params() : ResilientGrpcStream::Params{};
    ControlStreamRequest r;
    r.accessToken = accessToken();
    r.networkId = p.networkId;
    // With automatic selection the node id is left unset, even if the stream was started with one.
    if (!p.autoSelect) r.serviceNodeId = p.serviceNodeId;
    r.wireGuardPublicKey = p.publicKey;
    r.sshPublicKey = p.publicKey;
    return r;
}

QCoro::Task<> GrpcStreamClient::enqueue(QString label, std::function<QCoro::Task<>()> operation) {
    // Held until the operation has finished, so starts and disposals run one after another. An
    // operation must not await `enqueue` itself, as it would wait for its own lock;
    // `disposeInternal` and `initStream` therefore stop the stream directly.
    auto lock = co_await lifecycle_.lock();
    try {
        co_await operation();
    } catch (...) {
        kit::logError(
            kGrpcStreamClientTag,
            QStringLiteral("stream lifecycle failed label=%1 error=%2").arg(label, kit::currentExceptionText()));
        throw;
    }
}

// ----- connect -----

QCoro::Task<std::optional<ControlStreamMessage>> GrpcStreamClient::clientNodeOnline(OnlineConfigSink* sink,
                                                                                    bool autoSelect, bool isReconnect,
                                                                                    QString networkId,
                                                                                    QString serviceNodeId) {
    QPointer<GrpcStreamClient> self(this);
    // A connect first checks that the manager answers, and a failed ping ends it with nullopt and
    // no call to the sink. A reconnect skips the check.
    if (!isReconnect) {
        try {
            // The readiness ping of a connect waits 15 s, longer than the table's general ping.
            auto ping = calls_.ping(kPingTimeoutMs);
            if (!co_await std::move(ping)) co_return std::nullopt;
        } catch (...) {
            co_return std::nullopt;
        }
        if (!self) co_return std::nullopt;
    }
    try {
        // Each call makes a new pair, also on a reconnect. The new public key differs from the
        // running stream's, so `initStream` replaces that stream instead of reusing it.
        const WireGuardKeyPair keys = generateWireGuardKeyPair();
        network_->clientPubKey = keys.publicKey;
        network_->clientPrivateKey = keys.privateKey;
        doro::UserLoginStorage::setGrpcPubKey(keys.publicKey);
        const auto m = co_await initAndWaitForSetup(keys.publicKey, networkId, serviceNodeId, autoSelect, sink, true,
                                                    isReconnect, kSetupTimeoutMs);
        if (!m) co_return std::nullopt;
        co_return usable(*m);
    } catch (...) {
        // Exceptions end here as a log entry and nullopt, so the caller sees no difference from a
        // setup that timed out.
        if (self) handleOnlineConfigError(net::netErrorFromCurrentException().toString());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<ControlStreamMessage>> GrpcStreamClient::switchClientNodeOnline(
    OnlineConfigSink* sink, bool autoSelect, QString networkId, QString serviceNodeId, qint64 setupTimeoutMs) {
    // A switch keeps the key pair of the last `clientNodeOnline` and cannot run before one was
    // made. Unlike there, exceptions pass through to the caller, and the sink gets no setup
    // errors.
    const QString key = network_->clientPubKey;
    if (key.isEmpty()) co_return std::nullopt;
    const auto m =
        co_await initAndWaitForSetup(key, networkId, serviceNodeId, autoSelect, sink, false, true, setupTimeoutMs);
    if (!m) co_return std::nullopt;
    co_return usable(*m);
}

// Affects the log alone: an aborted call is silent, known refusals are warnings, and everything
// else is an error.
void GrpcStreamClient::handleOnlineConfigError(const QString& text) {
    static const QRegularExpression notRunning(QStringLiteral("target service node.*is not running"));
    if (text.contains(QStringLiteral("aborted"))) return;
    if (text.contains(QStringLiteral("already online")))
        kit::logWarning(kGrpcStreamClientTag, QStringLiteral("the node is already online"));
    else if (notRunning.match(text).hasMatch())
        kit::logWarning(kGrpcStreamClientTag, QStringLiteral("the target service node is not running"));
    else if (text.contains(QStringLiteral("invalid input parameter")))
        kit::logWarning(kGrpcStreamClientTag, QStringLiteral("unrecognised client id"));
    else if (text.contains(QStringLiteral("target server not in network")))
        kit::logWarning(kGrpcStreamClientTag, QStringLiteral("the target server is not in the current network"));
    else kit::logError(kGrpcStreamClientTag, QStringLiteral("online config failed: ") + text);
}

QCoro::Task<std::optional<ControlStreamMessage>> GrpcStreamClient::initAndWaitForSetup(
    QString publicKey, QString networkId, QString serviceNodeId, bool autoSelect, OnlineConfigSink* sink,
    bool reportErrors, bool isReconnect, qint64 setupTimeoutMs) {
    QPointer<GrpcStreamClient> self(this);
    // For a reconnect errors are not reported to the sink, whatever `reportErrors` says, because
    // its caller handles the missing result.
    auto callbacks = std::make_shared<Callbacks>(this, sink, reportErrors && !isReconnect, isReconnect);
    callbacks->setSelf(callbacks);
    ResilientGrpcStream::Params params{networkId, serviceNodeId, publicKey, autoSelect};
    // Named objects only: GCC 12 destroys some temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> operation = [this, params, callbacks] { return initStream(params, callbacks); };
    auto started = enqueue(QStringLiteral("initClientNodeOnlineStream"), std::move(operation));
    // The setup timeout starts counting after this returns, so time spent waiting for the lock or
    // stopping an old stream does not use it up. A configuration arriving during the start is kept
    // in `result`.
    co_await std::move(started);
    if (!self) co_return std::nullopt;
    // The timer is never cancelled: firing after the setup does nothing.
    kit::Timer::singleShot(setupTimeoutMs, this, [this, callbacks, isReconnect] {
        if (callbacks->result.isCompleted()) return;
        // A late reconnect or switch just ends the wait with an empty message and leaves the
        // stream running. A late connect shows a toast and disposes of the stream before the wait
        // ends.
        if (isReconnect) {
            callbacks->result.complete(ControlStreamMessage());
            return;
        }
        if (auto* toast = calls_.services().toast) toast->show(kit::tr(QStringLiteral("connectionVpnError")));
        kit::spawn(disposeThenEndSetup(callbacks), QStringLiteral("disposeStream"));
    });
    co_return co_await callbacks->result;
}

// The caller's next attempt starts only once the timed-out stream is gone.
QCoro::Task<> GrpcStreamClient::disposeThenEndSetup(std::shared_ptr<Callbacks> callbacks) {
    // A failure is held back until the wait has ended; thrown at once, it would leave the caller
    // of `initAndWaitForSetup` waiting forever.
    std::exception_ptr failure;
    try {
        co_await disposeStream();
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked again because a stream event may have completed the result while the disposal was
    // suspended.
    if (!callbacks->result.isCompleted()) callbacks->result.complete(ControlStreamMessage());
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> GrpcStreamClient::initStream(ResilientGrpcStream::Params params, std::shared_ptr<Callbacks> callbacks) {
    QPointer<GrpcStreamClient> self(this);
    // The stream is reused only when all four parameters match; it is then started again with the
    // new callbacks. A change of one, such as another node with the same key, stops it and makes a
    // new one.
    const bool reuse =
        stream_ && stream_->params().publicKey == params.publicKey && stream_->params().networkId == params.networkId &&
        stream_->params().serviceNodeId == params.serviceNodeId && stream_->params().autoSelect == params.autoSelect;
    if (!reuse) {
        if (stream_) {
            co_await stream_->stop();
            if (!self) co_return;
        }
        // The stream takes a plain pointer, so this member keeps the listener alive for it. A
        // start that reuses the stream leaves it as it is and replaces `callbacks_` alone.
        fallback_ = callbacks;
        stream_ = std::make_unique<ResilientGrpcStream>(&transport_, fallback_.get(), kit::Clock::instance(), params);
    }
    callbacks_ = callbacks;
    co_await stream_->start(callbacks.get());
}

// ----- errors -----

QCoro::Task<> GrpcStreamClient::handleStreamError(std::shared_ptr<Callbacks> callbacks, net::NetError error) {
    QPointer<GrpcStreamClient> self(this);
    kit::logDebug(kGrpcStreamClientTag, QStringLiteral("stream error"));
    const auto code = net::GrpcErrorMessage::getErrorCode(error);
    const QString text = error.toString();
    // Reconnecting cannot satisfy an MFA demand, so the connection is ended, the stream disposed
    // of and then the gate shown. A failing disconnect is logged and does not stop the other two
    // steps.
    if (code == kMfaCode || text.toLower().contains(kMfaCode)) {
        if (auto* control = connectionControl()) {
            try {
                co_await control->userDisconnect();
            } catch (...) {
                kit::logError(kGrpcStreamClientTag,
                              QStringLiteral("userDisconnect failed: ") + kit::currentExceptionText());
            }
            if (!self) co_return;
        }
        co_await disposeStream();
        if (!self) co_return;
        if (auto* gate = calls_.services().mfaGate) gate->present(kMfaCode);
        co_return;
    }
    auto refresh = calls_.refreshToken(error);
    const bool refreshed = co_await std::move(refresh);
    if (!self) co_return;
    if (refreshed) {
        // Hurries the attempt along when the stream is already in a reconnect episode; otherwise
        // its own retry picks up the new token.
        if (stream_ && stream_->reconnectEpisodeActive()) co_await stream_->reconnectNow();
        else kit::logInfo(kGrpcStreamClientTag, QStringLiteral("token refreshed; the stream reconnects on its own"));
        co_return;
    }
    // A token that is still present means the login survived the failed refresh, so the stream is
    // kept and the error merely reported. With an empty token the stream is disposed of at the
    // end, as a retry would have nothing to authorise itself with.
    if (!accessToken().isEmpty()) {
        if (callbacks && callbacks->holdsSetup() && callbacks->reportErrors() && callbacks->sink()) {
            kit::logWarning(kGrpcStreamClientTag, QStringLiteral("stream error during setup"));
            callbacks->sink()->onSetupError(error);
        }
        // Time restrictions will not clear up within the setup, so the wait ends now instead of at
        // the timeout. This comes after the report above because `completeSetup` clears
        // `holdsSetup_`, which that report depends on.
        if (callbacks && text.contains(QStringLiteral("time restrictions")) && callbacks->setupOpen())
            callbacks->completeSetup(ControlStreamMessage());
        co_return;
    }
    co_await disposeStream();
}

// ----- dispose and silent reconnect -----

QCoro::Task<> GrpcStreamClient::disposeStream() {
    return enqueue(QStringLiteral("disposeStream"), [this] { return disposeInternal(); });
}

QCoro::Task<> GrpcStreamClient::disposeInternal() {
    QPointer<GrpcStreamClient> self(this);
    // Cleared so that no later message is taken for the recovery of a silent reconnect that was
    // given up.
    hiddenReconnectPending_ = false;
    if (stream_) {
        try {
            // A failing stop is logged and the stream is dropped anyway, so the next start makes a
            // new one.
            co_await stream_->stop();
        } catch (...) {
            kit::logError(kGrpcStreamClientTag, QStringLiteral("stream stop failed: ") + kit::currentExceptionText());
        }
        if (!self) co_return;
        stream_.reset();
    }
    // Neither the probe nor an unhealthy state is kept, unlike in `onReconnecting`, because the
    // connection they describe is over.
    if (healthReporter_) healthReporter_->stop(false, false);
}

QCoro::Task<> GrpcStreamClient::requestGrpcStreamReconnectNow() {
    // A recent message shows that the stream still works, so it is left alone.
    if (!stream_ || stream_->hasRecentMessage()) co_return;
    // Set before the reconnect starts, so that even its very first message is recognised in
    // `onData` and reported as the recovery.
    hiddenReconnectPending_ = true;
    pausePortHealthReporting(hasConnectionUnhealthyState(), QStringLiteral("hiddenGrpcReconnect"), true);
    co_await stream_->reconnectNow(false, false);
}

// Prefers the node in the applied configuration, then the one the stream was started with. "Auto"
// is a placeholder and not an id: with "Auto" in the configuration and "n7" in the stream the
// result is "n7", and with "Auto" in both it is empty.
QString GrpcStreamClient::selectedServerId() const {
    const QString fromConfig = network_->connectionResponse.value().config().serviceNodeId;
    if (!fromConfig.isEmpty() && fromConfig != QStringLiteral("Auto")) return fromConfig;
    if (stream_ && stream_->params().serviceNodeId != QStringLiteral("Auto")) return stream_->params().serviceNodeId;
    return {};
}

// ----- port health -----

WindowsPortHealthReporter* GrpcStreamClient::healthReporter() {
    // Made on first use and then kept until the client is destroyed. It gets a plain pointer to
    // `realNetwork_`, which the client owns.
    if (!healthReporter_)
        healthReporter_ = std::make_unique<WindowsPortHealthReporter>(
            static_cast<PortHealthOwner*>(this), realNetwork_.get(), QString::fromLatin1(doro::kTunnelServiceName));
    return healthReporter_.get();
}

void GrpcStreamClient::beginPortHealthConfigGeneration(const QString& reason) {
    healthReporter()->beginBackendConfigGeneration(reason);
}

void GrpcStreamClient::resetPortHealthObservation(const QString& reason) {
    healthReporter()->resetObservationWindow(reason);
}

void GrpcStreamClient::pausePortHealthReporting(bool preserveUnhealthy, const QString& reason, bool keepProbe) {
    kit::logInfo(QStringLiteral("vpn.port"),
                 QStringLiteral("pause port health reason=%1 preserveUnhealthy=%2 keepProbe=%3")
                     .arg(reason)
                     .arg(preserveUnhealthy)
                     .arg(keepProbe));
    // `stop` takes the two flags in the opposite order to this method; swapped, they would both
    // compile and keep the wrong thing.
    healthReporter()->stop(keepProbe, preserveUnhealthy);
}

// Reads the member directly, so asking does not create a reporter; without one the answer is
// false.
bool GrpcStreamClient::isUdpProbeHealthy() const {
    return healthReporter_ && healthReporter_->lastProbeHealthy() == true;
}

// Without a registered service the state counts as not unhealthy, so a silent reconnect then
// preserves nothing.
bool GrpcStreamClient::hasConnectionUnhealthyState() const {
    const VpnService* vpn = vpnService();
    return vpn && vpn->unhealthy();
}

void GrpcStreamClient::updateUdpProbeLatency(qint64 ms) {
    if (auto* control = connectionControl()) control->updateUdpProbeLatency(ms);
}

void GrpcStreamClient::requestGrpcStreamReconnectBurstNow() {
    // The coroutine is spawned because this call returns nothing to await; the reconnect goes on
    // after it returns.
    kit::spawn(requestGrpcStreamReconnectNow(), QStringLiteral("requestGrpcStreamReconnectBurstNow"));
}

QString GrpcStreamClient::streamNetworkId() const { return stream_ ? stream_->params().networkId : QString(); }

QString GrpcStreamClient::serviceVirtualIp() const { return network_->serviceVirtualIP.value(); }

qint64 GrpcStreamClient::probePort() const { return network_->probePort; }

// The node's real endpoint, also while obfuscation routes the tunnel through the local relay.
QString GrpcStreamClient::nodeEndpoint() const { return network_->serverAddress; }

QCoro::Task<bool> GrpcStreamClient::prepareUnhealthyPortReport() {
    auto* vpn = vpnService();
    // Without a service there is nothing to prepare the report, so the answer is false.
    if (!vpn) co_return false;
    co_return co_await vpn->prepareUnhealthyPortReport();
}

QCoro::Task<> GrpcStreamClient::handleUnhealthyPortReported() {
    if (auto* vpn = vpnService()) co_await vpn->handleUnhealthyPortReported();
}

void GrpcStreamClient::cancelUnhealthyPortReport(bool resumePendingConfig) {
    if (auto* vpn = vpnService()) vpn->cancelUnhealthyPortReport(resumePendingConfig);
}

QCoro::Task<> GrpcStreamClient::clientReport(QString networkId, QString serviceNodeId, qint64 port, QString token) {
    Q_UNUSED(token);
    // The rule's 3 s deadline and the raw "authorization" with the token read now.
    auto call = calls_.clientReport(std::move(networkId), std::move(serviceNodeId), port);
    co_await std::move(call);
}
