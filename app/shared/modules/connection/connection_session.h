#pragma once

#include "shared/models/vpn_enums.h"

#include <QString>
#include <QtGlobal>

// How far the session's tunnel has come, from least to most active.
enum class SessionStage {
    idle,           // nothing was started since launch
    disconnected,   // a tunnel ran or was tried and is down
    disconnecting,  // a stop runs
    connecting,     // a start runs, or "connected" is held back until the tunnel is proven
    connected,      // the tunnel is up
};

// What the port-health check made of the tunnel, from healthy to the deepest recovery.
enum class SessionHealth {
    healthy,
    unhealthy,         // the check judged the tunnel unhealthy
    recovering,        // the tunnel was stopped to report a bad port and awaits its rebuild
    clearAtConnected,  // recovering, and a healthy signal waits for the "connected" stage
};

// The running connect attempt.
struct ConnectAttempt {
    bool active = false;
    int counter = 0;           // attempts begun so far
    int id = 0;                // the running attempt, 0 = none
    int configReRequests = 0;  // timeout extensions granted (at most 1)
    bool awaitingFreshUiConfig = false;

    bool operator==(const ConnectAttempt&) const = default;
};

// The connection's state as one value: the stage, the user's intent, the health, and the few flags
// that run beside them. The tunnel service owns the one instance and changes it only through its
// named transitions; everyone else reads copies.
struct ConnectionSession {
    SessionStage stage = SessionStage::idle;
    UserIntent intent = UserIntent::none;
    SessionHealth health = SessionHealth::healthy;
    bool retrying = false;                   // an automatic reconnect is under way
    bool streamReconnect = false;            // the control stream is reconnecting
    bool sessionReady = false;               // the stream delivered this attempt's configuration
    bool tunnelConnected = false;            // the plug-in reported "connected" in this attempt
    bool userStopCompleted = false;          // stages "connecting"/"disconnecting" are ignored until the next attempt
    bool userDisconnectRequested = false;    // set with intent userDisconnect; cleared by an attempt or a down stage
    bool readinessCompleted = false;         // the first readiness gate of this connect ran to its end
    bool readinessRebuildAttempted = false;  // the one rebuild after a failed first probe was started
    qint64 connectedSinceMs = 0;             // epoch ms when this session first reached connected; 0 = never
    ConnectAttempt attempt;

    bool operator==(const ConnectionSession&) const = default;

    // Intent is not userDisconnect.
    bool active() const { return intent != UserIntent::userDisconnect; }
    bool unhealthy() const { return health != SessionHealth::healthy; }
    bool recovering() const { return health == SessionHealth::recovering || health == SessionHealth::clearAtConnected; }
    VpnTunnelState lifecycle() const;
    // The one rebuild after a failed first readiness probe runs: it shows as part of the connect.
    bool readinessRebuildActive() const {
        return readinessRebuildAttempted && !readinessCompleted && intent == UserIntent::userConnect &&
               connectedSinceMs < 1;
    }
    // Connected once in this session, or shown as up.
    bool everConnected(VpnDisplayState shown) const;
};

SessionStage stageOf(VpnTunnelState state);
VpnTunnelState lifecycleOf(SessionStage stage);

// The display rule: what the user sees of `session`.
VpnDisplayState displayStateOf(const ConnectionSession& session);
// Why the rule gives what it gives: "retrying_priority", "unhealthy_priority" or "lifecycle_<name>".
QString displayReasonOf(const ConnectionSession& session);
