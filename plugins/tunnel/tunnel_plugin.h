#pragma once

#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>

namespace kit {
class Timer;
}

namespace tunnel {

class TunnelServiceClient;

inline constexpr const char* kTunnelChannelPrefix = "com.doro.tunnel";

// The tunnel plug-in: "<prefix>/wgcontrol" for commands, "<prefix>/wgstage" for stage codes and
// "<prefix>/grpc_stream" for traffic and health events. The tunnel itself runs in a separate
// privileged service process named after the interface ("doro_client" unless initialised with
// another "win32ServiceName").
class TunnelPlugin : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString servicePath;  // empty: doro-tunnel-service next to the program
        QString channelPrefix = QString::fromLatin1(kTunnelChannelPrefix);
        int trafficIntervalMs = 1000;
    };

    TunnelPlugin(engine::BinaryMessenger* messenger, Options options, QObject* parent = nullptr);
    ~TunnelPlugin() override;

    static void registerWith(engine::PluginRegistrar* registrar);

    QString stage() const { return stage_; }
    QString lastError() const { return lastError_; }

private:
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);
    QCoro::Task<> start(QVariant arguments, engine::MethodResult result);
    QCoro::Task<> stop(engine::MethodResult result);
    QCoro::Task<> sampleTraffic();
    void setStage(const QString& stage);
    void failStart(const QString& stage, const QString& reason);
    void pushStreamEvent(const QString& method, const QVariant& data);
    void onServiceStage(const QString& stage, const QString& error, qint64 connectedAtMs);
    void onServiceLost();
    void dropClient();
    QVariantMap state() const;

    engine::BinaryMessenger* messenger_;
    Options options_;
    engine::MethodChannel control_;
    std::shared_ptr<engine::EventSink> stageSink_;
    std::shared_ptr<engine::EventSink> streamSink_;
    QPointer<TunnelServiceClient> client_;
    kit::Timer* counter_ = nullptr;
    QString serviceName_ = QStringLiteral("doro_client");
    QString stage_ = QStringLiteral("disconnected");
    QString lastError_;
    bool starting_ = false;
    bool stopping_ = false;
    bool sampling_ = false;
    qint64 connectedAtMs_ = 0;
    qint64 recvTotal_ = 0;
    qint64 sentTotal_ = 0;
};

void registerTunnelPlugin(engine::PluginRegistrar* registrar);

}  // namespace tunnel
