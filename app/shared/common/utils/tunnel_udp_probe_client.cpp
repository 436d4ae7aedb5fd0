/*
 * Checks a UDP echo service with at most one numbered probe pending at a time. start() resolves
 * the host, opens a socket tied to the interface and starts a tick, which sends a new probe,
 * resends the pending one or waits. A matching reply or a timeout settles the probe and updates
 * the miss count, from which status changes are published. Local failures drop the socket and
 * schedule another start(), and a generation number lets leftovers of an earlier run see that they
 * are stale. probeOnce() runs apart from this on its own socket, sharing the sequence counter but
 * not the pending probe.
 */
#include "shared/common/utils/tunnel_udp_probe_client.h"

#include "shared/common/utils/doro_probe_packet.h"
#include "shared/common/utils/interface_socket.h"

#include "kit/async.h"
#include "kit/clock.h"

#include <QHostInfo>
#include <QList>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// A literal address returns without a lookup and leaves *failed untouched, so callers must set it
// to false first. Both parameters refer to the caller's variables, which have to outlive the
// await.
QCoro::Task<QList<QHostAddress>> resolve(const QString& host, bool* failed) {
    QHostAddress literal;
    if (literal.setAddress(host)) co_return QList<QHostAddress>{literal};
    kit::Completer<QHostInfo> done;
    QHostInfo::lookupHost(host, [done](const QHostInfo& info) mutable { done.complete(info); });
    const QHostInfo info = co_await done;
    *failed = info.error() != QHostInfo::NoError;
    co_return info.addresses();
}

// The local address must be of the same family as the target, or an IPv6 target could not be
// reached from an IPv4 socket.
QHostAddress anyAddressFor(const QHostAddress& target) {
    return target.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                              : QHostAddress(QHostAddress::AnyIPv4);
}

bool validPort(int port) { return port >= 1 && port <= 65535; }

}  // namespace

TunnelUdpProbeClient::TunnelUdpProbeClient(ProbeObserver* observer, RealNetworkCache* network, kit::Clock& clock,
                                           QString tunnelInterface, QObject* parent)
    : QObject(parent),
      observer_(observer),
      network_(network),
      clock_(clock),
      tunnelInterface_(std::move(tunnelInterface)),
      tick_(new kit::Timer(this)),
      recoveryBurst_(new kit::Timer(this)),
      replyTimeout_(new kit::Timer(this)),
      fastRetry_(new kit::Timer(this)),
      transportRecovery_(new kit::Timer(this)) {
    // These three fire once per start. tick_ and recoveryBurst_ are meant to repeat until
    // something stops them.
    replyTimeout_->setSingleShot(true);
    fastRetry_->setSingleShot(true);
    transportRecovery_->setSingleShot(true);
    connect(tick_, &kit::Timer::timeout, this, [this] { sendProbe(false); });
    connect(replyTimeout_, &kit::Timer::timeout, this, [this] { onReplyTimeout(replyTimeoutSequence_); });
    connect(fastRetry_, &kit::Timer::timeout, this, [this] {
        if (!running_ || pending_) return;
        info(QStringLiteral("UDP probe fast retry reason=timeout"));
        sendProbe(true);
    });
    // With 2 attempts at 3 s intervals the burst acts about 3 s and 6 s after its start, unless a
    // reply, a final miss or a local failure ends it sooner.
    connect(recoveryBurst_, &kit::Timer::timeout, this, [this] {
        if (!running_ || recoveryBurstRemaining_ <= 0) {
            recoveryBurst_->stop();
            return;
        }
        --recoveryBurstRemaining_;
        info(QStringLiteral("UDP probe recovery burst remaining=%1").arg(recoveryBurstRemaining_));
        if (!pending_) {
            sendProbe(true);
        } else {
            // The resend keeps the nonce and sequence, so an echo of either copy settles the
            // probe, but it carries a new time stamp, so the latency is that of the copy answered.
            const auto packet = DoroProbePacket::build(pending_->nonce, pending_->sequence, nowMs());
            if (sendPacket(packet))
                observer_->consoleLog(
                    QStringLiteral("UDP probe resend seq=%1 reason=recovery_burst").arg(pending_->sequence),
                    QStringLiteral("INFO"));
        }
        if (recoveryBurstRemaining_ <= 0) recoveryBurst_->stop();
    });
    connect(transportRecovery_, &kit::Timer::timeout, this, [this] {
        if (!running_ || targetHost_ != recoveryHost_ || targetPort_ != recoveryPort_) return;
        info(QStringLiteral("UDP probe transport recovery host=%1 port=%2").arg(recoveryHost_).arg(recoveryPort_));
        // start() takes its arguments by value, so the spawned coroutine keeps its own target even
        // if a later failure overwrites the recovery fields.
        kit::spawn(start(recoveryHost_, recoveryThreshold_, recoveryPort_), QStringLiteral("probe restart"));
    });
}

