#include "shared/net/grpc_channel.h"

#include "shared/net/grpc_error_classifier.h"

#include "kit/async.h"

#include <QTimer>

#include <grpc/compression.h>
#include <grpc/grpc.h>
#include <grpcpp/security/credentials.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace net {
namespace {

std::mutex g_rootsMutex;
QByteArray g_roots;

// Delivers channel state changes from a completion queue of its own to the Qt thread.
class StateWatcher {
public:
    static StateWatcher& instance() {
        static StateWatcher* w = new StateWatcher;  // its thread runs until the process ends
        return *w;
    }

    // Completes with true when the state left `last`, false at the deadline.
    kit::Completer<bool> watch(const std::shared_ptr<grpc::Channel>& channel, grpc_connectivity_state last,
                               std::chrono::system_clock::time_point deadline) {
        kit::Completer<bool> done;
        auto* tag = new std::function<void(bool)>(
            [done](bool changed) mutable { GrpcBridge::post([done, changed]() mutable { done.complete(changed); }); });
        channel->NotifyOnStateChange(last, deadline, &cq_, tag);
        return done;
    }

private:
    StateWatcher() {
        std::thread([this] {
            void* tag = nullptr;
            bool ok = false;
            while (cq_.Next(&tag, &ok)) {
                // Each tag is a callback made for one state notification; it is ours to free.
                std::unique_ptr<std::function<void(bool)>> fn(static_cast<std::function<void(bool)>*>(tag));
                (*fn)(ok);
            }
        }).detach();
    }
    grpc::CompletionQueue cq_;
};

}  // namespace

NetError stageTimeoutError(const QString& stage, qint64 ms) {
    return NetError::timeout(QStringLiteral("TimeoutException after %1ms: %2").arg(ms).arg(stage));
}

ManagedChannel::ManagedChannel(QString host, int port, bool useTls, std::shared_ptr<grpc::Channel> channel)
    : host_(std::move(host)),
      port_(port),
      useTls_(useTls),
      channel_(std::move(channel)),
      stub_(pb::DoroClient::NewStub(channel_)) {}

QCoro::Task<bool> ManagedChannel::waitForConnection(std::chrono::milliseconds limit, QString stage) {
    auto channel = channel_;
    const auto deadline = std::chrono::system_clock::now() + limit;
    for (;;) {
        const grpc_connectivity_state state = channel->GetState(true);
        if (state == GRPC_CHANNEL_READY) co_return true;
        if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) co_return false;
        if (std::chrono::system_clock::now() >= deadline) break;
        const bool changed = co_await StateWatcher::instance().watch(channel, state, deadline);
        if (!changed) break;
    }
    throw NetException(stageTimeoutError(stage, limit.count()));
}

QCoro::Task<> ManagedChannel::shutdown(std::chrono::milliseconds timeout) {
    shutDown_ = true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto calls = calls_;
    while (calls->size() > 0 && std::chrono::steady_clock::now() < deadline) {
        kit::Completer<> tick;
        QTimer::singleShot(10, [tick]() mutable { tick.complete(); });
        co_await tick;
    }
    if (calls->size() > 0) {
        calls->cancelAll();
        throw NetException(stageTimeoutError(QStringLiteral("channel shutdown"), timeout.count()));
    }
}

grpc::ChannelArguments GrpcChannelFactory::channelArguments() {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepAliveMs);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepAliveTimeoutMs);
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, kIdleTimeoutMs);
    args.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET,
                (1u << GRPC_COMPRESS_NONE) | (1u << GRPC_COMPRESS_GZIP));
    // Each channel keeps its own connections: probes and candidates never share the live one.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    args.SetUserAgentPrefix("doro-desktop");
    return args;
}

std::shared_ptr<ManagedChannel> GrpcChannelFactory::createChannel(const QString& host, int port, bool useTls) {
    std::shared_ptr<grpc::ChannelCredentials> creds;
    if (useTls) {
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = rootCertificates().toStdString();
        creds = grpc::SslCredentials(ssl);
    } else {
        creds = grpc::InsecureChannelCredentials();
    }
    const std::string target = QStringLiteral("%1:%2").arg(host).arg(port).toStdString();
    auto channel = grpc::CreateCustomChannel(target, creds, channelArguments());
    return std::make_shared<ManagedChannel>(host, port, useTls, std::move(channel));
}

void GrpcChannelFactory::setRootCertificates(const QByteArray& pem) {
    std::lock_guard lock(g_rootsMutex);
    g_roots = pem;
}

QByteArray GrpcChannelFactory::rootCertificates() {
    std::lock_guard lock(g_rootsMutex);
    return g_roots;
}

}  // namespace net
