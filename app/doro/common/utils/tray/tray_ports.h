#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace doro {

// The host's own yes-or-no dialog. Answers the user's choice, or none when no answer came (no
// host handler, a channel error, a reply that is not a bool).
class TrayConfirm {
public:
    virtual ~TrayConfirm() = default;
    virtual QCoro::Task<std::optional<bool>> showConfirm(QString message, QString confirmText, QString cancelText) = 0;
};

// Stops the tunnel through the tunnel plug-in; true when the plug-in says it stopped.
class TrayTunnelStop {
public:
    virtual ~TrayTunnelStop() = default;
    virtual QCoro::Task<bool> stopVpn() = 0;
};

// Ends the program with an exit code.
class AppExit {
public:
    virtual ~AppExit() = default;
    virtual void exitApp(int code) = 0;
};

// Brings the main window up.
class TrayWindow {
public:
    virtual ~TrayWindow() = default;
    virtual QCoro::Task<> showAndActivateWindow() = 0;
};

// Whether the tunnel service is retrying a connection on its own.
class TunnelRetryState {
public:
    virtual ~TunnelRetryState() = default;
    virtual bool retrying() const = 0;
};

// Whether the desktop is in its dark colour scheme.
class ColorScheme {
public:
    virtual ~ColorScheme() = default;
    virtual bool isDark() const = 0;
};

}  // namespace doro
