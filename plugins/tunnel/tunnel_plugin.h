#pragma once

#include "tunnel_backend.h"
#include "tunnel_stage.h"

#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include "kit/async.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kit {
class Clock;
class Timer;
}  // namespace kit

namespace tunnel {

inline constexpr const char* kTunnelChannelPrefix = "com.doro.tunnel";

// The tunnel plug-in: "<prefix>/wgcontrol" for commands, "<prefix>/wgstage" for stage codes and
// "<prefix>/grpc_stream" for traffic and health events. The tunnel itself is run by the
// platform's backend, as a separate privileged service named "doro_client" unless initialised
// with another "win32ServiceName".
class TunnelPlugin : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString servicePath;  // empty: doro-tunnel-service next to the program
        QString channelPrefix = QString::fromLatin1(kTunnelChannelPrefix);
        int trafficIntervalMs = 1000;
    };

    // With the platform's backend. `clock` times the recovery of a tunnel that ended and must
    // outlive the plug-in.
    TunnelPlugin(engine::BinaryMessenger* messenger, kit::Clock& clock, Options options, QObject* parent = nullptr);
    TunnelPlugin(engine::BinaryMessenger* messenger, kit::Clock& clock, Options options,
                 std::unique_ptr<TunnelBackend> backend, QObject* parent = nullptr);
    ~TunnelPlugin() override;

    static void registerWith(engine::PluginRegistrar* registrar);

    Stage stage() const { return stage_; }
    QString lastError() const { return lastError_; }

private:
    void onCall(const engine::MethodCall& call, const engine::MethodResult& result);
    QCoro::Task<> initialize(QVariant arguments, engine::MethodResult result);
    QCoro::Task<> getState(engine::MethodResult result);
    // Takes over a tunnel service of ours that an earlier client left running, unless a start or
    // stop runs or the backend holds its tunnel already.
    QCoro::Task<> adoptRunningService();
    QCoro::Task<> start(QVariant arguments, engine::MethodResult result);
    // Marks a start as running (a stop that arrives meanwhile awaits the completer it answers).
    kit::Completer<> beginStart();
    QCoro::Task<> stop(engine::MethodResult result);
    QCoro::Task<> sampleTraffic();
    void setStage(Stage stage);
    void failStart(Stage stage, const QString& reason);
    void pushStreamEvent(const QString& method, const QVariant& data);
    void onBackendStage(Stage stage, const QString& error, qint64 connectedAtMs);
    void onBackendLost();
    // A tunnel that was up and then ended by itself (its service or WireGuard died) is started
    // again from its last request, as a service manager restarts a failed service: after 1, 2
    // and 5 s, then no more until one has stayed up for a minute. A start or stop of the app's
    // ends the recovery.
    void scheduleRecovery();
    QCoro::Task<> recover();
    // Ends a waiting recovery and forgets the request it would restart.
    void endRecovery();
    QVariantMap state() const;

    engine::BinaryMessenger* messenger_;
    kit::Clock& clock_;
    Options options_;
    engine::MethodChannel control_;
    std::shared_ptr<engine::EventSink> stageSink_;
    std::shared_ptr<engine::EventSink> streamSink_;
    TunnelBackend* backend_;  // owned as a child
    kit::Timer* counter_ = nullptr;
    Stage stage_ = Stage::Disconnected;
    QString lastError_;
    bool starting_ = false;
    // Completed when the start in progress has settled; a stop that arrives meanwhile awaits it.
    kit::Completer<> startSettled_;
    bool stopping_ = false;
    // Completed when the stop in progress has settled; a start that arrives meanwhile awaits it.
    kit::Completer<> stopSettled_;
    bool sampling_ = false;
    qint64 connectedAtMs_ = 0;
    qint64 recvTotal_ = 0;
    qint64 sentTotal_ = 0;
    std::optional<StartRequest> lastRequest_;  // of the tunnel that is up, kept for a recovery
    kit::Timer* recovery_ = nullptr;
    int recoveryAttempts_ = 0;
    qint64 upSinceMs_ = 0;        // when the tunnel last reached connected; 0 while it is not up
    bool restartFailed_ = false;  // the last recovery's start failed
};

void registerTunnelPlugin(engine::PluginRegistrar* registrar);

}  // namespace tunnel
