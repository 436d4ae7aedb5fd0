#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

QT_FORWARD_DECLARE_CLASS(QUdpSocket)

namespace fake {

// A service node's probe port for tests: a real UDP socket on 127.0.0.1 that echoes each probe,
// or answers it in one of the broken ways below. It runs on the thread's event loop.
class UdpProbeResponder : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Echo,           // the probe, unchanged
        Drop,           // nothing
        Hold,           // nothing until releaseHeld()
        Cut36,          // the first 36 bytes
        WrongVersion,   // version byte 2
        WrongNonce,     // the first nonce byte changed
        OlderSequence,  // the latest probe of an older sequence
    };

    explicit UdpProbeResponder(QObject* parent = nullptr);
    ~UdpProbeResponder() override;

    bool start();
    quint16 port() const;
    void setMode(Mode mode) { mode_ = mode; }
    // Sends every held probe back unchanged.
    int releaseHeld();
    int received() const { return received_; }
    int answered() const { return answered_; }

private:
    void onReadyRead();

    QUdpSocket* socket_;
    Mode mode_ = Mode::Echo;
    int received_ = 0;
    int answered_ = 0;
    QByteArray last_;
    QByteArray older_;
    struct Held {
        QByteArray bytes;
        quint32 address;
        quint16 port;
    };
    QList<Held> held_;
};

}  // namespace fake
