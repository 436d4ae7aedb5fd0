#pragma once

#include "doro/channel/vpn_stage.h"

#include "kit/subscription.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace engine {
class BinaryMessenger;
class EventStream;
}  // namespace engine

// The app's prefix of the tunnel plug-in's channel names.
inline constexpr const char* kTunnelChannelPrefix = "com.doro.tunnel";

// The arguments of one tunnel start. `wgQuickConfig` holds the private key: never logged.
struct ConnectParams {
    QString providerBundleIdentifier;
    QString managerIp;
    QString wgQuickConfig;
    QString serverAddress;
    QString serverIp;
    QStringList splitDomains;
    QStringList dnsServers;
};

// The operations of the tunnel plug-in as the app uses them.
class TunnelPluginInterface {
public:
    virtual ~TunnelPluginInterface() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> startWindowsVpn(ConnectParams params) = 0;
    virtual QCoro::Task<bool> stopVpn(bool preserveConnectionIntent = false) = 0;
    virtual QCoro::Task<VpnStage> stage() = 0;
    virtual QCoro::Task<QVariantMap> getState() = 0;
    virtual QCoro::Task<> startTrafficCounter() = 0;
    virtual QCoro::Task<> stopTrafficCounter() = 0;
    virtual kit::Subscription vpnStageSnapshot(std::function<void(VpnStage)> onStage) = 0;
    virtual kit::Subscription grpcStream(std::function<void(const QVariantMap&)> onEvent) = 0;
    virtual QCoro::Task<bool> clearPendingGrpcEvents() = 0;
    virtual QCoro::Task<int> drainPendingGrpcEvents() = 0;
    virtual QCoro::Task<std::optional<QString>> getLastStartError() = 0;
};

// A platform error answered by the plug-in.
class TunnelPluginError : public std::runtime_error {
public:
    TunnelPluginError(const QString& method, const QString& code, const QString& message);
    QString code;
};

// Issues the calls of the three plug-in channels ("<prefix>/wgcontrol", "/wgstage",
// "/grpc_stream"). An event stream is listened to from its first listener on.
class TunnelPluginChannel : public TunnelPluginInterface {
public:
    static constexpr int kPreStopPolls = 50;
    static constexpr int kPreStopPollMs = 100;
    static constexpr const char* kServiceName = "doro_client";
    static constexpr const char* kProviderBundleIdentifier = "com.doro.tunnel.provider";

    // On the app's messenger unless another is given.
    explicit TunnelPluginChannel(engine::BinaryMessenger* messenger = nullptr,
                                 QString prefix = QString::fromLatin1(kTunnelChannelPrefix));
    ~TunnelPluginChannel() override;

    QCoro::Task<> initialize() override;
    // Stops a tunnel that is up or coming up first (polling its stage at most 50 times), then
    // sends "start". The pre-stop never fails the start.
    QCoro::Task<> startWindowsVpn(ConnectParams params) override;
    QCoro::Task<bool> stopVpn(bool preserveConnectionIntent = false) override;
    QCoro::Task<VpnStage> stage() override;
    QCoro::Task<QVariantMap> getState() override;
    QCoro::Task<> startTrafficCounter() override;
    QCoro::Task<> stopTrafficCounter() override;
    kit::Subscription vpnStageSnapshot(std::function<void(VpnStage)> onStage) override;
    kit::Subscription grpcStream(std::function<void(const QVariantMap&)> onEvent) override;
    QCoro::Task<bool> clearPendingGrpcEvents() override;
    QCoro::Task<int> drainPendingGrpcEvents() override;
    QCoro::Task<std::optional<QString>> getLastStartError() override;

private:
    struct Streams;
    QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {});

    engine::BinaryMessenger* messenger_;
    QString prefix_;
    std::shared_ptr<Streams> streams_;
};

// The one shared channel object of the process.
class TunnelPlugin {
public:
    static void registerWith();
    static TunnelPluginChannel& instance();
};

// What the tunnel service and the stage monitor talk through; holds its own channel object.
class ConnectionFacade {
public:
    explicit ConnectionFacade(std::unique_ptr<TunnelPluginInterface> channel = {});

    QCoro::Task<> initialize();
    QCoro::Task<> connect(ConnectParams params);
    QCoro::Task<bool> stopVpn(bool preserveConnectionIntent = false);
    kit::Subscription vpnStageStream(std::function<void(VpnStage)> onStage);

private:
    std::unique_ptr<TunnelPluginInterface> channel_;
};
