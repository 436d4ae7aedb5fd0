#pragma once

#include "shared/models/control_stream.h"
#include "shared/models/vpn_enums.h"
#include "shared/services/stage_monitor/base_vpn_stage_monitor.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Resets the port-health observation after a configuration was applied.
class StreamPortHealth {
public:
    virtual ~StreamPortHealth() = default;
    virtual void resetPortHealthObservation(const QString& reason) = 0;
};

// The tunnel service's session state and its bookkeeping steps.
class StreamEventSession {
public:
    virtual ~StreamEventSession() = default;
    virtual UserIntent intent() const = 0;
    virtual VpnTunnelState lifecycle() const = 0;
    virtual bool userDisconnectRequested() const = 0;
    virtual bool sessionReady() const = 0;
    virtual qint64 connectedAtMs() const = 0;
    virtual void setConnectedAtMs(qint64 ms) = 0;
    virtual bool canAcceptRemoteConfigEvents() const = 0;
    virtual bool canApplyNativeSessionStats() const = 0;
    virtual void markSessionReady(const QString& reason) = 0;
    virtual void setGrpcStreamReconnect(bool on) = 0;
    virtual void beginAutomaticReconnect(const QString& reason) = 0;
    virtual void finishAutomaticReconnect(const QString& reason) = 0;
    virtual void onGrpcStreamRecovered() = 0;
};

// The connection controller's steps that the native events take.
class StreamEventController {
public:
    virtual ~StreamEventController() = default;
    virtual VpnDisplayState displayState() const = 0;
    virtual void setDisplayState(VpnDisplayState state) = 0;
    virtual void clearUdpProbeLatency() = 0;
    virtual void updateUdpProbeLatency(qint64 ms) = 0;
    virtual bool autoSelect() const = 0;
    // The network shown as connected, else the selected one, else "".
    virtual QString shownNetworkId() const = 0;
    virtual void syncConnectedDisplaySelection(std::optional<bool> autoSelect, const QString& networkId,
                                               const QString& serviceNodeId, bool preserveExistingDisplayOnMiss) = 0;
    virtual void restoreConnectedDisplayFromLocalStorage() = 0;
    virtual void startConnectCooldown() = 0;
    virtual QCoro::Task<> userDisconnect() = 0;
    virtual void refreshNetUserData(bool force) = 0;
    virtual void scheduleNetworkAvailabilityRecheck(const QString& reason) = 0;
    // The disconnect dialog's text for a manager code.
    virtual QString getMessage(int code) const = 0;
};

// Applies a configuration pushed by the plug-in to the virtual network.
class StreamConfigApplier {
public:
    virtual ~StreamConfigApplier() = default;
    virtual QCoro::Task<> apply(const ControlStreamMessage& message) = 0;
    virtual QString clientPubKey() const = 0;
};

// Stores the selection an "updateConfig" carries.
class StreamSelectionStore {
public:
    virtual ~StreamSelectionStore() = default;
    virtual void setNetwork(const QString& id) = 0;
    virtual void setServerId(const QString& id) = 0;
    virtual void setServerAutoSelect(bool on) = 0;
};

// The traffic figures the events carry.
class StreamTrafficSink {
public:
    virtual ~StreamTrafficSink() = default;
    virtual void updateAccountTrafficUsed(qint64 used) = 0;
    virtual void applyTotals(double recv, double sent, std::optional<double> recvIncr,
                             std::optional<double> sentIncr) = 0;
};

// Where the disconnect dialog is shown.
class DisconnectDialogHost {
public:
    virtual ~DisconnectDialogHost() = default;
    // The app is in the foreground and has a context to show a dialog in.
    virtual bool ready() const = 0;
    // Shows the one-button dialog; completes when it closes.
    virtual QCoro::Task<> show(const QString& message, const QString& buttonLabel) = 0;
    // Calls `onResumed` each time the app comes back to the foreground.
    virtual void observeResume(std::function<void()> onResumed) = 0;
};
