#pragma once

#include "doro/channel/grpc_stream_channel_ports.h"

#include "kit/subscription.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

class TunnelPluginInterface;
namespace kit {
class Deps;
class Timer;
}  // namespace kit
namespace net {
class TokenStore;
class LogoutHandler;
class MfaGatePresenter;
struct NetServices;
}  // namespace net

// The collaborators of the native stream events; all but `stageMonitor`, `registry` and
// `portHealth` must be set.
struct GrpcStreamChannelPorts {
    StreamEventSession* session = nullptr;
    StreamEventController* controller = nullptr;
    // The stage monitor; when not set, it is looked up in `registry` at each event that needs it
    // (made at its first lookup), and none is used without a registry.
    BaseVpnStageMonitor* stageMonitor = nullptr;
    kit::Deps* registry = nullptr;
    StreamConfigApplier* configs = nullptr;
    StreamSelectionStore* selection = nullptr;
    StreamTrafficSink* traffic = nullptr;
    DisconnectDialogHost* dialogs = nullptr;
    StreamPortHealth* portHealth = nullptr;
    const net::NetServices* net = nullptr;  // tokens, logout, MFA gate, the logout questions
};

// The control-stream events that the tunnel plug-in pushes on "<prefix>/grpc_stream": filtered
// when they come too late (after a user disconnect, after a logout), then applied. Owns the
// disconnect dialog, shown one at a time and deferred while the app is in the background.
// The data of an event is never logged.
class GrpcStreamChannelDesktop : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoDialog = -999;
    static constexpr qint64 kDialogRetryMs = 300;

    explicit GrpcStreamChannelDesktop(GrpcStreamChannelPorts ports, QObject* parent = nullptr);
    ~GrpcStreamChannelDesktop() override;

    QCoro::Task<> addGrpcStreamListener(TunnelPluginInterface* plugin);
    QCoro::Task<> removeGrpcStreamListener();
    QCoro::Task<> showDisconnectDialogIfNeeded(int messageCode);
    // Runs one event (the listener does this for every pushed event).
    QCoro::Task<> handleEvent(QVariantMap event);

    bool disconnectDialogShowing() const { return dialogShowing_; }
    int showingCode() const { return showingCode_; }
    int pendingCode() const { return pendingCode_; }

private:
    BaseVpnStageMonitor* stageMonitor() const;
    bool hasToken() const;
    bool logoutInProgress() const;
    bool recentLogoutBeforeSession() const;
    std::optional<QString> filter(const QString& method) const;
    QCoro::Task<> applyConfigBytes(const QVariant& data, const QString& reason, bool updateSelection,
                                   bool resetObservation);
    QCoro::Task<> handleUpdateConfig(const QVariant& data);
    void handleTrafficStats(const QVariant& data);
    // The probe's verdicts and latency; false for any other event.
    bool handleHealthEvent(const QString& method, const QVariant& data);
    // The plug-in's "reconnect" and "stopReconnect"; false for any other event.
    bool handleReconnectEvent(const QString& method);
    void handleSendToken(const QVariant& data);
    QCoro::Task<> handleLogout();
    QCoro::Task<> handleMfaRequired();
    QCoro::Task<> handleDisconnect(const QVariant& data);
    QCoro::Task<> safeUserDisconnect();
    QCoro::Task<> performStreamLogout();
    void resetDialogGuard();
    void cancelPendingDialog();
    void deferDialog(int code);
    void flushPendingDialog();
    QCoro::Task<> drainAndClear();

    GrpcStreamChannelPorts ports_;
    TunnelPluginInterface* plugin_ = nullptr;
    kit::Subscription subscription_;
    std::optional<QString> lastAcceptedConfigPublicKey_;
    bool dialogShowing_ = false;
    int showingCode_ = kNoDialog;
    int pendingCode_ = kNoDialog;
    kit::Timer* retryTimer_;
    bool observingResume_ = false;
};
