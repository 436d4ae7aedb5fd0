/*
 * Keeps one control stream alive: opens it on a channel of its own, hands its messages to a
 * listener and reopens it after an error, an end or a silence. start(), stop() and reconnectNow()
 * queue behind a lock, while the reconnect timer connects outside it; both ways meet in
 * connectFlight_. connectGeneration_ rises with each connect, stop and scheduled reconnect, and
 * the stream's callbacks carry the number they were made with, so late events of an old stream are
 * dropped. Failures lead to triggerReconnect(), which holds reconnecting_ until the backoff timer
 * or an explicit call clears it.
 */
#include "shared/net/stream/resilient_grpc_stream.h"

#include "shared/net/stream/bounded_wait.h"

#include "shared/net/grpc_channel.h"

#include "kit/clock.h"
#include "kit/exception_text.h"
#include "kit/log.h"

#include <exception>
#include <utility>

namespace {

const QString kResilientGrpcStreamTag = QStringLiteral("grpc.resilient");

// Runs a listener's callback to its end; what it throws is logged under `label`.
QCoro::Task<> guarded(QCoro::Task<> task, QString label) {
    try {
        co_await std::move(task);
    } catch (...) {
        kit::logError(kResilientGrpcStreamTag,
                      label + QStringLiteral(" callback failed error=") + kit::currentExceptionText());
    }
}

}  // namespace

QCoro::Task<> ResilientStreamListener::onDisconnected() { co_return; }

ResilientGrpcStream::ResilientGrpcStream(ControlStreamTransport* transport, ResilientStreamListener* fallback,
                                         kit::Clock& clock, Params params, QObject* parent)
    : QObject(parent),
      transport_(transport),
      fallback_(fallback),
      clock_(clock),
      params_(std::move(params)),
      reconnectTimer_(new kit::Timer(this)),
      handshakeWatchdog_(new kit::Timer(this)),
      idleWatchdog_(new kit::Timer(this)) {
    for (auto* t : {reconnectTimer_, handshakeWatchdog_, idleWatchdog_}) t->setSingleShot(true);
    // The idle watchdog is connected once. The other two timers are connected anew whenever they
    // are armed, because their slots carry a generation.
    QObject::connect(idleWatchdog_, &kit::Timer::timeout, this, [this] { onIdleTimeout(); });
}

ResilientGrpcStream::~ResilientGrpcStream() {
    stopped_ = true;
    ++connectGeneration_;
    // A destructor cannot wait, so the cancel and the channel shutdown are spawned and finish on
    // their own.
    if (subscription_) kit::spawn(subscription_->cancel(), QStringLiteral("control stream cancel"));
    if (channel_) kit::spawn(safeShutdownChannel(std::exchange(channel_, nullptr), QStringLiteral("destroyed")));
}

qint64 ResilientGrpcStream::nowMs() const { return clock_.nowMs(); }

// An error or end makes this false at once, however fresh the last message is. startInternal()
// stamps lastEventAt_ too, so a fresh start counts as recent until kRecentMessageMs has passed.
bool ResilientGrpcStream::hasRecentMessage() const {
    return lastEventAt_ && !lastEventWasError_ && nowMs() - *lastEventAt_ <= kRecentMessageMs;
}

// ----- lifecycle queue -----

QCoro::Task<> ResilientGrpcStream::enqueue(QString label, std::function<QCoro::Task<>()> operation) {
    QPointer<ResilientGrpcStream> self(this);
    auto lock = co_await lifecycle_.lock();
    // The operation captures the raw object, so it may run only if the object outlived the wait
    // for the lock.
    if (!self) co_return;
    try {
        co_await operation();
    } catch (...) {
        kit::logError(
            kResilientGrpcStreamTag,
            QStringLiteral("lifecycle operation failed label=%1 error=%2").arg(label, kit::currentExceptionText()));
        throw;
    }
}

QCoro::Task<> ResilientGrpcStream::start(ResilientStreamListener* listener) {
    return enqueue(QStringLiteral("start"), [this, listener] { return startInternal(listener); });
}

QCoro::Task<> ResilientGrpcStream::stop() {
    return enqueue(QStringLiteral("stop"), [this] { return stopInternal(); });
}

