#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTcpSocket;

namespace doro {

// The HTTP server on 127.0.0.1 for the browser's redirect at the end of a sign-in, served by Qt's
// HTTP server behind a check of each request's head (its size and declared body size, see
// loopback_request_gate.h): one request per connection, the answer written and the connection
// closed. What a request means is the handler's decision; without a handler every request gets 404.
class LoopbackCallbackServer : public QObject {
public:
    static constexpr int kMaxHeaderBytes = 16 * 1024;

    struct Request {
        QByteArray method;  // upper case, as sent
        QByteArray target;  // path and query
        QByteArray body;
    };
    struct Answer {
        int status = 404;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body;
    };
    using Handler = std::function<Answer(const Request&)>;

    LoopbackCallbackServer(qint64 maxBodyBytes, Handler handler);
    ~LoopbackCallbackServer() override;

    bool listen(quint16 port);
    bool isListening() const;
    QString errorString() const;
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    quint16 port() const;
    // Stops listening; connections still waiting for their request are dropped, answers being
    // written are finished.
    void close();

private:
    class Gate;
    class Http;

    Answer answerTo(const Request& request);

    Handler handler_;
    // Connections not answered yet.
    QList<QPointer<QTcpSocket>> waiting_;
    std::unique_ptr<Http> http_;
    Gate* gate_;  // owned by http_
};

}  // namespace doro
