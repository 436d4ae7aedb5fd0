#pragma once

#include "shared/models/vpn_enums.h"
#include "shared/modules/connection/connection_display.h"
#include "shared/modules/connection/vpn_service.h"

#include "kit/reactive.h"

#include <QObject>
#include <QPointer>

#include <memory>

class VirtualNetwork;
class TrafficStatsManager;

namespace doro {
class CommonUi;
}

namespace kit {
class Timer;
}

// The session bookkeeping every platform tunnel service shares: it owns the one `ConnectionSession`
// value, changes it through transitions named for what happened (user connect, automatic reconnect,
// unhealthy recovery, stream loss, user disconnect, ...), runs the connect attempt with its timeout
// and writes the display state the rule makes of the session. A platform service derives from it
// and supplies the hooks.
class VpnServiceSessionReadyMixin : public QObject, public VpnService {
    Q_OBJECT
public:
    static constexpr qint64 kConnectTimeoutMs = 30'000;
    static constexpr qint64 kConnectTimeoutExtensionMs = 10'000;
    static constexpr qint64 kFallbackMs = 3'000;

    // `display` and `virtualNetwork` outlive the service; `toasts` may be absent (nothing shown).
    VpnServiceSessionReadyMixin(ConnectionDisplay& display, VirtualNetwork& virtualNetwork, doro::CommonUi* toasts,
                                TrafficStatsManager& traffic, QObject* parent = nullptr);
    ~VpnServiceSessionReadyMixin() override;

    // VpnService read side.
    const ConnectionSession& session() const override { return s_; }
    [[nodiscard]] kit::Subscription listenSession(std::function<void(const ConnectionSession&)> fn) override;
    void forgetConnectedSince() override;

    void refreshVpnDisplayState();
    void updateIntent(UserIntent value);
    void updateLifecycle(VpnTunnelState value);
    void beginUserConnectAttempt(bool resetTrafficStats = true, bool resetUiConfig = true);
    void cancelConnectAttempt();
    void onConnectFailed();
    void onConnectSuccess();
    void markSessionReady(const QString& reason);
    void onVpnStageChanged(VpnTunnelState state);
    void onDisconnectComplete();
    void beginAutomaticReconnect(const QString& reason);
    void finishAutomaticReconnect(const QString& reason);
    void onGrpcStreamReconnecting(std::exception_ptr error) override;
    void onGrpcStreamRecovered() override;
    void markConnectionUnhealthy();
    void beginUnhealthyTunnelRecovery();
    void clearConnectionUnhealthyState();
    void resetConnectionUnhealthyState();
    QCoro::Task<bool> prepareUnhealthyPortReport() override;
    // The control stream reports that it reconnects (true) or works again (false), without more.
    void setGrpcStreamReconnect(bool on);
    // The native stream events carry the tunnel's own connected-since time.
    void adoptConnectedSince(qint64 ms);

    bool canApplyNativeSessionStats() const;
    bool canAcceptRemoteConfigEvents() const;
    bool shouldIgnoreConnectedStageAfterUserDisconnect() const;
    bool shouldMaintainConnection() const;

    VpnTunnelState lifecycle() const { return s_.lifecycle(); }
    UserIntent intent() const { return s_.intent; }

protected:
    // Platform hooks.
    virtual bool isPermissionPromptVisible() const { return false; }
    virtual void requestConfigurationAgain() {}
    // True when the tunnel plug-in reports its stage as connected.
    virtual QCoro::Task<bool> isTunnelStageConnected() = 0;

    // Transitions of the platform's own sub-machines.
    // A connect starts over: no retry, readiness, health or connected time is carried into it.
    void forgetAttempt();
    // The tunnel came up (the connect success follows); the reconnect goes on only while the stream
    // is still lost.
    void tunnelStarted();
    // A new configuration replaces the one of a running tunnel: the rebuild shows as a reconnect.
    void rebuildForNewConfiguration();
    // The same configuration came again: the tunnel stays, the reconnect ends.
    void keepTunnelForSameConfiguration();
    // The first readiness probe failed: the tunnel is rebuilt once, still as part of the connect.
    void beginReadinessRebuild();
    // The first readiness gate ended.
    void completeReadiness();
    // The stream stayed lost: the tunnel is torn down and the session shows reconnecting.
    void beginStreamLossTeardown();
    // A user's stop begins: no reconnect goes on.
    void beginUserStop();
    // A node switch holds the stream as reconnecting until the new node's configuration is applied.
    void beginNodeSwitch();
    void finishNodeSwitch(const QString& reason);
    // A failed switch went back to the previous node; `shownBefore` is what the user saw before it.
    void restoreAfterNodeSwitch(VpnDisplayState shownBefore, bool restored, bool streamReconnectBefore);
    // "connected" is held back (the readiness gate).
    void holdConnecting();

    // Writes the display state, bypassing the rule.
    void writeDisplayStateDirectly(VpnDisplayState state, const QString& reason);
    void logFlags(const QString& tag, const QString& what) const;
    void armConnectTimeout(qint64 ms);
    void cancelConnectTimeout();
    void cancelFallbackTimer();

    ConnectionDisplay& display_;
    VirtualNetwork& virtualNetwork_;
    doro::CommonUi* toasts_;
    TrafficStatsManager& traffic_;

private:
    void onConnectTimeout(int attemptId);
    void armFallback();
    void clearNow();
    // Drops the reconnect and every health flag.
    void dropReconnectAndHealth();
    // A healthy signal waiting for "connected" is dropped; the recovery goes on.
    void dropDeferredClear();
    void onStageDown(VpnTunnelState state);
    void onDisconnectedStage();
    void setConnectedSince(qint64 ms);
    // Tells the listeners when the session changed.
    void publish();
    QCoro::Task<> checkStageAfterRecovery();

    ConnectionSession s_;
    kit::Rx<ConnectionSession> published_;
    kit::Timer* connectTimeoutTimer_ = nullptr;
    kit::Timer* fallbackTimer_ = nullptr;
};
