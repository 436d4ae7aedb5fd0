#pragma once

#include "shared/modules/connection/connection_session.h"

#include "kit/subscription.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

// The outcome of a node switch while connected.
struct DesktopNodeSwitchResult {
    bool ok = false;
    QString reason;
};

// The platform tunnel service as the rest of the app calls it; registered in kit::Deps under
// this type.
class VpnService {
public:
    virtual ~VpnService() = default;
    // True when the tunnel came up.
    virtual QCoro::Task<bool> start(bool isReconnect = false, bool userIntent = false) = 0;
    // Completes when the stop has run.
    virtual QCoro::Task<> stop(bool isReconnect = false, bool userIntent = false) = 0;
    virtual void onGrpcStreamReconnecting(std::exception_ptr error) = 0;
    virtual void onGrpcStreamRecovered() = 0;
    // True when the report may be sent.
    virtual QCoro::Task<bool> prepareUnhealthyPortReport() = 0;
    virtual QCoro::Task<> handleUnhealthyPortReported() = 0;
    virtual void cancelUnhealthyPortReport(bool resumePendingConfig = false) = 0;
    virtual QCoro::Task<DesktopNodeSwitchResult> switchNode(bool autoSelect, QString networkId, QString nodeId) = 0;
    // The system woke from sleep.
    virtual QCoro::Task<> onSystemResume() = 0;
    // A logout forgets when the session connected.
    virtual void forgetConnectedSince() = 0;

    // The session as it stands.
    virtual const ConnectionSession& session() const = 0;
    // Called after each transition that changed the session.
    [[nodiscard]] virtual kit::Subscription listenSession(std::function<void(const ConnectionSession&)> fn) = 0;
    // Epoch ms when the session first reached connected; 0 = not connected.
    qint64 connectedSinceMs() const { return session().connectedSinceMs; }
    bool unhealthy() const { return session().unhealthy(); }
};
