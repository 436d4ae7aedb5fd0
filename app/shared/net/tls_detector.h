#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace net {

// What a server answered to a TLS handshake of our own.
struct TlsProbeResult {
    bool speaksTls = false;
    // Why the server's certificate is not trusted (empty when it is, or without TLS).
    QStringList certificateErrors;
};

// Decides whether a server speaks TLS before any gRPC traffic reaches it: opens a TCP
// connection and runs a TLS handshake that goes on past certificate errors, so that a server
// with a certificate we do not trust is still known to speak TLS (its errors are reported).
class TlsDetector {
public:
    // Answers speaksTls when the server completes the handshake or answers it with a TLS alert,
    // and not when it answers with something else or closes the connection. Throws NetException
    // when the server cannot be reached or stays silent for `limit`.
    static QCoro::Task<TlsProbeResult> detect(QString host, int port, std::chrono::milliseconds limit);
};

}  // namespace net
