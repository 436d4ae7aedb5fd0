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

namespace net {
namespace {

std::mutex g_rootsMutex;
QByteArray g_roots;

// Completes with true when the state left `last`, false at the deadline; on the Qt thread.
kit::Completer<bool> watchState(const std::shared_ptr<grpc::Channel>& channel, grpc_connectivity_state last,
                                std::chrono::system_clock::time_point deadline) {
    kit::Completer<bool> done;
    auto* tag = new FunctionTag([done](bool changed) mutable {
        GrpcBridge::post([done = std::move(done), changed]() mutable { done.complete(changed); });
    });
    channel->NotifyOnStateChange(last, deadline, GrpcBridge::queue(), tag);
    return done;
}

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
        const bool changed = co_await watchState(channel, state, deadline);
        if (!changed) break;
    }
    throw NetException(stageTimeoutError(stage, limit.count()));
}

QCoro::Task<> ManagedChannel::shutdown(std::chrono::milliseconds timeout) {
    shutDown_ = true;
    auto calls = calls_;
    if (calls->size() > 0) {
        // Settled by the last tracked call ending, or by the timeout.
        kit::Completer<> drained;
        calls->whenEmpty([drained]() mutable { drained.complete(); });
        QTimer::singleShot(timeout, [drained]() mutable { drained.complete(); });
        co_await drained;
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
