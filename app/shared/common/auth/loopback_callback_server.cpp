#include "shared/common/auth/loopback_callback_server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace doro {
namespace {

QByteArray reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Internal Server Error";
    }
}

}  // namespace

LoopbackCallbackServer::LoopbackCallbackServer(qint64 maxBodyBytes, Handler handler)
    : maxBodyBytes_(maxBodyBytes), handler_(std::move(handler)) {
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackCallbackServer::accept);
}

LoopbackCallbackServer::~LoopbackCallbackServer() { close(); }

bool LoopbackCallbackServer::listen(quint16 port) {
    return server_.listen(QHostAddress(QHostAddress::LocalHost), port);
}

void LoopbackCallbackServer::close() {
    server_.close();
    handler_ = nullptr;
    for (const QPointer<QTcpSocket>& s : std::exchange(reading_, {}))
        if (s) s->abort();
}

void LoopbackCallbackServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Owned by nobody: an answer being written outlives the server.
        socket->setParent(nullptr);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        reading_.append(socket);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { read(socket, *buffer); });
    }
}

void LoopbackCallbackServer::read(QTcpSocket* socket, QByteArray& buffer) {
    buffer += socket->readAll();
    const LoopbackHttpParse parsed = parseLoopbackHttpRequest(buffer, kMaxHeaderBytes, maxBodyBytes_);
    if (parsed.outcome == LoopbackHttpParse::Outcome::incomplete) return;
    if (parsed.outcome == LoopbackHttpParse::Outcome::refused) {
        answer(socket, {parsed.status, "text/plain; charset=utf-8", parsed.message});
        return;
    }
    buffer.clear();
    // The handler may end the session, which closes this server: this request is being
    // answered and no longer counts as waiting.
    reading_.removeAll(socket);
    const Handler handler = handler_;
    answer(socket, handler ? handler(parsed.request) : Answer{});
}

void LoopbackCallbackServer::answer(QTcpSocket* socket, const Answer& a) {
    reading_.removeAll(socket);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonOf(a.status) + "\r\n";
    out += "Content-Type: " + a.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + a.body;
    socket->write(out);
    socket->disconnectFromHost();
}

}  // namespace doro
