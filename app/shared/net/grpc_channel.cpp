/*
 * Turns the wire's callbacks into coroutines. Connecting loops over state changes until the
 * channel is ready, has failed or runs out of time; shutting down waits for the last call or a
 * timer, whichever comes first. The factory awaits the wire library, then builds each channel from
 * settings that include the process-wide PEM roots, kept here behind a mutex.
 */
#include "shared/net/grpc_channel.h"

#include "shared/net/manager_wire.h"

#include "kit/async.h"

#include <QTimer>

#include <mutex>

namespace net {
namespace {

std::mutex g_rootsMutex;
QByteArray g_roots;

// Completes with true when the state left `last`, false at the deadline; on the Qt thread.
kit::Completer<bool> watchState(const std::shared_ptr<wire::Channel>& channel, wire::ChannelState last,
                                std::chrono::system_clock::time_point deadline) {
    kit::Completer<bool> done;
    channel->notifyOnStateChange(last, deadline, [done](bool changed) mutable { done.complete(changed); });
    return done;
}

}  // namespace

NetError stageTimeoutError(const QString& stage, qint64 ms) {
    return NetError::timeout(QStringLiteral("TimeoutException after %1ms: %2").arg(ms).arg(stage));
}

ManagedChannel::ManagedChannel(QString host, int port, bool useTls, std::shared_ptr<wire::Channel> channel)
    : host_(std::move(host)), port_(port), useTls_(useTls), channel_(std::move(channel)) {}

QCoro::Task<bool> ManagedChannel::waitForConnection(std::chrono::milliseconds limit, QString stage) {
    // The local copy keeps the wire channel alive across the waits; the loop reads no member after
    // this line.
    auto channel = channel_;
    const auto deadline = std::chrono::system_clock::now() + limit;
    for (;;) {
        const wire::ChannelState state = channel->state(true);
        if (state == wire::ChannelState::Ready) co_return true;
        if (state == wire::ChannelState::TransientFailure || state == wire::ChannelState::Shutdown) co_return false;
        if (std::chrono::system_clock::now() >= deadline) break;
        // Passing the state just read means that a change made before the watch begins still
        // counts. Idle, Connecting, Ready takes three passes, all against the same deadline.
        const bool changed = co_await watchState(channel, state, deadline);
        if (!changed) break;
    }
    throw NetException(stageTimeoutError(stage, limit.count()));
}

QCoro::Task<> ManagedChannel::shutdown(std::chrono::milliseconds timeout) {
    shutDown_ = true;
    auto channel = channel_;
    if (channel->callCount() > 0) {
        // Settled by the last call in flight ending, or by the timeout.
        kit::Completer<> drained;
        // Both callbacks hold the same completer, so the first one ends the wait. The wait does
        // not tell which it was, hence the second look at callCount() below.
        channel->whenNoCalls([drained]() mutable { drained.complete(); });
        QTimer::singleShot(timeout, [drained]() mutable { drained.complete(); });
        co_await drained;
    }
    if (channel->callCount() > 0) {
        channel->cancelCalls();
        throw NetException(stageTimeoutError(QStringLiteral("channel shutdown"), timeout.count()));
    }
}

QCoro::Task<std::shared_ptr<ManagedChannel>> GrpcChannelFactory::createChannel(QString host, int port, bool useTls) {
    wire::Library* library = co_await ManagerWire::library();
    wire::ChannelSettings settings;
    settings.target = QStringLiteral("%1:%2").arg(host).arg(port).toStdString();
    settings.useTls = useTls;
    // Copied into the settings here, so roots set later reach only channels created after that.
    if (useTls) settings.rootCertificates = rootCertificates().toStdString();
    co_return std::make_shared<ManagedChannel>(std::move(host), port, useTls, library->createChannel(settings));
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