QCoro::Task<> ResilientGrpcStream::reconnectNow(bool notifyReconnecting, bool resetBackoff) {
    // An overlapping call joins the run already under way, so the flags of the first call decide.
    return reconnectNowFlight_.run([this, notifyReconnecting, resetBackoff] {
        return enqueue(QStringLiteral("reconnectNow"), [this, notifyReconnecting, resetBackoff] {
            return reconnectNowInternal(notifyReconnecting, resetBackoff);
        });
    });
}

QCoro::Task<> ResilientGrpcStream::startInternal(ResilientStreamListener* listener) {
    QPointer<ResilientGrpcStream> self(this);
    // Tears down an earlier run first. It sets stopped_ and clears listener_, so both must be
    // assigned after it.
    co_await stopInternal();
    if (!self) co_return;
    stopped_ = false;
    reconnectAttempt_ = 0;
    backoff_.reset();
    lastEventAt_ = nowMs();
    receivedConnectAction_ = false;
    reconnectEpisodeActive_ = false;
    listener_ = listener;
    co_await connectSingleFlight(true);
}

QCoro::Task<> ResilientGrpcStream::stopInternal() {
    QPointer<ResilientGrpcStream> self(this);
    // Set before the first wait, so that a connect still under way finds itself outdated at its
    // next check and cleans up after itself.
    stopped_ = true;
    ++connectGeneration_;
    reconnecting_ = false;
    lastEventWasError_ = false;
    lastErrorAt_.reset();
    reconnectEpisodeActive_ = false;
    backoff_.reset();
    reconnectAttempt_ = 0;
    reconnectTimer_->stop();
    handshakeWatchdog_->stop();
    idleWatchdog_->stop();
    // start() and reconnectNow() keep the lock until their connect ends, so a connect running here
    // came from the reconnect timer. Only its end matters; its error is ignored.
    if (connectFlight_.running()) {
        try {
            co_await connectFlight_.run({});
        } catch (...) {}
        if (!self) co_return;
    }
    // The call is cancelled before its channel is shut down, which lets the shutdown find no open
    // call.
    co_await cancelCurrentSubscription(QStringLiteral("stop"));
    if (!self) co_return;
    {
        auto shutdown = safeShutdownChannel(std::exchange(channel_, nullptr), QStringLiteral("stop"));
        co_await std::move(shutdown);
    }
    if (!self) co_return;
    listener_ = nullptr;
}

QCoro::Task<> ResilientGrpcStream::reconnectNowInternal(bool notifyReconnecting, bool resetBackoff) {
    if (stopped_) {
        kit::logInfo(kResilientGrpcStreamTag, QStringLiteral("reconnectNow skip: stopped=true"));
        co_return;
    }
    // The connect under way already serves this request, so it is awaited and neither flag takes
    // effect.
    if (connectFlight_.running()) {
        kit::logInfo(kResilientGrpcStreamTag, QStringLiteral("reconnectNow coalesced with the connect in flight"));
        co_await connectFlight_.run({});
        co_return;
    }
    reconnectTimer_->stop();
    handshakeWatchdog_->stop();
    idleWatchdog_->stop();
    // connect() refuses to run while this is set, and the timer that would have cleared it was
    // just stopped.
    reconnecting_ = false;
    receivedConnectAction_ = false;
    receivedAnyEvent_ = false;
    if (notifyReconnecting) markReconnecting(std::nullopt);
    if (resetBackoff) {
        reconnectAttempt_ = 0;
        backoff_.reset();
    }
    co_await connectSingleFlight(true);
}

// ----- connecting -----

QCoro::Task<> ResilientGrpcStream::connectSingleFlight(bool withConnectCallbacks) {
    return connectFlight_.run([this, withConnectCallbacks] { return connect(withConnectCallbacks); });
}

