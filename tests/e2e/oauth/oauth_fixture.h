#pragma once

#include "pump.h"
#include "shared/base/external_url.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace oauthtest {

inline void pump(const std::function<bool()>& done, int ms = 15000) { dorotest::pumpUntil(done, ms); }

inline void settle() { dorotest::settle(5, {.maxMs = 5}); }

// A port on 127.0.0.1 that was free a moment ago.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// One raw HTTP exchange with a local server, the event loop running meanwhile. Status -1: the
// connection was refused or closed without an answer.
struct HttpAnswer {
    int status = -1;
    QByteArray body;
};
// The status and body of the bytes a server answered.
inline HttpAnswer answerOf(const QByteArray& received) {
    HttpAnswer a;
    const QList<QByteArray> start = received.left(received.indexOf("\r\n")).split(' ');
    if (start.size() >= 2 && start[0].startsWith("HTTP/1.")) a.status = start[1].toInt();
    const qsizetype body = received.indexOf("\r\n\r\n");
    if (body >= 0) a.body = received.mid(body + 4);
    return a;
}

inline HttpAnswer rawHttp(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    QByteArray received;
    bool finished = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { finished = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError) finished = true;
    });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    pump([&] { return finished; });
    received += socket.readAll();
    return answerOf(received);
}

inline bool listening(quint16 port) {
    QTcpSocket socket;
    bool done = false, ok = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { done = ok = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) { done = true; });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    pump([&] { return done; });
    return ok;
}

// A task run to its end with the event loop running: its value, or the text of what it threw.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString error;
};
template <class T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    kit::spawn([](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<> {
        try {
            o->value = co_await std::move(t);
        } catch (const std::exception& e) {
            o->error = QString::fromUtf8(e.what());
        }
        o->done = true;
    }(std::move(task), out));
    return out;
}
template <class T>
std::shared_ptr<Outcome<T>> finish(QCoro::Task<T> task) {
    auto out = start(std::move(task));
    pump([&out] { return out->done; });
    return out;
}

// The system browser of the tests. In `follow` mode it plays the Google consent: it asks the
// provider's authorize address (redirects not followed) and delivers the redirect to the
// loopback listener; in `record` mode it only keeps the URL.
class Browser : public doro::UrlLauncher {
public:
    enum class Mode { follow, record };
    Mode mode = Mode::follow;
    // Follow the redirect a second time after the first answer.
    bool secondCallback = false;

    QList<QUrl> opened;
    QUrl callbackUrl;
    int callbackStatus = 0;
    bool secondDone = false;
    QNetworkReply::NetworkError secondError = QNetworkReply::NoError;

    void launch(const QUrl& url) override {
        opened << url;
        if (mode == Mode::follow) play(url);
    }

    void play(const QUrl& url) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = nam_.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            callbackUrl = QUrl::fromEncoded(reply->rawHeader("Location"));
            if (!callbackUrl.isValid() || callbackUrl.isEmpty()) return;
            QNetworkReply* callback = nam_.get(QNetworkRequest(callbackUrl));
            QObject::connect(callback, &QNetworkReply::finished, callback, [this, callback] {
                callback->deleteLater();
                callbackStatus = callback->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (!secondCallback) return;
                QNetworkReply* again = nam_.get(QNetworkRequest(callbackUrl));
                QObject::connect(again, &QNetworkReply::finished, again, [this, again] {
                    again->deleteLater();
                    secondError = again->error();
                    secondDone = true;
                });
            });
        });
    }

private:
    QNetworkAccessManager nam_;
};

// Every kit log line and Qt message of a test, to be scanned for values that must not appear.
class LogCapture {
public:
    LogCapture() {
        current() = this;
        kit::setLogSink([this](kit::LogLevel, const QString& tag, const QString& message) {
            lines << tag + QStringLiteral(": ") + message;
        });
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (current()) current()->lines << message;
        });
    }
    ~LogCapture() {
        kit::setLogSink({});
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    // The first of `values` (non-empty ones) found in any line; empty when none is.
    QString leaked(const QStringList& values) const {
        for (const QString& v : values) {
            if (v.size() < 4) continue;
            for (const QString& line : lines)
                if (line.contains(v)) return v;
        }
        return {};
    }
    QStringList lines;

private:
    static LogCapture*& current() {
        static LogCapture* c = nullptr;
        return c;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace oauthtest
