#pragma once

#include "shared/models/vpn_enums.h"

#include <qcoro/qcorotask.h>

// What the desktop logout stops and resets outside the sign-in data, one small interface per
// collaborator. Each is looked up in kit::Deps when the logout needs it; one that is not
// registered is skipped.

// The control stream: its native event listener and the stream itself.
class LogoutStreamControl {
public:
    virtual ~LogoutStreamControl() = default;
    virtual void removeGrpcStreamListener() = 0;
    // Stops and drops the stream and the port-health reports; completes when done.
    virtual QCoro::Task<> disposeStream() = 0;
};

// The connection controller and whether the home page's connection panel is live.
class LogoutConnectionControl {
public:
    virtual ~LogoutConnectionControl() = default;
    // Clears the selected network and selects the automatic node ("Auto").
    virtual void clearSelection() = 0;
    // True while a connection-panel controller is registered (the home page shows).
    virtual bool connectionPanelShown() const = 0;
    virtual VpnDisplayState displayState() const = 0;
    virtual QCoro::Task<bool> userDisconnect() = 0;
};

// The tray's signed-in status.
class LogoutTray {
public:
    virtual ~LogoutTray() = default;
    // Switches the tray menu and icon to the signed-out form; not awaited.
    virtual void logout() = 0;
};