TunnelUdpProbeClient::~TunnelUdpProbeClient() = default;

qint64 TunnelUdpProbeClient::nowMs() const { return clock_.nowMs(); }

bool TunnelUdpProbeClient::openSocket(QUdpSocket& socket, const QHostAddress& target, const QString& what) {
    // Port 0 lets the system pick a free port. This bind also creates the native socket before it
    // is tied to the interface.
    if (!socket.bind(anyAddressFor(target), 0)) {
        warn(what + QStringLiteral(" bind failed: ") + socket.errorString());
        return false;
    }
    QString error;
    if (!bindSocketToInterface(socket, tunnelInterface_, &error)) {
        warn(what + QStringLiteral(" bind failed: interface=%1 error=%2").arg(tunnelInterface_, error));
        return false;
    }
    return true;
}

// ----- continuous probing -----

QCoro::Task<> TunnelUdpProbeClient::start(QString host, int missThreshold, int port) {
    host = host.trimmed();
    // Bad arguments are refused before any state changes, so a run already in progress carries on.
    if (host.isEmpty() || !validPort(port)) {
        warn(QStringLiteral("UDP probe start refused host=%1 port=%2").arg(host).arg(port));
        co_return;
    }
    // The client can be deleted while the lookup is awaited; the guard lives in the coroutine and
    // shows that afterwards.
    QPointer<TunnelUdpProbeClient> self(this);
    // Each start() and stop() raises the generation. A coroutine or socket handler that holds an
    // older number must not touch the current run.
    const quint64 g = ++startGeneration_;
    targetHost_ = host;
    targetPort_ = port;
    missThreshold_ = std::max(1, missThreshold);
    running_ = true;
    stopTransport();
    // This also forgets the last status, so the first result of the new run is published even if
    // it equals the one before.
    resetProbeState();

    bool failed = false;
    const auto addresses = co_await resolve(host, &failed);
    // The guard has to be tested first, since the other two conditions read members. They catch a
    // stop() or another start() made during the lookup.
    if (!self || !running_ || startGeneration_ != g) co_return;
    if (failed) {
        warn(QStringLiteral("UDP probe resolve failed host=") + host);
        handleLocalTransportFailure(QStringLiteral("resolve_failed"));
        co_return;
    }
    if (addresses.isEmpty()) {
        handleLocalTransportFailure(QStringLiteral("resolve_empty"));
        co_return;
    }
    const QHostAddress target = addresses.first();
    auto* socket = new QUdpSocket(this);
    if (!openSocket(*socket, target, QStringLiteral("UDP probe"))) {
        socket->deleteLater();
        handleLocalTransportFailure(QStringLiteral("bind_failed"));
        co_return;
    }
    // The member is set only once the socket is open, so the failure path above has to free the
    // local socket itself.
    socket_ = socket;
    targetAddress_ = target;
    // deleteLater() keeps a replaced socket alive until the event loop gets to it. The handlers
    // therefore carry their generation and socket, and signals from an old one are dropped.
    connect(socket, &QUdpSocket::readyRead, this, [this, g, socket] { readDatagrams(g, socket); });
    connect(socket, &QUdpSocket::errorOccurred, this, [this, g, socket](QAbstractSocket::SocketError) {
        if (!running_ || startGeneration_ != g || socket_ != socket) return;
        warn(QStringLiteral("UDP probe receive failed: ") + socket->errorString());
        handleLocalTransportFailure(QStringLiteral("receive_failed"));
    });
    info(QStringLiteral("UDP probe start host=%1 port=%2 threshold=%3").arg(host).arg(port).arg(missThreshold_));
    sendProbe(true);
    // The send logs through the observer, which may call stop() or start() from there, so the run
    // is checked again before the tick begins.
    if (running_ && startGeneration_ == g) tick_->start(kTickMs);
}

