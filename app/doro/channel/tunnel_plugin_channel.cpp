/*
 * Turns the app's tunnel operations into method calls and event streams of the native plug-in.
 * Every request goes through invoke(), which makes one call on the control channel and turns an
 * error or unimplemented answer into a TunnelPluginError, so its callers only build arguments and
 * read values. The two event streams are made together on the first subscription and shared by
 * later listeners of the same channel object. ConnectionFacade forwards to a channel it owns,
 * while TunnelPlugin hands out a process-wide one.
 */
#include "doro/channel/tunnel_plugin_channel.h"

#include "shared/base/app_environment.h"

#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "kit/clock.h"
#include "kit/log.h"

#include <QDebug>

namespace {

const QString kTunnelPluginChannelTag = QStringLiteral("vpn.plugin");

QVariantMap stringKeyedCopy(const QVariant& value) {
    // Anything but a map, an invalid value included, gives an empty map, so callers need no type
    // check of their own.
    if (value.typeId() != QMetaType::QVariantMap) return {};
    return value.toMap();
}

}  // namespace

TunnelPluginError::TunnelPluginError(const QString& method, const QString& errorCode, const QString& message)
    : std::runtime_error(
          QStringLiteral("Tunnel plug-in \"%1\" failed: %2 %3").arg(method, errorCode, message).toStdString()),
      code(errorCode) {}

// The two event streams with their listeners; a stream is listened to while it has listeners.
struct TunnelPluginChannel::Streams {
    Streams(engine::BinaryMessenger* messenger, const QString& prefix)
        : stages(messenger, prefix + QStringLiteral("/wgstage")),
          events(messenger, prefix + QStringLiteral("/grpc_stream")) {}

    engine::EventStream stages;
    engine::EventStream events;
    kit::Listeners<VpnStage> stageListeners;
    kit::Listeners<QVariantMap> eventListeners;
};

// Without any messenger the object can still be made: invoke() then throws NO_MESSENGER and the
// subscribe methods return an empty subscription.
TunnelPluginChannel::TunnelPluginChannel(engine::BinaryMessenger* messenger, QString prefix)
    : messenger_(messenger ? messenger : doro::AppEnvironment::messenger()), prefix_(std::move(prefix)) {}

TunnelPluginChannel::~TunnelPluginChannel() = default;

// Both parameters are taken by value so that the coroutine owns them across its suspension;
// `method` is needed again after the reply to name the failed call.
QCoro::Task<QVariant> TunnelPluginChannel::invoke(QString method, QVariant arguments) {
    if (!messenger_) throw TunnelPluginError(method, QStringLiteral("NO_MESSENGER"), {});
    const engine::MethodChannel control(messenger_, prefix_ + QStringLiteral("/wgcontrol"));
    const engine::MethodResponse response = co_await control.call(method, std::move(arguments));
    if (response.isError()) throw TunnelPluginError(method, response.errorCode, response.errorMessage);
    if (response.isNotImplemented()) throw TunnelPluginError(method, QStringLiteral("NOT_IMPLEMENTED"), {});
    co_return response.value;
}

QCoro::Task<> TunnelPluginChannel::initialize() {
    const QString name = QString::fromLatin1(kServiceName);
    QVariantMap arguments;
    arguments.insert(QString::fromLatin1("localizedDescription"), name);
    arguments.insert(QString::fromLatin1("win32ServiceName"), name);
    co_await invoke(QString::fromLatin1("initialize"), arguments);
}

QCoro::Task<> TunnelPluginChannel::startWindowsVpn(ConnectParams params) {
    try {
        VpnStage current = co_await stage();
        if (current == VpnStage::connected || current == VpnStage::connecting || current == VpnStage::reconnect ||
            current == VpnStage::preparing) {
            co_await stopVpn(false);
            // The result of the stop is not used; the stage decides. 50 polls with pauses of 100
            // ms give about 5 s plus the time of the calls, and if the tunnel is still not down by
            // then, the start goes ahead.
            for (int poll = 0; poll < kPreStopPolls; ++poll) {
                co_await kit::sleepFor(kPreStopPollMs);
                current = co_await stage();
                if (current == VpnStage::disconnected || current == VpnStage::noConnection) break;
            }
        }
    } catch (const std::exception& e) {
        // A failed stage or stop call, such as NOT_IMPLEMENTED, ends only this preparation; the
        // start below is still sent and reports its own errors.
        qDebug().noquote() << "Error checking/stopping VPN before start: " << e.what();
    }
    QVariantMap arguments{{QStringLiteral("serverAddress"), params.serverAddress},
                          {QStringLiteral("wgQuickConfig"), params.wgQuickConfig},
                          {QStringLiteral("serverIp"), params.serverIp},
                          {QStringLiteral("managerIp"), params.managerIp},
                          {QStringLiteral("providerBundleIdentifier"), params.providerBundleIdentifier}};
    if (!params.splitDomains.isEmpty()) arguments.insert(QStringLiteral("splitDomains"), params.splitDomains);
    if (!params.dnsServers.isEmpty()) arguments.insert(QStringLiteral("dnsServers"), params.dnsServers);
    co_await invoke(QString::fromLatin1("start"), arguments);
}

