#pragma once

#include "doro/bindings/services/grpc_stream_client.h"
#include "doro/common/utils/logout_ports.h"
#include "doro/main/root_view_services.h"
#include "doro/pages/home_services.h"

class VpnConnectionController;

namespace doro {

// The root view's view of the connection controller: the display state by name ("idle",
// "connected", ...) and the foreground refresh and poll.
class ControllerConnectionState : public ConnectionState {
public:
    explicit ControllerConnectionState(VpnConnectionController& controller) : controller_(controller) {}

    QVariant displayState() const override;
    void refreshNetworkAndNodeIfStale(const QString& reason) override;
    void startForegroundAvailabilityPolling() override;
    void stopForegroundAvailabilityPolling() override;

private:
    VpnConnectionController& controller_;
};

// The home page's view of the connection controller.
class ControllerHomeConnection : public HomeConnection {
public:
    explicit ControllerHomeConnection(VpnConnectionController& controller) : controller_(controller) {}

    QString displayState() const override;
    bool hasSelectedNetwork() const override;
    QCoro::Task<bool> userConnect() override;
    QCoro::Task<> userDisconnect() override;
    QCoro::Task<> refreshNetUserData(bool showResultToast) override;
    QCoro::Task<> startInitialRestore() override;

private:
    VpnConnectionController& controller_;
};

// The logout's view of the connection controller. The panel counts as shown while its controller
// is alive in the controller registry (while the home page shows).
class ControllerLogoutConnection : public LogoutConnectionControl {
public:
    explicit ControllerLogoutConnection(VpnConnectionController& controller) : controller_(controller) {}

    void clearSelection() override;
    bool connectionPanelShown() const override;
    VpnDisplayState displayState() const override;
    QCoro::Task<bool> userDisconnect() override;

private:
    VpnConnectionController& controller_;
};

// The control stream's view of the connection controller.
class ControllerStreamConnection : public StreamConnectionControl {
public:
    explicit ControllerStreamConnection(VpnConnectionController& controller) : controller_(controller) {}

    QCoro::Task<> userDisconnect() override;
    void updateUdpProbeLatency(qint64 ms) override;

private:
    VpnConnectionController& controller_;
};

}  // namespace doro