void TunnelUdpProbeClient::readDatagrams(quint64 generation, QUdpSocket* socket) {
    QPointer<TunnelUdpProbeClient> self(this);
    // The conditions are tested again after each datagram, because handling one calls the
    // observer, which may stop, restart or delete the client. The guard comes first for that
    // reason.
    while (self && running_ && startGeneration_ == generation && socket_ == socket && socket->hasPendingDatagrams())
        handleDatagram(socket->receiveDatagram().data());
}

// `forced` skips the interval wait only. While a probe is pending, even a forced call resends it
// instead of numbering a new one.
void TunnelUdpProbeClient::sendProbe(bool forced) {
    if (!running_) return;
    if (!socket_ || targetAddress_.isNull()) {
        handleLocalTransportFailure(QStringLiteral("socket_unavailable"));
        return;
    }
    // The reply timer is not restarted here: with a 1 s tick and a 3 s timeout a probe gets about
    // two resends, and all copies share the time counted from the first send.
    if (pending_) {
        const auto packet = DoroProbePacket::build(pending_->nonce, pending_->sequence, nowMs());
        if (!sendPacket(packet)) {
            handleLocalTransportFailure(QStringLiteral("send_failed"));
            return;
        }
        observer_->consoleLog(QStringLiteral("UDP probe resend seq=%1 reason=interval").arg(pending_->sequence),
                              QStringLiteral("INFO"));
        return;
    }
    // Before the first result and between counted misses there is no wait, so the next tick sends.
    // Otherwise the interval is 3 s, or 2 s within 30 s of the last counted miss unless unhealthy
    // was published. A tick 2100 ms after the last send thus sends in the suspect window but not
    // in the steady state.
    if (!forced && !awaitingFirstResult_ && missCount_ == 0) {
        qint64 interval = kSteadyIntervalMs;
        if (lastStatus_ != false && suspectSince_) {
            if (nowMs() - *suspectSince_ < kSuspectWindowMs) {
                interval = kSuspectIntervalMs;
            } else {
                suspectSince_.reset();
                info(QStringLiteral("UDP probe suspect exit intervalMs=3000"));
            }
        }
        if (lastSendAt_ && nowMs() - *lastSendAt_ < interval) return;
    }
    PendingProbe probe;
    probe.sequence = nextSequence_++;
    probe.nonce = DoroProbePacket::makeNonce();
    probe.firstSentAtMs = nowMs();
    lastSendAt_ = probe.firstSentAtMs;
    // The probe is recorded and its timer started before the send, because a failing send can run
    // the error handler at once. That handler clears both; setting them afterwards would leave a
    // probe pending on a dropped socket.
    pending_ = probe;
    replyTimeoutSequence_ = probe.sequence;
    replyTimeout_->start(kReplyTimeoutMs);
    const auto packet = DoroProbePacket::build(probe.nonce, probe.sequence, nowMs());
    if (!sendPacket(packet)) {
        handleLocalTransportFailure(QStringLiteral("send_failed"));
        return;
    }
    observer_->consoleLog(QStringLiteral("UDP probe send seq=%1").arg(probe.sequence), QStringLiteral("INFO"));
}