QCoro::Task<bool> TunnelPluginChannel::stopVpn(bool preserveConnectionIntent) {
    QVariantMap arguments;
    arguments.insert(QString::fromLatin1("preserveConnectionIntent"), preserveConnectionIntent);
    const QVariant answer = co_await invoke(QString::fromLatin1("stop"), arguments);
    // An answer that is not a bool, such as null, counts as false.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

QCoro::Task<VpnStage> TunnelPluginChannel::stage() {
    // A null or unknown answer reads as disconnected, which also ends the wait in
    // startWindowsVpn(); a failed call throws instead.
    co_return vpnStageFromValue(co_await invoke(QString::fromLatin1("stage")));
}

QCoro::Task<QVariantMap> TunnelPluginChannel::getState() {
    co_return stringKeyedCopy(co_await invoke(QString::fromLatin1("getState")));
}

QCoro::Task<> TunnelPluginChannel::startTrafficCounter() {
    co_await invoke(QString::fromLatin1("startTrafficCounter"));
}

QCoro::Task<> TunnelPluginChannel::stopTrafficCounter() { co_await invoke(QString::fromLatin1("stopTrafficCounter")); }

kit::Subscription TunnelPluginChannel::vpnStageSnapshot(std::function<void(VpnStage)> onStage) {
    if (!messenger_) return {};
    if (!streams_) streams_ = std::make_shared<Streams>(messenger_, prefix_);
    std::shared_ptr<Streams> streams = streams_;
    // The listener is added before the platform stream is opened, so an event delivered at once
    // still finds it.
    kit::Subscription s = streams->stageListeners.listen(std::move(onStage));
    if (!streams->stages.listening()) {
        // The stream belongs to Streams and holds this callback, so a strong pointer here would be
        // a cycle that keeps both alive for good. The locked pointer inside the callback keeps the
        // listeners alive while they are notified, even if one of them destroys the channel.
        std::weak_ptr<Streams> weak = streams;
        streams->stages.listen({}, {[weak](const QVariant& event) {
                                        if (auto s = weak.lock()) s->stageListeners.notify(vpnStageFromValue(event));
                                    },
                                    [](const engine::StreamError& error) {
                                        kit::logWarning(kTunnelPluginChannelTag,
                                                        QStringLiteral("Stage stream error: ") + error.code);
                                    },
                                    {}});
    }
    return s;
}

kit::Subscription TunnelPluginChannel::grpcStream(std::function<void(const QVariantMap&)> onEvent) {
    if (!messenger_) return {};
    if (!streams_) streams_ = std::make_shared<Streams>(messenger_, prefix_);
    std::shared_ptr<Streams> streams = streams_;
    kit::Subscription s = streams->eventListeners.listen(std::move(onEvent));
    if (!streams->events.listening()) {
        std::weak_ptr<Streams> weak = streams;
        streams->events.listen({}, {[weak](const QVariant& event) {
                                        // An event that is not a map still reaches the listeners,
                                        // as an empty map.
                                        if (auto s = weak.lock()) s->eventListeners.notify(stringKeyedCopy(event));
                                    },
                                    [](const engine::StreamError& error) {
                                        kit::logWarning(kTunnelPluginChannelTag,
                                                        QStringLiteral("Control-stream events error: ") + error.code);
                                    },
                                    {}});
    }
    return s;
}

// This channel keeps no queue of events, so there is nothing to clear and no call is made.
QCoro::Task<bool> TunnelPluginChannel::clearPendingGrpcEvents() { co_return false; }

QCoro::Task<int> TunnelPluginChannel::drainPendingGrpcEvents() { co_return 0; }

QCoro::Task<std::optional<QString>> TunnelPluginChannel::getLastStartError() { co_return std::nullopt; }

namespace {
std::unique_ptr<TunnelPluginChannel>& sharedChannel() {
    static std::unique_ptr<TunnelPluginChannel> channel;
    return channel;
}
}  // namespace

void TunnelPlugin::registerWith() {
    // Repeated calls keep the first object, so references from instance() stay valid.
    if (!sharedChannel()) sharedChannel() = std::make_unique<TunnelPluginChannel>();
}

TunnelPluginChannel& TunnelPlugin::instance() {
    registerWith();
    return *sharedChannel();
}

// A null channel is replaced by a new TunnelPluginChannel, so channel_ is never null and the
// methods below need no check. That object has its own streams, apart from those of
// TunnelPlugin::instance().
ConnectionFacade::ConnectionFacade(std::unique_ptr<TunnelPluginInterface> channel)
    : channel_(channel ? std::move(channel) : std::make_unique<TunnelPluginChannel>()) {}

QCoro::Task<> ConnectionFacade::initialize() { co_await channel_->initialize(); }

QCoro::Task<> ConnectionFacade::connect(ConnectParams params) { co_await channel_->startWindowsVpn(std::move(params)); }

QCoro::Task<bool> ConnectionFacade::stopVpn(bool preserveConnectionIntent) {
    co_return co_await channel_->stopVpn(preserveConnectionIntent);
}

kit::Subscription ConnectionFacade::vpnStageStream(std::function<void(VpnStage)> onStage) {
    return channel_->vpnStageSnapshot(std::move(onStage));
}
