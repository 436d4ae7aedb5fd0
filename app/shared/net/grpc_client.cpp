/*
 * Joins, rejoins and leaves one manager endpoint. A connect picks a TLS strategy, proves a
 * candidate channel with a Ping and only then installs it as the live channel with its stub; a
 * reconnect closes the live channel and takes the same path under one time budget. Joins and
 * cancels advance the operation generation, and an attempt compares the number it started with
 * after its waits to learn whether it was overruled. Coroutines can outlive the client, so those
 * that touch members after a wait test a QPointer first.
 */
#include "shared/net/grpc_client.h"
#include "shared/net/doro_client_stub.h"

#include "shared/net/grpc_error_envelope.h"
#include "shared/net/manager_address.h"
#include "shared/net/manager_wire.h"
#include "shared/net/tls_detector.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>

#include <stdexcept>

namespace net {
namespace {

using std::chrono::milliseconds;
const QString kGrpcClientTag = QStringLiteral("gRPC");

// Negative once the deadline has passed. The cast truncates toward zero, so 0.9 ms left reads as
// 0, which stageTimeout() treats as expired.
qint64 msLeft(GrpcClient::Clock::time_point deadline) {
    return std::chrono::duration_cast<milliseconds>(deadline - GrpcClient::Clock::now()).count();
}

QString describe(const NetError& e) { return e.toString(); }

}  // namespace

// The class declares services_ before versionCheck_, so the fallbacks are filled in before the
// version check receives the services. Reordering those members would hand it an object not yet
// constructed.
GrpcClient::GrpcClient(NetServices services, QObject* parent)
    : QObject(parent), services_(services.withFallbacks()), versionCheck_(this, services_) {
    services_.requireComplete();
    // Calls still in flight when the application quits are cancelled and drained.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [] { ManagerWire::shutdownAll(); });
}

GrpcClient::~GrpcClient() {
    // Calls still in flight end now; their completions find their states alive.
    if (channel_) channel_->cancelCalls();
}

DoroClientStub& GrpcClient::stub() const {
    // shutdown() detaches channel_ but leaves stub_ set, so after the first connect this check
    // passes even while disconnected, and the stub returned may still sit on the closed channel
    // until the next commit replaces it.
    if (!stub_) throw std::logic_error("GrpcClient.stub read before the first successful connect");
    return *stub_;
}

void GrpcClient::setUseTls(bool useTls) {
    if (useTls_ == useTls) return;
    useTls_ = useTls;
    emit useTlsChanged(useTls);
}

void GrpcClient::seedUseTlsFromCache() {
    // With nothing remembered for the host, useTls_ keeps its present value.
    if (auto remembered = services_.connections->useTls(grpcHost_)) setUseTls(*remembered);
}

bool GrpcClient::hostPinnedToTls() const {
    const auto remembered = services_.connections->useTls(grpcHost_);
    return remembered.has_value() && *remembered;
}

// For a limit of 8000 ms: no deadline or 9000 ms left gives 8000, 3000 ms left gives 3000 with a
// warning, and 0 or less throws. Calling it right before each stage makes the time spent by
// earlier stages count.
milliseconds GrpcClient::stageTimeout(Deadline deadline, milliseconds limit, const QString& stage) {
    if (!deadline) return limit;
    const qint64 left = msLeft(*deadline);
    if (left <= 0)
        throw NetException(
            NetError::timeout(QStringLiteral("TimeoutException: gRPC deadline exceeded before %1").arg(stage)));
    if (left < limit.count()) {
        netWarning(QStringLiteral("gRPC stage timeout trimmed stage=%1 timeout=%2ms").arg(stage).arg(left),
                   kGrpcClientTag);
        return milliseconds(left);
    }
    return limit;
}

// ----- joining a manager -----

QCoro::Task<GrpcInitErrorType> GrpcClient::initializeGrpcFromAddress(QString address, bool checkVersion,
                                                                     bool invalidatePendingRequests) {
    QPointer<GrpcClient> self(this);
    const ManagerAddress parsed = ManagerAddress::parse(address);
    // An address that does not parse returns before anything is invalidated, so the current
    // connection and its pending work stay as they were.
    if (!parsed.ok()) co_return parsed.result;

    if (invalidatePendingRequests) invalidatePendingApiRequests(QStringLiteral("initializeGrpcFromAddress"));
    cancelReconnect(QStringLiteral("initializeGrpcFromAddress"));
    // Read after cancelReconnect(), which advances the generation; a number taken before it would
    // make this join stale from the start.
    const quint64 g = operations_.current();

    // Must compare before grpcHost_ is overwritten. A change of port alone keeps the confirmed
    // choice, so the connect then skips detection.
    if (parsed.host != grpcHost_) tlsConfirmed_ = false;
    grpcHost_ = parsed.host;
    grpcPort_ = parsed.port;
    // Looks the choice up by grpcHost_, so it has to follow the assignment above.
    seedUseTlsFromCache();

    // No overall deadline here: each stage of a join may use its full limit, unlike a reconnect.
    const GrpcInitErrorType result = co_await connectApplyingTlsStrategy(g, parsed.trimmed, std::nullopt);
    if (!self || !isCurrent(g)) co_return GrpcInitErrorType::connectionError;
    if (result != GrpcInitErrorType::success) co_return result;

    if (checkVersion) {
        const GrpcInitErrorType verdict = co_await versionCheck_.checkVersionCompatibility();
        if (!self || !isCurrent(g)) co_return GrpcInitErrorType::connectionError;
        // Two verdicts count as a pass. With any other, the channel just installed is closed again
        // and the verdict is returned even if closing it timed out.
        if (verdict != GrpcInitErrorType::success && verdict != GrpcInitErrorType::compatible) {
            try {
                co_await shutdown();
            } catch (const NetException& e) {
                netWarning(QStringLiteral("shutdown after version check failed: %1").arg(describe(e.error())),
                           kGrpcClientTag);
            }
            co_return verdict;
        }
    }
    co_return GrpcInitErrorType::success;
}

QCoro::Task<GrpcInitErrorType> GrpcClient::connectApplyingTlsStrategy(quint64 g, QString managerAddress,
                                                                      Deadline deadline) {
    QPointer<GrpcClient> self(this);
    if (!isCurrent(g)) co_return GrpcInitErrorType::connectionError;
    // Set by init() after a successful Ping, over TLS or plaintext alike, so this route reuses
    // whatever useTls_ says without detecting again.
    if (tlsConfirmed_) co_return co_await runInit(false, g, managerAddress, deadline);

    if (hostPinnedToTls()) {
        // A host once verified over TLS is never probed down to plaintext.
        setUseTls(true);
        const GrpcInitErrorType r = co_await runInit(false, g, managerAddress, deadline);
        if (r != GrpcInitErrorType::success && self && isCurrent(g))
            netWarning(QStringLiteral("remembered TLS connect failed for %1, not re-detecting").arg(grpcHost_),
                       kGrpcClientTag);
        co_return r;
    }
    // A plaintext choice is not taken on trust: the handshake asks again whether TLS answers.
    co_return co_await runInit(true, g, managerAddress, deadline);
}

QCoro::Task<GrpcInitErrorType> GrpcClient::runInit(bool detectTls, quint64 g, QString managerAddress,
                                                   Deadline deadline) {
    if (!isCurrent(g)) co_return GrpcInitErrorType::connectionError;
    co_return co_await init(detectTls, g, std::move(managerAddress), deadline);
}

QCoro::Task<GrpcInitErrorType> GrpcClient::init(bool detectTls, quint64 g, QString managerAddress, Deadline deadline) {
    QPointer<GrpcClient> self(this);
    ++initInFlight_;
    // Runs on every way out of the coroutine, exceptions included, and skips the decrement when
    // the client has been destroyed meanwhile.
    const auto exitGuard = qScopeGuard([self] {
        if (self) --self->initInFlight_;
    });

    if (!isCurrent(g)) {
        netInfo(QStringLiteral("init skipped: generation %1 is stale").arg(g), kGrpcClientTag);
        co_return GrpcInitErrorType::connectionError;
    }
    std::shared_ptr<ManagedChannel> candidate;
    // Separates a failure before the channel was installed, where the candidate must be closed,
    // from one after it, where the candidate is the live channel.
    bool committed = false;
    try {
        if (channel_) {
            netInfo(QStringLiteral("init: closing the live channel first"), kGrpcClientTag);
            // If calls have to be cut, this throws and the attempt ends in the handler below with
            // connectionError; the old channel is already detached by then.
            co_await shutdown(QStringLiteral("init"));
            if (!self || !isCurrent(g)) co_return GrpcInitErrorType::connectionError;
        }
        if (detectTls) {
            const bool tls = co_await autoDetectTls(deadline);
            if (!self || !isCurrent(g)) co_return GrpcInitErrorType::connectionError;
            setUseTls(tls);
        }
        // A newer join can change the members during the waits below. These copies say what the
        // candidate was really built for, and are compared with the members before it is kept.
        const QString host = grpcHost_;
        const int port = grpcPort_;
        const bool tls = useTls_;
        candidate = co_await GrpcChannelFactory::createChannel(host, port, tls);
        if (!self || !isCurrent(g)) {
            co_await shutdownTemporaryChannel(candidate, deadline, QStringLiteral("initCandidate"));
            co_return GrpcInitErrorType::connectionError;
        }

        const milliseconds connectLimit =
            stageTimeout(deadline, kStageLimits.initConnect, QStringLiteral("init.getConnection"));
        // Only a timeout throws here. The returned bool is not read: after a failed connect the
        // Ping still runs and decides the outcome.
        co_await candidate->waitForConnection(connectLimit, QStringLiteral("init.getConnection"));
        if (!self || !isCurrent(g)) {
            co_await shutdownTemporaryChannel(candidate, deadline, QStringLiteral("initCandidate"));
            co_return GrpcInitErrorType::connectionError;
        }

        DoroClientStub probeStub(candidate);
        // Computed anew after the connect: if 10000 ms were left and connecting took 4000, the
        // Ping gets 6000 rather than its own 12000.
        const milliseconds pingLimit = stageTimeout(deadline, kStageLimits.initPing, QStringLiteral("init.ping"));
        CallOptions options;
        options.timeout = pingLimit;
        co_await probeStub.ping(pb::Empty(), options);
        if (!self) co_return GrpcInitErrorType::connectionError;

        bool keep = isCurrent(g);
        // The attempt was overruled, for instance by cancelReconnect() during the Ping, but the
        // channel is still what the members ask for. The test on channel_ stops it from displacing
        // one that a newer attempt has installed.
        if (!keep && host == grpcHost_ && port == grpcPort_ && tls == useTls_ && !channel_) {
            netInfo(QStringLiteral("keeping the verified channel after a cancel (endpoint unchanged)"), kGrpcClientTag);
            keep = true;
        }
        if (!keep) {
            co_await shutdownTemporaryChannel(candidate, deadline, QStringLiteral("initCandidate"));
            co_return GrpcInitErrorType::connectionError;
        }

        // Nothing suspends between the checks above and the end of these assignments, so no other
        // coroutine on this thread can see or change a half-installed state.
        channel_ = candidate;
        stub_ = std::make_shared<DoroClientStub>(candidate);
        grpcConnected_ = true;
        tlsConfirmed_ = true;
        committed = true;
        // Remembered only after a Ping succeeded, and under the copied host. A stored true is what
        // hostPinnedToTls() finds later, which then rules out plaintext for this host.
        services_.connections->setUseTls(host, tls);
        netInfo(QStringLiteral("grpcConnected=true host=%1 port=%2 tls=%3").arg(host).arg(port).arg(tls),
                kGrpcClientTag);
        // Runs after the commit. If loading throws, the attempt reports connectionError and, while
        // still current, clears grpcConnected_, but channel_ and stub_ stay installed. A reconnect
        // passes an empty address here.
        co_await services_.configLoader->load(managerAddress);
        if (!self) co_return GrpcInitErrorType::connectionError;
        co_return GrpcInitErrorType::success;
    } catch (...) {
        const NetError e = netErrorFromCurrentException();
        // A stale attempt leaves the flag alone, since it may already describe a newer connection.
        if (self && isCurrent(g)) grpcConnected_ = false;
        if (e.isTimeout()) netWarning(QStringLiteral("gRPC init timeout: %1").arg(describe(e)), kGrpcClientTag);
        else netWarning(QStringLiteral("grpc channel get connection failed, %1").arg(describe(e)), kGrpcClientTag);
        // After the commit the channel stays live.
        if (committed) co_return GrpcInitErrorType::connectionError;
    }
    // C++ does not allow co_await inside a catch handler, so the handler falls through and the
    // candidate is closed here.
    if (candidate) co_await shutdownTemporaryChannel(candidate, deadline, QStringLiteral("initCandidate"));
    co_return GrpcInitErrorType::connectionError;
}

// ----- TLS detection -----

QCoro::Task<bool> GrpcClient::plaintextProbe(Deadline deadline) {
    const QString prefix = QStringLiteral("plaintextProbe");
    std::shared_ptr<ManagedChannel> channel = co_await GrpcChannelFactory::createChannel(grpcHost_, grpcPort_, false);
    // Holds the error until the channel has been closed, because the closing needs a co_await and
    // cannot run inside the handler. The result is true or an exception, never false. After the
    // channel is created only locals and static functions are used, so the probe needs no check
    // that the client still exists.
    std::exception_ptr failure;
    try {
        const milliseconds connectLimit =
            stageTimeout(deadline, kStageLimits.probeConnect, prefix + QStringLiteral(".getConnection"));
        co_await channel->waitForConnection(connectLimit, prefix + QStringLiteral(".getConnection"));
        const milliseconds pingLimit = stageTimeout(deadline, kStageLimits.probePing, prefix + QStringLiteral(".ping"));
        CallOptions options;
        options.timeout = pingLimit;
        DoroClientStub probeStub(channel);
        co_await probeStub.ping(pb::Empty(), options);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await shutdownTemporaryChannel(channel, deadline, prefix);
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

QCoro::Task<bool> GrpcClient::autoDetectTls(Deadline deadline) {
    QPointer<GrpcClient> self(this);
    const QString host = grpcHost_;
    const int port = grpcPort_;
    // A handshake of our own decides, before any gRPC traffic: a server that answers it speaks
    // TLS whatever its certificate, and is never reached in plaintext.
    const milliseconds limit = stageTimeout(deadline, kStageLimits.probeConnect, QStringLiteral("tlsDetect"));
    const TlsProbeResult answer = co_await TlsDetector::detect(host, port, limit);
    if (!self) throw NetException(NetError::exception(QStringLiteral("gRPC client gone")));
    // A certificate error throws instead of returning false; false would make init() go on in
    // plaintext to a server that does speak TLS.
    if (answer.speaksTls) {
        if (!answer.certificateErrors.isEmpty()) {
            const QString text = QStringLiteral("TLS certificate of %1:%2 not trusted: %3")
                                     .arg(host)
                                     .arg(port)
                                     .arg(answer.certificateErrors.join(QStringLiteral("; ")));
            netWarning(text, kGrpcClientTag);
            throw NetException(NetError::exception(text));
        }
        netInfo(QStringLiteral("server speaks TLS"), kGrpcClientTag);
        co_return true;
    }
    // connectApplyingTlsStrategy() already keeps pinned hosts away from detection, but init() and
    // autoDetectTls() are public and can be called without it.
    if (hostPinnedToTls()) {
        netWarning(QStringLiteral("no TLS from a host verified over TLS; plaintext not tried"), kGrpcClientTag);
        throw NetException(
            NetError::exception(QStringLiteral("TLS expected from %1:%2, none answered").arg(host).arg(port)));
    }
    // No TLS answer proves nothing on its own (whoever sits on the path can close a handshake):
    // plaintext goes only to a loopback or private-range address, or to a host the user allows.
    if (!isLoopbackOrPrivateAddress(host)) {
        // The deadline is not passed on, so the answer may take longer than the time left. If it
        // does, the first stageTimeout() of the probe throws and plaintext is not pinged.
        const bool allowed = co_await services_.plaintext->allowPlaintext(host);
        if (!self) throw NetException(NetError::exception(QStringLiteral("gRPC client gone")));
        if (!allowed) {
            netWarning(QStringLiteral("no TLS from %1; plaintext not allowed for it, not tried").arg(host),
                       kGrpcClientTag);
            throw NetException(
                NetError::exception(QStringLiteral("No TLS from %1:%2 and plaintext not allowed").arg(host).arg(port)));
        }
    }
    netInfo(QStringLiteral("server has no TLS, trying plaintext"), kGrpcClientTag);
    // Throws unless the Ping is answered, so false is returned only for a server that has replied
    // in plaintext. This channel is closed again; init() opens its own candidate.
    co_await plaintextProbe(deadline);
    co_return false;
}

QCoro::Task<> GrpcClient::shutdownTemporaryChannel(std::shared_ptr<ManagedChannel> channel, Deadline deadline,
                                                   QString source) {
    milliseconds limit = kStageLimits.temporaryShutdown;
    // stageTimeout() would throw on a spent deadline, but cleanup must still happen, so the time
    // is clamped: 10000 ms left gives 2000, 500 gives 500, and -300 gives 0, where calls in flight
    // are cut almost at once.
    if (deadline) limit = milliseconds(std::clamp<qint64>(msLeft(*deadline), 0, limit.count()));
    try {
        co_await channel->shutdown(limit);
    } catch (...) {
        netWarning(QStringLiteral("temporary channel shutdown failed source=%1: %2")
                       .arg(source, netErrorFromCurrentException().toString()),
                   kGrpcClientTag);
    }
}

// ----- shutdown, generations -----

QCoro::Task<> GrpcClient::shutdown(QString source, milliseconds timeout) {
    grpcConnected_ = false;
    // Detached before the wait: while the old calls drain, other code sees no live channel, and a
    // second shutdown() finds null and returns. What follows the wait uses only locals, so the
    // client may be destroyed in the meantime.
    auto channel = std::exchange(channel_, nullptr);
    netInfo(QStringLiteral("shutdown source=%1 grpcConnected=false, channel detached").arg(source), kGrpcClientTag);
    if (!channel) {
        netInfo(QStringLiteral("shutdown source=%1: no live channel").arg(source), kGrpcClientTag);
        co_return;
    }
    try {
        co_await channel->shutdown(timeout);
    } catch (...) {
        netWarning(
            QStringLiteral("shutdown source=%1 failed: %2").arg(source, netErrorFromCurrentException().toString()),
            kGrpcClientTag);
        // Each caller decides what a failed close means: init() gives up the attempt, while
        // reconnectAttempt() and the version check log it and carry on.
        throw;
    }
}

void GrpcClient::cancelReconnect(const QString& reason) {
    // Advances the generation even when no reconnect runs, so a join in progress becomes stale
    // too. Nothing is interrupted: the running coroutine finds out at its next isCurrent() check,
    // and reconnecting_ stays true until the body ends.
    operations_.invalidate();
    if (reconnecting_) netInfo(QStringLiteral("reconnect cancelled reason=%1").arg(reason), kGrpcClientTag);
}

void GrpcClient::invalidatePendingApiRequests(const QString& reason) {
    apiRequests_.invalidate();
    netInfo(QStringLiteral("apiRequestGeneration=%1 reason=%2").arg(apiRequests_.current()).arg(reason),
            kGrpcClientTag);
    // Callers of reconnect() released here return without an error although the connection may not
    // be up, so they have to look at the state themselves.
    if (reconnectRelease_ && reconnectRelease_->complete())
        netInfo(QStringLiteral("released reconnect waiters"), kGrpcClientTag);
}

// ----- reconnect -----
//
// One reconnect at a time: callers arriving while one runs share its result. The body runs
// detached so that invalidatePendingApiRequests() can release its callers while it goes on; a
// reconnect asked for meanwhile joins that body instead of starting another.

QCoro::Task<> GrpcClient::reconnect() {
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call.
    if (!hasConfiguredEndpoint()) throw std::logic_error("Cannot reconnect: grpc endpoint not configured");
    if (reconnectFlight_.running()) netInfo(QStringLiteral("reconnect already running, joining"), kGrpcClientTag);
    // Named objects only: GCC 12 destroys some temporaries of a co_await expression twice.
    std::function<QCoro::Task<>()> work = [this] { return runReconnectFlight(); };
    QCoro::Task<> flight = reconnectFlight_.run(std::move(work));
    co_await flight;
}

QCoro::Task<> GrpcClient::runReconnectFlight() {
    // Settled by whichever comes first: the body's outcome passed on by forward(), or
    // invalidatePendingApiRequests() through the copy in reconnectRelease_.
    kit::Completer<> either;
    reconnectRelease_ = either;
    // True when an earlier flight was released while its body went on. The new flight then waits
    // for that body's outcome, and only `either` is fresh.
    if (reconnecting_ && bodyOutcome_) {
        netInfo(QStringLiteral("reconnect body still running, joining"), kGrpcClientTag);
    } else {
        // The outcome and the flag are set before the spawn because a QCoro task starts running at
        // once. A body that finished without suspending would clear the flag first, and setting it
        // afterwards would leave it stuck at true.
        bodyOutcome_ = kit::Completer<>();
        reconnecting_ = true;
        kit::spawn(reconnectBody(this, *bodyOutcome_), QStringLiteral("reconnect"));
    }
    kit::spawn(forward(*bodyOutcome_, either), QStringLiteral("reconnectForward"));
    co_await either;
}

// Takes both completers by value since it runs detached and can outlast the flight that spawned
// it. Errors are passed on too, so a failed body makes the waiting callers throw.
QCoro::Task<> GrpcClient::forward(kit::Completer<> from, kit::Completer<> to) {
    try {
        co_await from;
        to.complete();
    } catch (...) {
        to.completeError(std::current_exception());
    }
}

// Static, with a QPointer and its own copy of the completer, so it can finish after the client is
// gone. The outcome is settled on success and on failure alike; a path that skipped it would leave
// the joined callers waiting forever.
QCoro::Task<> GrpcClient::reconnectBody(QPointer<GrpcClient> client, kit::Completer<> outcome) {
    try {
        if (client) co_await client->reconnectAttempt();
        outcome.complete();
    } catch (...) {
        outcome.completeError(std::current_exception());
    }
    if (client) client->reconnecting_ = false;
}

QCoro::Task<> GrpcClient::reconnectAttempt() {
    QPointer<GrpcClient> self(this);
    // Taken without advancing the generation: a reconnect does not overrule other work, but a
    // later join or cancelReconnect() overrules it.
    const quint64 g = operations_.current();
    // One budget for everything below. If closing the old channel uses its full 5000 ms, 25000 of
    // the 30000 remain for detection, connect and Ping together.
    const Deadline deadline = Clock::now() + kStageLimits.reconnectBudget;
    try {
        try {
            co_await shutdown(QStringLiteral("reconnect"), stageTimeout(deadline, kStageLimits.reconnectShutdown,
                                                                        QStringLiteral("reconnect.shutdown")));
        } catch (...) {
            // Not fatal: shutdown() had detached the channel before it failed, so init() finds
            // none to close and the connect can go ahead.
            netWarning(QStringLiteral("reconnect shutdown failed: %1").arg(netErrorFromCurrentException().toString()),
                       kGrpcClientTag);
        }
        if (!self) co_return;
        if (!isCurrent(g)) {
            netInfo(QStringLiteral("reconnect cancelled after shutdown"), kGrpcClientTag);
            co_return;
        }
        const GrpcInitErrorType result = co_await connectApplyingTlsStrategy(g, QString(), deadline);
        if (!self) co_return;
        if (!isCurrent(g)) {
            netInfo(QStringLiteral("reconnect result %1 ignored: generation changed").arg(toString(result)),
                    kGrpcClientTag);
            co_return;
        }
        // Turned into an exception so that a failed attempt reaches the callers of reconnect(),
        // which returns no value. The handler below clears grpcConnected_ before passing it on.
        if (result != GrpcInitErrorType::success)
            throw NetException(
                NetError::exception(QStringLiteral("Reconnect failed with result: %1").arg(toString(result))));
        grpcConnected_ = true;
    } catch (...) {
        if (!self) throw;
        if (isCurrent(g)) {
            grpcConnected_ = false;
            throw;
        }
        // The error belongs to an overruled attempt, so it is swallowed: the body completes
        // normally and the newer work's state is left untouched.
        netInfo(QStringLiteral("reconnect error ignored: generation changed"), kGrpcClientTag);
    }
}

// ----- ready check -----

QCoro::Task<bool> GrpcClient::ensureReady() {
    QPointer<GrpcClient> self(this);
    // Both are needed: after markTransportGone() the channel is still installed while the flag is
    // down.
    if (channel_ && grpcConnected_) co_return true;
    if (!hasConfiguredEndpoint()) {
        const bool ok = co_await restoreEndpointAndConnect();
        if (!self) co_return false;
        if (!ok) netInfo(QStringLiteral("ensureReady skipped: grpc endpoint not configured"), kGrpcClientTag);
        co_return ok;
    }
    try {
        co_await reconnect();
    } catch (...) {
        netWarning(QStringLiteral("ensureReady reconnect failed: %1").arg(netErrorFromCurrentException().toString()),
                   kGrpcClientTag);
        co_return false;
    }
    if (!self) co_return false;
    // A normal return from reconnect() does not prove a connection: the caller may have been
    // released early, or the attempt overruled. The fields are read afresh, which also picks up a
    // channel kept after a cancel.
    const bool connected = channel_ && grpcConnected_;
    co_return connected;
}

QCoro::Task<bool> GrpcClient::restoreEndpointAndConnect() {
    const QString address = services_.connections->lastConnection().trimmed();
    if (address.isEmpty()) {
        netInfo(QStringLiteral("no saved endpoint to restore"), kGrpcClientTag);
        co_return false;
    }
    try {
        // Joins without a version check and without advancing the API request generation. The
        // endpoint is stored even if the connect fails, so the next ensureReady() goes through
        // reconnect() instead of coming back here.
        const GrpcInitErrorType r = co_await initializeGrpcFromAddress(address, false, false);
        co_return r == GrpcInitErrorType::success;
    } catch (...) {
        co_return false;
    }
}

}  // namespace net