bool TunnelUdpProbeClient::sendPacket(const QByteArray& packet) {
    if (!socket_) return false;
    // A failed send reports its error at once, and the error handler lets go of socket_.
    const QPointer<QUdpSocket> socket(socket_);
    const qint64 n = socket->writeDatagram(packet, targetAddress_, static_cast<quint16>(targetPort_));
    if (n <= 0) {
        warn(QStringLiteral("UDP probe send failed: ") + (socket ? socket->errorString() : QString()));
        return false;
    }
    return true;
}

void TunnelUdpProbeClient::onReplyTimeout(quint64 sequence) {
    // A timeout counts only for the probe it was started for; one that has been settled or
    // replaced meanwhile is ignored.
    if (!pending_ || pending_->sequence != sequence) return;
    // The timer is set to 3000 ms, so more than 4000 ms means that this process ran late and the
    // silence says nothing about the remote side. An elapsed 3050 ms is a miss, 4200 ms a local
    // failure.
    if (nowMs() - pending_->firstSentAtMs > kLateTimeoutMs) {
        warn(QStringLiteral("UDP probe timeout delayed seq=%1 elapsedMs=%2")
                 .arg(sequence)
                 .arg(nowMs() - pending_->firstSentAtMs));
        handleLocalTransportFailure(QStringLiteral("timeout_delayed"));
        return;
    }
    warn(QStringLiteral("UDP probe timeout seq=%1").arg(sequence));
    handleMiss();
}

void TunnelUdpProbeClient::handleMiss() {
    replyTimeout_->stop();
    pending_.reset();
    // Without a network cache every timeout goes on to the checks below.
    if (network_ && !network_->hasRealNetworkCached()) {
        info(QStringLiteral("UDP probe miss ignored while no real network reason=timeout"));
        return;
    }
    // Once unhealthy has been published, further misses change nothing; the next matching reply is
    // what brings the status back.
    if (lastStatus_ == false) {
        missCount_ = 0;
        info(QStringLiteral("UDP probe recovery check missed reason=timeout"));
        return;
    }
    // Reported for the first miss of a row. A reply or a local failure sets the count to 0, so the
    // next miss opens a new window.
    if (missCount_ == 0) observer_->onFailureWindowStart();
    ++missCount_;
    if (!suspectSince_) info(QStringLiteral("UDP probe suspect enter intervalMs=2000 windowMs=30000"));
    // Each counted miss restarts the 30 s window, which sendProbe() closes when it next looks at
    // it.
    suspectSince_ = nowMs();
    warn(QStringLiteral("UDP probe miss count=%1 threshold=%2").arg(missCount_).arg(missThreshold_));
    // With a threshold of 3, the first two misses lead to an immediate retry and the third
    // publishes unhealthy, roughly 9 s after the first send.
    if (missCount_ < missThreshold_) {
        // A zero delay sends the retry from the event loop, after this timeout handler has
        // returned.
        fastRetry_->start(0);
        return;
    }
    missCount_ = 0;
    recoveryBurst_->stop();
    recoveryBurstRemaining_ = 0;
    awaitingFirstResult_ = false;
    // The next probe is spaced from this verdict. The real send was at least a full timeout ago,
    // so without this line the next tick would probe at once.
    lastSendAt_ = nowMs();
    publishStatus(false);
}

void TunnelUdpProbeClient::handleDatagram(const QByteArray& bytes) {
    if (!pending_) return;
    // Resends can bring several echoes. The first settles the probe; later ones find nothing
    // pending or a newer nonce and sequence, and are dropped.
    if (!DoroProbePacket::matches(bytes, pending_->nonce, pending_->sequence)) {
        info(QStringLiteral("UDP probe response ignored"));
        return;
    }
    observer_->consoleLog(QStringLiteral("UDP probe reply seq=%1").arg(pending_->sequence), QStringLiteral("INFO"));
    publishLatency(bytes);
    replyTimeout_->stop();
    fastRetry_->stop();
    recoveryBurst_->stop();
    recoveryBurstRemaining_ = 0;
    pending_.reset();
    missCount_ = 0;
    awaitingFirstResult_ = false;
    // The status goes out last, when the probe state is settled, so a stop() or start() called by
    // the observer is not overwritten here.
    publishStatus(true);
}

