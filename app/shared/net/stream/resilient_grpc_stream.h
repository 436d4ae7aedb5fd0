#pragma once

#include "shared/net/stream/grpc_stream_reconnect_backoff.h"

#include "shared/models/control_stream.h"
#include "shared/net/net_error.h"

#include "kit/async.h"
#include "kit/async_mutex.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace net {
class ManagedChannel;
}
namespace kit {
class Clock;
class Timer;
}  // namespace kit

// One open control-stream call.
class ControlStreamCall {
public:
    virtual ~ControlStreamCall() = default;
    // Ends the call; completes once the call has ended (a hung transport may never complete).
    virtual QCoro::Task<> cancel() = 0;
};

// What one open call reports, on the UI thread, while its receiver lives.
struct ControlStreamHandlers {
    std::function<void(const ControlStreamMessage&)> onMessage;
    std::function<void(const net::NetError&)> onError;
    std::function<void()> onEnd;
};

// Opens the channels and the calls of a control stream; one channel per connection attempt.
class ControlStreamTransport {
public:
    virtual ~ControlStreamTransport() = default;
    virtual QCoro::Task<std::shared_ptr<net::ManagedChannel>> createChannel() = 0;
    virtual QCoro::Task<std::shared_ptr<ControlStreamCall>> openStream(std::shared_ptr<net::ManagedChannel> channel,
                                                                       QObject* receiver,
                                                                       ControlStreamHandlers handlers) = 0;
};

// The owner's side of a resilient stream. onError and onDisconnected may run on: whatever they
// throw, at once or later, is logged and swallowed.
class ResilientStreamListener {
public:
    virtual ~ResilientStreamListener() = default;
    virtual void onConnected() {}
    virtual void onData(const ControlStreamMessage& message) = 0;
    virtual QCoro::Task<> onDisconnected();
    virtual QCoro::Task<> onError(net::NetError error) = 0;
    // The first loss of an outage, with its error (none for an end or a forced reconnect).
    virtual void onReconnecting(const std::optional<net::NetError>& error) { Q_UNUSED(error); }
    // The first good message after an outage.
    virtual void onRecovered() {}
};

// Keeps one server-streaming call alive: reconnects after an error, an end, 15 s without any
// event after opening or 20 s without a message once a configuration arrived, after a growing
// delay. Each outage is reported once when it starts and once when it ends.
class ResilientGrpcStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kHandshakeTimeoutMs = 15'000;
    static constexpr qint64 kIdleTimeoutMs = 20'000;
    static constexpr qint64 kRecentMessageMs = 20'000;
    static constexpr qint64 kCancelTimeoutMs = 3'000;
    static constexpr qint64 kShutdownTimeoutMs = 3'000;

    // `fallback` receives messages and errors when no listener is stored (after a stop); it,
    // `transport` and `clock` (which dates the messages) must outlive the stream.
    struct Params {
        QString networkId;
        QString serviceNodeId;
        QString publicKey;
        bool autoSelect = false;
    };
    ResilientGrpcStream(ControlStreamTransport* transport, ResilientStreamListener* fallback, kit::Clock& clock,
                        Params params, QObject* parent = nullptr);
    ~ResilientGrpcStream() override;

    // Closes any connection and opens a new one; completes after the first connection attempt.
    QCoro::Task<> start(ResilientStreamListener* listener);
    QCoro::Task<> stop();
    // A connection at once; a call while one runs joins it (its flags are ignored).
    QCoro::Task<> reconnectNow(bool notifyReconnecting = true, bool resetBackoff = true);

    // A message arrived within the last 20 s and nothing failed since.
    bool hasRecentMessage() const;

    const Params& params() const { return params_; }
    bool reconnectEpisodeActive() const { return reconnectEpisodeActive_; }
    bool isReconnectPending() const { return reconnecting_; }
    bool isStopped() const { return stopped_; }
    int reconnectAttempt() const { return reconnectAttempt_; }
    const GrpcStreamReconnectBackoff& backoff() const { return backoff_; }

private:
    QCoro::Task<> enqueue(QString label, std::function<QCoro::Task<>()> operation);
    QCoro::Task<> startInternal(ResilientStreamListener* listener);
    QCoro::Task<> stopInternal();
    QCoro::Task<> reconnectNowInternal(bool notifyReconnecting, bool resetBackoff);
    QCoro::Task<> connectSingleFlight(bool withConnectCallbacks);
    QCoro::Task<> connect(bool withConnectCallbacks);
    QCoro::Task<> startStream(quint64 g, std::shared_ptr<net::ManagedChannel> channel, bool withConnectCallbacks);
    QCoro::Task<> handleConnectFailure(quint64 g, std::shared_ptr<net::ManagedChannel> channel, net::NetError failure);
    void triggerReconnect(std::optional<net::NetError> error);
    QCoro::Task<> onReconnectTimer(quint64 generation, std::shared_ptr<kit::Completer<>> cancelled);
    void armHandshakeWatchdog(quint64 generation);
    void armIdleWatchdog();
    void onHandshakeTimeout(quint64 generation);
    void onIdleTimeout();
    void handleMessage(quint64 generation, const ControlStreamMessage& message);
    void handleError(quint64 generation, const net::NetError& error);
    void handleEnd(quint64 generation);
    void markReconnecting(const std::optional<net::NetError>& error);
    void markRecovered();
    void callOnErrorSafely(const net::NetError& error);
    void callOnDisconnectedSafely();
    bool isStale(quint64 generation) const { return stopped_ || connectGeneration_ != generation; }
    std::shared_ptr<net::ManagedChannel> takeChannelIfCurrent(const std::shared_ptr<net::ManagedChannel>& channel);
    QCoro::Task<> cancelCurrentSubscription(QString reason);
    static QCoro::Task<> safeShutdownChannel(std::shared_ptr<net::ManagedChannel> channel, QString reason);
    ResilientStreamListener* dataListener() const { return listener_ ? listener_ : fallback_; }
    qint64 nowMs() const;

    ControlStreamTransport* transport_;
    ResilientStreamListener* fallback_;
    kit::Clock& clock_;
    Params params_;
    ResilientStreamListener* listener_ = nullptr;

    std::shared_ptr<net::ManagedChannel> channel_;
    std::shared_ptr<ControlStreamCall> subscription_;
    kit::Timer* reconnectTimer_;
    kit::Timer* handshakeWatchdog_;
    kit::Timer* idleWatchdog_;

    std::optional<qint64> lastEventAt_;
    std::optional<qint64> lastErrorAt_;
    bool lastEventWasError_ = false;
    bool stopped_ = false;
    bool reconnecting_ = false;
    bool receivedAnyEvent_ = false;
    bool receivedConnectAction_ = false;
    bool reconnectEpisodeActive_ = false;
    quint64 connectGeneration_ = 0;
    int reconnectAttempt_ = 0;
    GrpcStreamReconnectBackoff backoff_;

    kit::AsyncMutex lifecycle_;
    kit::SingleFlight<void> connectFlight_;
    kit::SingleFlight<void> reconnectNowFlight_;
};
