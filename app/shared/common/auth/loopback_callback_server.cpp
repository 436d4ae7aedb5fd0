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
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes)
            answer(socket, {431, "text/plain; charset=utf-8", "Error: header too large"});
        return;
    }
    if (headEnd > kMaxHeaderBytes) {
        answer(socket, {431, "text/plain; charset=utf-8", "Error: header too large"});
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) {
        answer(socket, {400, "text/plain; charset=utf-8", "Error: bad request"});
        return;
    }
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            answer(socket, {400, "text/plain; charset=utf-8", "Error: chunked bodies are not accepted"});
            return;
        }
        if (name == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                answer(socket, {400, "text/plain; charset=utf-8", "Error: bad length"});
                return;
            }
        }
    }
    if (length > maxBodyBytes_) {
        answer(socket, {413, "text/plain; charset=utf-8", "Error: body too large"});
        return;
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length) return;
    Request request{start[0], start[1], buffer.mid(bodyStart, length)};
    buffer.clear();
    // The handler may end the session, which closes this server: this request is being
    // answered and no longer counts as waiting.
    reading_.removeAll(socket);
    const Handler handler = handler_;
    answer(socket, handler ? handler(request) : Answer{});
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