// Replaces the current call and channel with new ones. Each wait can let the object be deleted or
// the generation move on, so both are checked before the result of a wait is stored.
QCoro::Task<> ResilientGrpcStream::connect(bool withConnectCallbacks) {
    QPointer<ResilientGrpcStream> self(this);
    if (stopped_ || reconnecting_) {
        kit::logInfo(kResilientGrpcStreamTag,
                     QStringLiteral("connect skipped stopped=%1 reconnecting=%2").arg(stopped_).arg(reconnecting_));
        co_return;
    }
    // Raised before the old call is cancelled, so the status that the cancel produces arrives with
    // an outdated number and starts no reconnect.
    const quint64 g = ++connectGeneration_;
    std::shared_ptr<net::ManagedChannel> channel;
    std::optional<net::NetError> failure;
    try {
        co_await cancelCurrentSubscription(QStringLiteral("connect_cleanup"));
        if (!self) co_return;
        {
            auto shutdown = safeShutdownChannel(std::exchange(channel_, nullptr), QStringLiteral("reconnect_cleanup"));
            co_await std::move(shutdown);
        }
        if (!self) co_return;
        channel = co_await transport_->createChannel();
        // The new channel is not yet stored in channel_, so nobody else would close it.
        if (!self || isStale(g)) {
            {
                auto shutdown = safeShutdownChannel(channel, QStringLiteral("stale_channel"));
                co_await std::move(shutdown);
            }
            co_return;
        }
        channel_ = channel;
        ControlStreamHandlers handlers;
        handlers.onMessage = [this, g](const ControlStreamMessage& m) { handleMessage(g, m); };
        handlers.onError = [this, g](const net::NetError& e) { handleError(g, e); };
        handlers.onEnd = [this, g] { handleEnd(g); };
        auto call = co_await transport_->openStream(channel, this, std::move(handlers));
        if (!self) {
            if (call) kit::spawn(call->cancel(), QStringLiteral("control stream cancel"));
            co_return;
        }
        // The open may have been overtaken by a stop, or by an error of this very stream that
        // already scheduled a reconnect. The call must then not become subscription_.
        if (isStale(g)) {
            if (call) kit::spawn(call->cancel(), QStringLiteral("control stream cancel"));
            {
                auto shutdown = safeShutdownChannel(takeChannelIfCurrent(channel), QStringLiteral("stale_stream"));
                co_await std::move(shutdown);
            }
            co_return;
        }
        subscription_ = std::move(call);
        auto start = startStream(g, channel, withConnectCallbacks);
        co_await std::move(start);
    } catch (...) {
        // A catch block cannot contain co_await, so the error is kept and handled after it.
        failure = net::netErrorFromCurrentException();
    }
    if (!failure || !self) co_return;
    auto handle = handleConnectFailure(g, channel, *failure);
    co_await std::move(handle);
}

// The call is open: the connected callback, then the handshake watchdog, unless a newer connect
// took over meanwhile.
QCoro::Task<> ResilientGrpcStream::startStream(quint64 g, std::shared_ptr<net::ManagedChannel> channel,
                                               bool withConnectCallbacks) {
    QPointer<ResilientGrpcStream> self(this);
    receivedAnyEvent_ = false;
    receivedConnectAction_ = false;
    if (withConnectCallbacks) {
        // A listener that throws here does not spoil the connection; the stream goes on.
        try {
            dataListener()->onConnected();
        } catch (...) {
            kit::logError(kResilientGrpcStreamTag,
                          QStringLiteral("onConnected callback failed error=") + kit::currentExceptionText());
        }
    }
    // The listener's code has just run and may have made this connect outdated; no watchdog is
    // armed then.
    if (isStale(g)) {
        co_await cancelCurrentSubscription(QStringLiteral("stale_on_connected"));
        if (!self) co_return;
        {
            auto shutdown = safeShutdownChannel(takeChannelIfCurrent(channel), QStringLiteral("stale_on_connected"));
            co_await std::move(shutdown);
        }
        co_return;
    }
    armHandshakeWatchdog(g);
}

// For an outdated connect only its channel is closed. Otherwise a reconnect is scheduled, and a
// channel already stored stays in channel_ for the cleanup of the next connect.
QCoro::Task<> ResilientGrpcStream::handleConnectFailure(quint64 g, std::shared_ptr<net::ManagedChannel> channel,
                                                        net::NetError failure) {
    handshakeWatchdog_->stop();
    if (isStale(g)) {
        {
            auto shutdown = safeShutdownChannel(takeChannelIfCurrent(channel), QStringLiteral("stale_connect_error"));
            co_await std::move(shutdown);
        }
        co_return;
    }
    kit::logError(kResilientGrpcStreamTag, QStringLiteral("connect exception: ") + failure.toString());
    triggerReconnect(failure);
    callOnErrorSafely(failure);
}

