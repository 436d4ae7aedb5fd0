/*
 * Answers probe datagrams on a loopback socket. Each readiness signal drains the socket, and the
 * current mode decides whether a datagram goes back as it came, goes back altered, is kept or is
 * ignored. The datagrams remembered between probes let it replay a stale one.
 */
#include "udp_probe_responder.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <utility>

namespace fake {

UdpProbeResponder::UdpProbeResponder(QObject* parent) : QObject(parent), socket_(new QUdpSocket(this)) {
    connect(socket_, &QUdpSocket::readyRead, this, &UdpProbeResponder::onReadyRead);
}

UdpProbeResponder::~UdpProbeResponder() = default;

// Port 0 lets the system pick a free port, which port() reports once the bind has succeeded.
bool UdpProbeResponder::start() { return socket_->bind(QHostAddress(QHostAddress::LocalHost), 0); }

quint16 UdpProbeResponder::port() const { return socket_->localPort(); }

int UdpProbeResponder::releaseHeld() {
    // Emptying the list first means a second call sends nothing and returns 0.
    const auto held = std::exchange(held_, {});
    for (const auto& h : held) socket_->writeDatagram(h.bytes, QHostAddress(h.address), h.port);
    answered_ += held.size();
    return held.size();
}

void UdpProbeResponder::onReadyRead() {
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram();
        ++received_;
        QByteArray reply = d.data();
        // The latest probe of another sequence than this one.
        if (reply.mid(5, 8) != last_.mid(5, 8)) older_ = last_;
        // Updated before the mode applies, so dropped and held probes are remembered too. For
        // sequences 1, 1, 2, the third probe makes the second one older_.
        last_ = reply;
        switch (mode_) {
            case Mode::Echo:
                break;
            case Mode::Drop:
                continue;
            case Mode::Hold:
                held_.push_back({reply, d.senderAddress().toIPv4Address(), static_cast<quint16>(d.senderPort())});
                continue;
            case Mode::Cut36:
                reply.truncate(36);
                break;
            case Mode::WrongVersion:
                if (reply.size() > 4) reply[4] = 2;
                break;
            case Mode::WrongNonce:
                // Flipping the lowest bit guarantees a different byte; shorter datagrams go back
                // unchanged.
                if (reply.size() > 13) reply[13] = static_cast<char>(reply[13] ^ 0x01);
                break;
            case Mode::OlderSequence:
                // No earlier sequence has been seen yet, so the probe stays unanswered and
                // uncounted.
                if (older_.isEmpty()) continue;
                reply = older_;
                break;
        }
        socket_->writeDatagram(reply, d.senderAddress(), static_cast<quint16>(d.senderPort()));
        ++answered_;
    }
}

}  // namespace fake