void TunnelUdpProbeClient::publishLatency(const QByteArray& bytes) {
    const auto sentAt = DoroProbePacket::readSentAtMs(bytes);
    if (!sentAt || *sentAt <= 0) return;
    // The stamp comes from the echoed packet: sent at 1000 and read at 1045 gives 45 ms. A clock
    // set back in between would give a negative value, hence the floor of 0.
    observer_->onLatency(std::max<qint64>(0, nowMs() - *sentAt));
}

void TunnelUdpProbeClient::publishStatus(bool healthy) {
    // An empty status differs from both values, so the first result after a reset gets through.
    // The new value is stored before the call, so an observer that reads lastStatus() sees it.
    if (lastStatus_ == healthy) return;
    lastStatus_ = healthy;
    observer_->onStatusChanged(healthy);
}

// Drops the transport but leaves running_ and the last status as they are: the owner gets no
// status change, and the recovery timer still finds a run to restart.
void TunnelUdpProbeClient::handleLocalTransportFailure(const QString& reason) {
    if (!running_) return;
    warn(QStringLiteral("UDP probe local failure reason=") + reason);
    tick_->stop();
    // This can be called from the socket's own error signal, so the socket is let go of first and
    // deleted later, not in place.
    if (socket_) std::exchange(socket_, nullptr)->deleteLater();
    targetAddress_.clear();
    cancelFailureWindow();
    // One failed send can arrive here twice, from the error handler and from sendProbe(). The
    // second call must not push the restart further away.
    if (transportRecovery_->isActive()) return;
    recoveryHost_ = targetHost_;
    recoveryPort_ = targetPort_;
    recoveryThreshold_ = missThreshold_;
    transportRecovery_->start(kTransportRecoveryMs);
}

// Discards the open probe and the misses so far, so that a local failure cannot add to a count
// begun before it. The published status and the suspect window stay.
void TunnelUdpProbeClient::cancelFailureWindow() {
    replyTimeout_->stop();
    fastRetry_->stop();
    recoveryBurst_->stop();
    recoveryBurstRemaining_ = 0;
    pending_.reset();
    missCount_ = 0;
}

void TunnelUdpProbeClient::startRecoveryProbeBurst(const QString& reason) {
    // A call during a burst starts it over with the full number of attempts. The first attempt
    // comes one interval later, not at once.
    recoveryBurst_->stop();
    if (!running_) return;
    recoveryBurstRemaining_ = kRecoveryBurstAttempts;
    info(QStringLiteral("UDP probe recovery burst reason=%1 attempts=%2 intervalMs=%3")
             .arg(reason)
             .arg(kRecoveryBurstAttempts)
             .arg(kRecoveryBurstIntervalMs));
    recoveryBurst_->start(kRecoveryBurstIntervalMs);
}

void TunnelUdpProbeClient::stop() {
    // Raising the generation ends a start() that is still waiting for its lookup.
    ++startGeneration_;
    info(QStringLiteral("UDP probe stop"));
    running_ = false;
    stopTransport();
    resetProbeState();
}

void TunnelUdpProbeClient::stopTransport() {
    // The recovery timer is stopped too, unlike on a local failure, so a stopped client is not
    // brought back by an earlier one.
    for (auto* t : {tick_, recoveryBurst_, replyTimeout_, fastRetry_, transportRecovery_}) t->stop();
    recoveryBurstRemaining_ = 0;
    if (socket_) std::exchange(socket_, nullptr)->deleteLater();
    targetAddress_.clear();
    pending_.reset();
}

// nextSequence_ is left out on purpose of the reset: numbers go on across restarts, so an echo
// from an earlier run does not fit a new probe.
void TunnelUdpProbeClient::resetProbeState() {
    missCount_ = 0;
    lastStatus_.reset();
    pending_.reset();
    awaitingFirstResult_ = true;
    lastSendAt_.reset();
    suspectSince_.reset();
}

// ----- the readiness check -----

