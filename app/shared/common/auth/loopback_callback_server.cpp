#include "shared/common/auth/loopback_callback_server.h"

#include "shared/common/auth/loopback_request_gate.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

namespace doro {
namespace {

constexpr char kAnsweredProperty[] = "doroLoopbackAnswered";

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

void writeAnswer(QHttpServerResponder responder, const LoopbackCallbackServer::Answer& a) {
    responder.write(a.body, {{"Content-Type", a.contentType}, {"Cache-Control", "no-store"}, {"Connection", "close"}},
                    static_cast<QHttpServerResponder::StatusCode>(a.status));
}

// The answer to a request the gate refuses before the HTTP server has seen it.
QByteArray refusal(const LoopbackRequestCheck& check) {
    const QByteArray reason = check.status == 413   ? "Content Too Large"
                              : check.status == 431 ? "Request Header Fields Too Large"
                                                    : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(check.status) + ' ' + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(check.message.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
           check.message;
}

}  // namespace

// Holds each connection until the head of its request has passed the size checks, then hands it
// to the HTTP server; until then nothing has read its bytes, so the check sees them all.
class LoopbackCallbackServer::Gate final : public QTcpServer {
public:
    Gate(LoopbackCallbackServer* owner, qint64 maxBodyBytes, QObject* parent)
        : QTcpServer(parent), owner_(owner), maxBodyBytes_(maxBodyBytes) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        // Owned by nobody: an answer being written outlives the server.
        auto* socket = new QTcpSocket;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        owner_->waiting_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { check(socket); });
    }

private:
    void check(QTcpSocket* socket) {
        const QByteArray head = socket->peek(kMaxHeaderBytes + 5);
        const LoopbackRequestCheck c = checkLoopbackRequestHead(head, kMaxHeaderBytes, maxBodyBytes_);
        if (c.outcome == LoopbackRequestCheck::Outcome::incomplete) return;
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        if (c.outcome == LoopbackRequestCheck::Outcome::refused) {
            owner_->waiting_.removeAll(socket);
            socket->write(refusal(c));
            socket->disconnectFromHost();
            return;
        }
        addPendingConnection(socket);
        emit newConnection();
        // The HTTP server has connected to the socket by now; the bytes it has not been told of
        // are waiting already.
        emit socket->readyRead();
    }

    LoopbackCallbackServer* owner_;
    qint64 maxBodyBytes_;
};

class LoopbackCallbackServer::Http final : public QAbstractHttpServer {
public:
    explicit Http(LoopbackCallbackServer* owner) : owner_(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // One request per connection: whatever follows the first is not read.
        if (socket->property(kAnsweredProperty).toBool()) return true;
        socket->setProperty(kAnsweredProperty, true);
        // The handler may end the session, which closes this server: this request is being
        // answered and no longer counts as waiting.
        owner_->waiting_.removeAll(socket);
        const QUrl url = request.url();
        const Answer a = owner_->answerTo(
            {methodName(request.method()), url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), request.body()});
        writeAnswer(makeResponder(request, socket), a);
        socket->disconnectFromHost();
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        writeAnswer(makeResponder(request, socket), Answer{});
        socket->disconnectFromHost();
    }

private:
    LoopbackCallbackServer* owner_;
};

LoopbackCallbackServer::LoopbackCallbackServer(qint64 maxBodyBytes, Handler handler)
    : handler_(std::move(handler)), http_(std::make_unique<Http>(this)) {
    gate_ = new Gate(this, maxBodyBytes, http_.get());
}

LoopbackCallbackServer::~LoopbackCallbackServer() { close(); }

bool LoopbackCallbackServer::listen(quint16 port) {
    if (!gate_->listen(QHostAddress(QHostAddress::LocalHost), port)) return false;
    http_->bind(gate_);
    return true;
}

bool LoopbackCallbackServer::isListening() const { return gate_->isListening(); }

QString LoopbackCallbackServer::errorString() const { return gate_->errorString(); }

quint16 LoopbackCallbackServer::port() const { return gate_->serverPort(); }

void LoopbackCallbackServer::close() {
    gate_->close();
    handler_ = nullptr;
    for (const QPointer<QTcpSocket>& s : std::exchange(waiting_, {}))
        if (s) s->abort();
}

LoopbackCallbackServer::Answer LoopbackCallbackServer::answerTo(const Request& request) {
    const Handler handler = handler_;
    return handler ? handler(request) : Answer{};
}

}  // namespace doro
