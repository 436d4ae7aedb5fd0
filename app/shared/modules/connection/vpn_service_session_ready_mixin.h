#pragma once

#include "shared/modules/connection/connection_display.h"
#include "shared/modules/connection/vpn_enums.h"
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

// The session bookkeeping every platform tunnel service shares: lifecycle, the user's intent,
// reconnect and unhealthy flags, the connect attempt with its timeout, the connected-since time
// and the one rule that turns them into the display state. A platform service derives from it and
// supplies the hooks.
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

    bool canApplyNativeSessionStats() const;
    bool canAcceptRemoteConfigEvents() const;
    bool shouldIgnoreConnectedStageAfterUserDisconnect() const;
    bool shouldMaintainConnection() const;

    VpnTunnelState lifecycle() const { return lifecycle_; }
    UserIntent intent() const { return intent_; }
    bool retrying() const { return retrying_; }
    bool sessionReady() const { return sessionReady_; }
    bool tunnelConnected() const { return tunnelConnected_; }
    bool unhealthy() const { return unhealthy_; }
    bool unhealthyRecovery() const { return unhealthyRecovery_; }
    bool grpcStreamReconnect() const { return grpcStreamReconnect_; }
    bool healthyClearDeferred() const { return healthyClearDeferred_; }
    bool userStopCompleted() const { return userStopCompleted_; }
    bool userDisconnectRequested() const { return userDisconnectRequested_; }
    bool connectAttemptActive() const { return connectAttemptActive_; }
    int currentConnectAttemptId() const { return currentConnectAttemptId_; }
    int configReRequestCount() const { return configReRequestCount_; }
    bool awaitingFreshUiConfig() const { return awaitingFreshUiConfig_; }

    // Epoch ms when this session first reached connected; 0 = not connected.
    kit::Rx<qint64> connectedAtMs{0};

protected:
    // Platform hooks.
    virtual bool isInitialReadinessRebuildActive() const { return false; }
    virtual bool isPermissionPromptVisible() const { return false; }
    virtual void requestConfigurationAgain() {}
    // True when the tunnel plug-in reports its stage as connected.
    virtual QCoro::Task<bool> isTunnelStageConnected() = 0;

    // The display rule's result, written only on change.
    VpnDisplayState computeDisplayState() const;
    void writeDisplayStateDirectly(VpnDisplayState state, const QString& reason);
    void logFlags(const QString& tag, const QString& what) const;
    void armConnectTimeout(qint64 ms);
    void cancelConnectTimeout();
    void cancelFallbackTimer();

    VpnTunnelState lifecycle_ = VpnTunnelState::idle;
    UserIntent intent_ = UserIntent::none;
    bool retrying_ = false;
    bool sessionReady_ = false;
    bool tunnelConnected_ = false;
    bool unhealthy_ = false;
    bool unhealthyRecovery_ = false;
    bool grpcStreamReconnect_ = false;
    bool healthyClearDeferred_ = false;
    bool userStopCompleted_ = false;
    bool userDisconnectRequested_ = false;
    bool connectAttemptActive_ = false;
    int connectAttemptCounter_ = 0;
    int currentConnectAttemptId_ = 0;
    int configReRequestCount_ = 0;
    bool awaitingFreshUiConfig_ = false;
    bool connectTimeoutFallbackPending_ = false;

    ConnectionDisplay& display_;
    VirtualNetwork& virtualNetwork_;
    doro::CommonUi* toasts_;
    TrafficStatsManager& traffic_;

private:
    void onConnectTimeout(int attemptId);
    void armFallback();
    void clearNow();
    QCoro::Task<> checkStageAfterRecovery();

    kit::Timer* connectTimeoutTimer_ = nullptr;
    kit::Timer* fallbackTimer_ = nullptr;
};