// Clears channel_ only if it still holds this channel, so an outdated connect cannot drop a newer
// one. The argument is returned in either case, for the caller to shut down.
std::shared_ptr<net::ManagedChannel> ResilientGrpcStream::takeChannelIfCurrent(
    const std::shared_ptr<net::ManagedChannel>& channel) {
    if (channel && channel_ == channel) channel_.reset();
    return channel;
}

// ----- the stream's events -----

void ResilientGrpcStream::handleMessage(quint64 generation, const ControlStreamMessage& message) {
    if (isStale(generation)) return;
    handshakeWatchdog_->stop();
    receivedAnyEvent_ = true;
    lastEventAt_ = nowMs();
    lastEventWasError_ = false;
    const bool disconnect = message.action == StreamAction::disconnect;
    // A disconnect message is no sign of health: it resets no backoff, reports no recovery and
    // does not restart the idle watchdog.
    if (!disconnect) {
        reconnectAttempt_ = 0;
        backoff_.reset();
        if (message.action == StreamAction::connect) receivedConnectAction_ = true;
    }
    // The listener may delete this object or replace the stream from within its callback, hence
    // the checks after each call.
    QPointer<ResilientGrpcStream> self(this);
    try {
        dataListener()->onData(message);
    } catch (...) {
        kit::logError(kResilientGrpcStreamTag,
                      QStringLiteral("onData callback failed error=") + kit::currentExceptionText());
    }
    if (!self || disconnect || isStale(generation)) return;
    markRecovered();
    if (!self || isStale(generation)) return;
    armIdleWatchdog();
}

void ResilientGrpcStream::handleError(quint64 generation, const net::NetError& error) {
    if (isStale(generation)) return;
    handshakeWatchdog_->stop();
    lastErrorAt_ = nowMs();
    lastEventWasError_ = true;
    // The reconnect is armed first, so onReconnecting() comes before onError(), and a stop() made
    // in the callback finds the timer running and ends it.
    triggerReconnect(error);
    callOnErrorSafely(error);
}

// An orderly end by the server is reconnected like an error, but it carries no error and is
// reported through onDisconnected().
void ResilientGrpcStream::handleEnd(quint64 generation) {
    if (isStale(generation)) return;
    handshakeWatchdog_->stop();
    lastErrorAt_ = nowMs();
    lastEventWasError_ = true;
    triggerReconnect(std::nullopt);
    callOnDisconnectedSafely();
}

void ResilientGrpcStream::callOnErrorSafely(const net::NetError& error) {
    ResilientStreamListener* l = dataListener();
    if (!l) return;
    // Catches what the listener throws before it returns a task; guarded() handles what the task
    // throws later.
    try {
        kit::spawn(guarded(l->onError(error), QStringLiteral("onError")));
    } catch (...) {
        kit::logError(kResilientGrpcStreamTag,
                      QStringLiteral("onError callback failed error=") + kit::currentExceptionText());
    }
}

void ResilientGrpcStream::callOnDisconnectedSafely() {
    // Uses listener_ alone, unlike the error path, which goes through dataListener().
    if (!listener_) return;
    try {
        kit::spawn(guarded(listener_->onDisconnected(), QStringLiteral("onDisconnected")));
    } catch (...) {
        kit::logError(kResilientGrpcStreamTag,
                      QStringLiteral("onDisconnected callback failed error=") + kit::currentExceptionText());
    }
}

// ----- reconnecting -----

