/*
 * Runs one handshake on a throwaway socket and turns the socket's signals into a single awaited
 * result. The handlers and the timer are set up before connecting; the encrypted signal, a socket
 * error or the timeout then settles the shared outcome that the coroutine waits on. Cleanup
 * follows on success and failure alike, before the answer is returned or the stored exception
 * rethrown.
 */
#include "shared/net/tls_detector.h"

#include "shared/net/grpc_channel.h"
#include "shared/net/net_error.h"

#include "kit/async.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace net {

QCoro::Task<TlsProbeResult> TlsDetector::detect(QString host, int port, std::chrono::milliseconds limit) {
    // Deleted later: the last signal handler may be what resumes this coroutine.
    std::unique_ptr<QSslSocket, void (*)(QSslSocket*)> socket(new QSslSocket, [](QSslSocket* p) { p->deleteLater(); });
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QByteArray roots = GrpcChannelFactory::rootCertificates();
    // Replaces the default CA list; with no bundled roots, the defaults stay in effect.
    if (!roots.isEmpty()) config.setCaCertificates(QSslCertificate::fromData(roots, QSsl::Pem));
    // Verification stays on so that certificate problems are raised through sslErrors and can be
    // recorded.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setAllowedNextProtocols({QByteArrayLiteral("h2")});
    socket->setSslConfiguration(config);

    kit::Completer<TlsProbeResult> outcome;
    auto result = std::make_shared<TlsProbeResult>();
    auto connected = std::make_shared<bool>(false);
    QSslSocket* s = socket.get();

    QObject::connect(s, &QSslSocket::connected, s, [connected] { *connected = true; });
    QObject::connect(s, &QSslSocket::sslErrors, s, [s, result](const QList<QSslError>& errors) {
        for (const QSslError& e : errors) result->certificateErrors << e.errorString();
        // Detection only: the handshake goes on so the server is known to speak TLS.
        s->ignoreSslErrors();
    });
    QObject::connect(s, &QSslSocket::encrypted, s, [outcome, result]() mutable {
        result->speaksTls = true;
        outcome.complete(*result);
    });
    // The connected flag splits the errors: a refused connection throws, while a failure after TCP
    // is up counts as an answer.
    QObject::connect(s, &QSslSocket::errorOccurred, s, [s, outcome, connected, host, port](auto error) mutable {
        const QString text = s->errorString();
        if (!*connected) {
            outcome.completeError(std::make_exception_ptr(NetException(NetError::exception(
                QStringLiteral("TLS detection: cannot reach %1:%2: %3").arg(host).arg(port).arg(text)))));
            return;
        }
        // A fresh result, so certificate errors gathered earlier are not carried into it. A
        // plain-text reply can also fail the handshake, hence the extra check of the error text.
        TlsProbeResult answer;
        // A TLS alert is an answer in TLS; anything else, or a close, is not.
        answer.speaksTls = error == QAbstractSocket::SslHandshakeFailedError &&
                           text.contains(QLatin1String("alert"), Qt::CaseInsensitive);
        outcome.complete(answer);
    });
    auto* timer = new QTimer(s);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, s, [outcome, limit, host, port]() mutable {
        outcome.completeError(std::make_exception_ptr(
            NetException(NetError::timeout(QStringLiteral("TimeoutException after %1ms: TLS detection %2:%3")
                                               .arg(limit.count())
                                               .arg(host)
                                               .arg(port)))));
    });
    // Started before connecting, so the limit spans name lookup, TCP connect and handshake
    // together.
    timer->start(limit);
    socket->connectToHostEncrypted(host, static_cast<quint16>(port));

    std::exception_ptr failure;
    TlsProbeResult answer;
    try {
        answer = co_await outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    timer->stop();
    // Drops only connections whose sender is the socket, which is why the timer is stopped
    // separately. Doing this before abort() keeps its signals from reaching the handlers.
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    socket->abort();
    if (failure) std::rethrow_exception(failure);
    co_return answer;
}

}  // namespace net
