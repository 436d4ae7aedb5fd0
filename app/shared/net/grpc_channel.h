#pragma once

#include "shared/net/grpc_bridge.h"
#include "shared/net/net_error.h"

#include "manager/v25/client.grpc.pb.h"
#include "manager/v25/client.pb.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace net {

namespace pb = manager::v25::client;

// One HTTP/2 channel to the manager with its stub and the calls in flight on it.
class ManagedChannel {
public:
    ManagedChannel(QString host, int port, bool useTls, std::shared_ptr<grpc::Channel> channel);

    const QString& host() const { return host_; }
    int port() const { return port_; }
    bool useTls() const { return useTls_; }
    const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
    pb::DoroClient::Stub* rawStub() const { return stub_.get(); }
    const std::shared_ptr<CallTracker>& calls() const { return calls_; }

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
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<pb::DoroClient::Stub> stub_;
    std::shared_ptr<CallTracker> calls_ = std::make_shared<CallTracker>();
    std::atomic<bool> shutDown_{false};
};

// Makes channels with the manager client's settings; stateless apart from the trusted roots.
class GrpcChannelFactory {
public:
    static constexpr int kKeepAliveMs = 15'000;
    static constexpr int kKeepAliveTimeoutMs = 10'000;
    static constexpr int kIdleTimeoutMs = 300'000;
    static constexpr int kConnectTimeoutMs = 15'000;

    // Does not connect; the first call or waitForConnection() does.
    static std::shared_ptr<ManagedChannel> createChannel(const QString& host, int port, bool useTls);
    static grpc::ChannelArguments channelArguments();

    // PEM roots trusted for TLS; empty (the default) means the system's trusted roots.
    static void setRootCertificates(const QByteArray& pem);
    static QByteArray rootCertificates();
};

// A timeout of one stage of a connect (kind Timeout): "TimeoutException after <ms>ms: <stage>".
NetError stageTimeoutError(const QString& stage, qint64 ms);

}  // namespace net