void ResilientGrpcStream::triggerReconnect(std::optional<net::NetError> error) {
    // Only the first failure schedules a reconnect; a further one before the timer fires neither
    // adds a second timer nor stretches the delay.
    if (stopped_ || reconnecting_) {
        kit::logInfo(kResilientGrpcStreamTag,
                     QStringLiteral("reconnect not armed stopped=%1 reconnecting=%2").arg(stopped_).arg(reconnecting_));
        return;
    }
    reconnecting_ = true;
    idleWatchdog_->stop();
    handshakeWatchdog_->stop();
    // Makes the events of the failed stream outdated, and serves as the number the timer must
    // still find when it fires.
    const quint64 r = ++connectGeneration_;
    // Lets the timer wait for the cancel started below, so that the old call is gone before a new
    // one opens.
    auto cancelled = std::make_shared<kit::Completer<>>();
    kit::spawn(
        [](QPointer<ResilientGrpcStream> self, std::shared_ptr<kit::Completer<>> done) -> QCoro::Task<> {
            if (self) co_await self->cancelCurrentSubscription(QStringLiteral("trigger_reconnect"));
            done->complete();
        }(this, cancelled),
        QStringLiteral("control stream cancel"));
    const qint64 delay = backoff_.nextDelay(nowMs());
    reconnectAttempt_ = backoff_.attempt();
    kit::logInfo(kResilientGrpcStreamTag,
                 QStringLiteral("reconnect scheduled delayMs=%1 attempt=%2").arg(delay).arg(reconnectAttempt_));
    // Drops the connection of the previous round; otherwise the timer would also run the old slot
    // with its old generation.
    reconnectTimer_->disconnect(this);
    QObject::connect(reconnectTimer_, &kit::Timer::timeout, this, [this, r, cancelled] {
        kit::spawn(onReconnectTimer(r, cancelled), QStringLiteral("control stream reconnect"));
    });
    reconnectTimer_->start(delay);
    markReconnecting(error);
}

QCoro::Task<> ResilientGrpcStream::onReconnectTimer(quint64 generation, std::shared_ptr<kit::Completer<>> cancelled) {
    QPointer<ResilientGrpcStream> self(this);
    if (stopped_) co_return;
    // With a short delay the cancel can still be running. Meanwhile a stop() or reconnectNow() may
    // take over, so the state is checked again.
    co_await *cancelled;
    if (!self || stopped_ || connectGeneration_ != generation) co_return;
    // Counted only once the attempt goes ahead, so an overtaken timer does not lengthen later
    // delays.
    backoff_.onTimerFired(nowMs());
    reconnectAttempt_ = backoff_.attempt();
    // Must be cleared before connecting, or connect() would skip. The false below leaves out
    // onConnected(): after an automatic reconnect the listener hears onRecovered() with the first
    // message that is not a disconnect.
    reconnecting_ = false;
    co_await connectSingleFlight(false);
}

// Reports an outage once. Three failed attempts in a row give one onReconnecting(), and
// markRecovered() closes the episode with one onRecovered().
void ResilientGrpcStream::markReconnecting(const std::optional<net::NetError>& error) {
    if (reconnectEpisodeActive_) return;
    reconnectEpisodeActive_ = true;
    ResilientStreamListener* l = listener_;
    if (!l) return;
    try {
        l->onReconnecting(error);
    } catch (...) {
        kit::logError(kResilientGrpcStreamTag,
                      QStringLiteral("onReconnecting callback failed error=") + kit::currentExceptionText());
    }
}

void ResilientGrpcStream::markRecovered() {
    if (!reconnectEpisodeActive_) return;
    reconnectEpisodeActive_ = false;
    ResilientStreamListener* l = listener_;
    if (!l) return;
    try {
        l->onRecovered();
    } catch (...) {
        kit::logError(kResilientGrpcStreamTag,
                      QStringLiteral("onRecovered callback failed error=") + kit::currentExceptionText());
    }
}

// ----- watchdogs -----

void ResilientGrpcStream::armHandshakeWatchdog(quint64 generation) {
    handshakeWatchdog_->stop();
    // Removes the slot of the previous arming, which carries an older generation.
    handshakeWatchdog_->disconnect(this);
    QObject::connect(handshakeWatchdog_, &kit::Timer::timeout, this,
                     [this, generation] { onHandshakeTimeout(generation); });
    handshakeWatchdog_->start(kHandshakeTimeoutMs);
}

