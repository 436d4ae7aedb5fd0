// The Windows-named classes are the desktop implementation on every OS, named as the product names them.
#pragma once

#include "doro/bindings/services/windows_service_cleanup.h"
#include "doro/bindings/services/windows_vpn_state.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class ConnectionFacade;
class WindowsVpnService;

// Brings the tunnel up with a prepared or freshly fetched configuration and takes it down again;
// each start and stop runs on the service's one chain.
class WindowsTunnelStartStop {
public:
    explicit WindowsTunnelStartStop(WindowsVpnService& service);
    ~WindowsTunnelStartStop();

    QCoro::Task<bool> start(bool isReconnect, bool userIntent);
    QCoro::Task<> stop(bool isReconnect, bool userIntent);
    // On the chain already: the start and stop themselves.
    QCoro::Task<bool> startInternal(bool isReconnect, int expectedConfigToken = 0, int expectedStreamGeneration = -1);
    QCoro::Task<> stopInternal(bool isReconnect, bool startPendingAfterStop = true);

    void handleInitialConnectFailed();
    // The node the stream is asked for: "" for the automatic choice; throws when none is known.
    QString resolveRequestedServiceNodeId() const;
    bool effectiveAutoSelect() const;
    int pendingStops() const { return pendingStops_; }

private:
    QCoro::Task<bool> startBody(bool isReconnect, int expectedConfigToken, int expectedStreamGeneration);
    QCoro::Task<bool> bringUp(int token, int generation);
    QCoro::Task<> cleanupService();
    QCoro::Task<bool> fetchConfigFromServer(bool isReconnect);
    QCoro::Task<bool> takeFetchedConfig(const ControlStreamMessage& message);
    QCoro::Task<bool> establishVpnConnection();
    QCoro::Task<QString> resolved(QString host);
    QCoro::Task<> stopTunnel();
    void afterStop(bool startPendingAfterStop);
    void prepareStop(bool isReconnect);
    void handleStartFailed(bool isReconnect);
    void handleFetchFailed(bool isReconnect, bool showToast);
    void initialConnectReset();
    void resetAttemptState();
    bool hasPreparedConfig() const;
    bool isExpectedConfigCurrent(int token, int generation) const;

    WindowsVpnService& s_;
    WindowsServiceCleanup cleanup_;
    std::unique_ptr<ConnectionFacade> connectionFacade_;
    bool facadeInitialized_ = false;
    int pendingStops_ = 0;
};