QCoro::Task<bool> TunnelUdpProbeClient::probeOnce(QString host, int port) {
    host = host.trimmed();
    if (host.isEmpty() || !validPort(port)) {
        warn(QStringLiteral("UDP probe once refused host=%1 port=%2 timeoutMs=%3 retryMs=%4 packets=%5")
                 .arg(host)
                 .arg(port)
                 .arg(kReplyTimeoutMs)
                 .arg(kTickMs)
                 .arg(kReadinessPackets));
        co_return false;
    }
    QPointer<TunnelUdpProbeClient> self(this);
    bool failed = false;
    const auto addresses = co_await resolve(host, &failed);
    if (!self) co_return false;
    if (failed || addresses.isEmpty()) {
        warn(QStringLiteral("UDP probe once resolve failed host=") + host);
        co_return false;
    }
    const QHostAddress target = addresses.first();
    // The number comes from the counter that continuous probing uses, so the two don't use the
    // same one.
    const quint64 sequence = nextSequence_++;
    const QByteArray nonce = DoroProbePacket::makeNonce();

    // The handlers below hold copies of this completer, and the first outcome decides; each checks
    // isCompleted() before it reports.
    kit::Completer<bool> answer;
    auto socket = std::make_unique<QUdpSocket>();
    auto timeout = std::make_unique<kit::Timer>();
    auto sender = std::make_unique<kit::Timer>();
    timeout->setSingleShot(true);
    if (!openSocket(*socket, target, QStringLiteral("UDP probe once"))) co_return false;
    QUdpSocket* s = socket.get();
    connect(s, &QUdpSocket::readyRead, this, [this, s, nonce, sequence, answer]() mutable {
        while (!answer.isCompleted() && s->hasPendingDatagrams()) {
            const QByteArray bytes = s->receiveDatagram().data();
            // Foreign or damaged packets are skipped without ending the check, so the loop goes on
            // to the next datagram.
            if (!DoroProbePacket::matches(bytes, nonce, sequence)) continue;
            info(QStringLiteral("UDP probe once matched seq=%1").arg(sequence));
            publishLatency(bytes);
            answer.complete(true);
        }
    });
    connect(s, &QUdpSocket::errorOccurred, this, [this, s, answer](QAbstractSocket::SocketError) mutable {
        if (answer.isCompleted()) return;
        warn(QStringLiteral("UDP probe once socket error: ") + s->errorString());
        answer.complete(false);
    });
    connect(timeout.get(), &kit::Timer::timeout, this, [this, answer]() mutable {
        if (answer.isCompleted()) return;
        warn(QStringLiteral("UDP probe once timeout after %1ms").arg(kReplyTimeoutMs));
        answer.complete(false);
    });
    int sent = 0;
    // The captured references point into this coroutine's frame, which stays alive while it awaits
    // the answer. The sender timer that calls the lambda belongs to the same frame.
    auto sendOne = [&, s]() mutable {
        ++sent;
        const qint64 n =
            s->writeDatagram(DoroProbePacket::build(nonce, sequence, nowMs()), target, static_cast<quint16>(port));
        const QString line =
            QStringLiteral("UDP probe once send %1/%2 seq=%3").arg(sent).arg(kReadinessPackets).arg(sequence);
        if (n > 0) info(line);
        else warn(line + QStringLiteral(" sent nothing"));
        if (sent >= kReadinessPackets) {
            sender->stop();
            if (n <= 0) answer.complete(false);
        }
    };
    connect(sender.get(), &kit::Timer::timeout, this, sendOne);
    // One 3 s limit covers the whole check: packets leave at about 0, 1 and 2 s, so the last has
    // about 1 s to be answered.
    timeout->start(kReplyTimeoutMs);
    sendOne();
    if (sent < kReadinessPackets) sender->start(kTickMs);
    const bool ok = co_await answer;
    // If the client is gone, its members must not be touched; the socket and timers are freed with
    // the frame.
    if (!self) co_return ok;
    timeout->stop();
    sender->stop();
    // Handlers are detached before the close, so that closing cannot call back into them.
    s->disconnect(this);
    s->close();
    co_return ok;
}