void ResilientGrpcStream::onHandshakeTimeout(quint64 generation) {
    // The timeout counts only for the stream it was armed for, and only if that stream is still
    // open without a single event.
    if (stopped_ || reconnecting_ || connectGeneration_ != generation || !subscription_ || receivedAnyEvent_) return;
    const auto error = net::NetError::timeout(QStringLiteral("gRPC stream handshake timeout: no stream event for 15s"));
    kit::logError(kResilientGrpcStreamTag, error.message());
    lastErrorAt_ = nowMs();
    lastEventWasError_ = true;
    triggerReconnect(error);
    callOnErrorSafely(error);
}

void ResilientGrpcStream::armIdleWatchdog() {
    idleWatchdog_->stop();
    // Silence is watched only after the stream has delivered a connect action. Each further
    // message that is not a disconnect restarts the full period.
    if (!stopped_ && receivedConnectAction_) idleWatchdog_->start(kIdleTimeoutMs);
}

void ResilientGrpcStream::onIdleTimeout() {
    // The silence is measured again from the last message, so a timer that fires early relative to
    // it does not break a live stream.
    if (stopped_ || reconnecting_ || !lastEventAt_ || nowMs() - *lastEventAt_ < kIdleTimeoutMs) return;
    const auto error = net::NetError::timeout(QStringLiteral("gRPC stream idle timeout: no onData for 20s"));
    kit::logWarning(kResilientGrpcStreamTag, error.message());
    lastErrorAt_ = nowMs();
    lastEventWasError_ = true;
    triggerReconnect(error);
    callOnErrorSafely(error);
}

// ----- tearing down -----

QCoro::Task<> ResilientGrpcStream::cancelCurrentSubscription(QString reason) {
    if (!subscription_) co_return;
    QPointer<ResilientGrpcStream> self(this);
    // Noted before the wait, because channel_ may belong to a newer connect afterwards.
    auto noted = channel_;
    // Taken out before the wait, so an overlapping caller finds nothing and returns instead of
    // cancelling twice.
    auto call = std::exchange(subscription_, nullptr);
    auto cancelled = waitAtMost(call->cancel(), kCancelTimeoutMs);
    const bool ended = co_await std::move(cancelled);
    if (ended) co_return;
    kit::logWarning(kResilientGrpcStreamTag, QStringLiteral("subscription cancel timed out reason=") + reason);
    if (!self) co_return;
    {
        auto shutdown =
            safeShutdownChannel(takeChannelIfCurrent(noted), QStringLiteral("subscription_cancel_") + reason);
        co_await std::move(shutdown);
    }
}

// Closes a channel in two stages: a graceful shutdown, then cancelling its calls and waiting for
// them to drain. Each stage waits at most kShutdownTimeoutMs, so the whole takes at most about
// twice that. Failures are logged, not thrown, so teardown can go on.
QCoro::Task<> ResilientGrpcStream::safeShutdownChannel(std::shared_ptr<net::ManagedChannel> channel, QString reason) {
    if (!channel) co_return;
    bool graceful = false;
    try {
        // The channel gets the limit as its own deadline, and waitAtMost() applies it again in
        // case the shutdown itself does not return.
        auto shutdown =
            waitAtMost(channel->shutdown(std::chrono::milliseconds(kShutdownTimeoutMs)), kShutdownTimeoutMs);
        graceful = co_await std::move(shutdown);
    } catch (...) {
        kit::logWarning(
            kResilientGrpcStreamTag,
            QStringLiteral("channel shutdown failed reason=%1 error=%2").arg(reason, kit::currentExceptionText()));
    }
    if (graceful) co_return;
    kit::logWarning(kResilientGrpcStreamTag,
                    QStringLiteral("channel shutdown not graceful reason=%1, terminating").arg(reason));
    channel->cancelCalls();
    kit::Completer<> drained;
    // The callback holds a copy of the completer, so it may still arrive after this wait has given
    // up.
    channel->whenNoCalls([drained]() mutable { drained.complete(); });
    auto terminated = waitAtMost(drained.future(), kShutdownTimeoutMs);
    if (!co_await std::move(terminated))
        kit::logWarning(kResilientGrpcStreamTag, QStringLiteral("channel termination timed out reason=") + reason);
}
