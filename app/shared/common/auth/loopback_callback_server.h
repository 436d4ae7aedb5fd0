#pragma once

#include "shared/common/auth/loopback_http_request.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace doro {

// A small HTTP/1.1 reader on 127.0.0.1 for the browser's redirect at the end of a sign-in: one
// request per connection, a capped head and body, the answer written and the connection closed.
// What a request means is the handler's decision; without a handler every request gets 404.
class LoopbackCallbackServer : public QObject {
public:
    static constexpr int kMaxHeaderBytes = 16 * 1024;

    using Request = LoopbackHttpRequest;
    struct Answer {
        int status = 404;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body;
    };
    using Handler = std::function<Answer(const Request&)>;

    LoopbackCallbackServer(qint64 maxBodyBytes, Handler handler);
    ~LoopbackCallbackServer() override;

    bool listen(quint16 port);
    bool isListening() const { return server_.isListening(); }
    QString errorString() const { return server_.errorString(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    quint16 port() const { return server_.serverPort(); }
    // Stops listening; connections still waiting for their request are dropped, answers being
    // written are finished.
    void close();

private:
    void accept();
    void read(QTcpSocket* socket, QByteArray& buffer);
    void answer(QTcpSocket* socket, const Answer& a);

    qint64 maxBodyBytes_;
    QTcpServer server_;
    Handler handler_;
    QList<QPointer<QTcpSocket>> reading_;
};

}  // namespace doro
