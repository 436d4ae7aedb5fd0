#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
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
};
