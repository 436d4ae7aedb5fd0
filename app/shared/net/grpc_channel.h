#pragma once

#include "shared/net/net_error.h"
#include "shared/net/wire/manager_wire.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace net {

// One HTTP/2 channel to the manager with the calls in flight on it.
class ManagedChannel {
public:
    ManagedChannel(QString host, int port, bool useTls, std::shared_ptr<wire::Channel> channel);

    const QString& host() const { return host_; }
    int port() const { return port_; }
    bool useTls() const { return useTls_; }
    wire::Channel& wire() const { return *channel_; }
    int callCount() const { return channel_->callCount(); }
    void cancelCalls() { channel_->cancelCalls(); }
    // Runs `fn` on the Qt thread once no call is in flight (posted at once when none is now).
    void whenNoCalls(std::function<void()> fn) { channel_->whenNoCalls(std::move(fn)); }

    // Asks the channel to connect and waits until it is ready or has failed to connect
    // (true when ready). A timeout throws "TimeoutException ... <stage>".
    QCoro::Task<bool> waitForConnection(std::chrono::milliseconds limit, QString stage);

    // Refuses new calls ("Channel shutting down"), lets the calls in flight finish within
    // `timeout`, then cancels what is left; throws a timeout error when calls had to be cut.
    QCoro::Task<> shutdown(std::chrono::milliseconds timeout);
    bool isShutDown() const { return shutDown_.load(); }

private:
    QString host_;
    int port_;
    bool useTls_;
    std::shared_ptr<wire::Channel> channel_;
    std::atomic<bool> shutDown_{false};
};

// Makes channels with the manager client's settings on the process's wire (ManagerWire).
class GrpcChannelFactory {
public:
    // Waits for the wire to load; does not connect: the first call or waitForConnection() does.
    static QCoro::Task<std::shared_ptr<ManagedChannel>> createChannel(QString host, int port, bool useTls);

    // PEM roots trusted for TLS; empty (the default) means the system's trusted roots.
    static void setRootCertificates(const QByteArray& pem);
    static QByteArray rootCertificates();
};

// A timeout of one stage of a connect (kind Timeout): "TimeoutException after <ms>ms: <stage>".
NetError stageTimeoutError(const QString& stage, qint64 ms);

}  // namespace net
