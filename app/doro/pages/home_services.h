#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace kit {
class Deps;
}

namespace doro {

class HomePanels;

// The connection controller as the home page uses it.
class HomeConnection {
public:
    virtual ~HomeConnection() = default;
    // "idle", "disconnected", "connecting", "connected", ...
    virtual QString displayState() const = 0;
    virtual bool hasSelectedNetwork() const = 0;
    // False when the request was refused.
    virtual QCoro::Task<bool> userConnect() = 0;
    virtual QCoro::Task<> userDisconnect() = 0;
    virtual QCoro::Task<> refreshNetUserData(bool showResultToast) = 0;
    virtual QCoro::Task<> startInitialRestore() = 0;
};

// Receives the tray clicks that the tray glue does not handle itself.
class TrayMenuClickHandler {
public:
    virtual ~TrayMenuClickHandler() = default;
    virtual QCoro::Task<> onTrayMenuItemClick(QString key) = 0;
};

// The tray as the home page uses it: the click handler, the temporary status header, the menu
// refresh, the signed-in form and the exit entry.
class HomeTray {
public:
    virtual ~HomeTray() = default;
    // A later handler replaces the earlier one.
    virtual void setOnMenuItemClick(TrayMenuClickHandler* handler) = 0;
    virtual TrayMenuClickHandler* menuItemClickHandler() const = 0;
    virtual void clearOnMenuItemClick() = 0;
    virtual void showTemporaryStatusHeaderState(const QString& state) = 0;
    virtual void clearTemporaryStatusHeaderState() = 0;
    virtual void refreshMenuAfterAction() = 0;
    virtual void refreshMenu() = 0;
    // The tray's menu and icon switch to the signed-in form.
    virtual void login() = 0;
    // Disconnects (or stops the tunnel), then ends the program.
    virtual QCoro::Task<> handleExitApp() = 0;
};

// The tunnel stage monitor.
class StageMonitor {
public:
    virtual ~StageMonitor() = default;
    virtual QCoro::Task<> startMonitoring() = 0;
};

// The signed-in user's data and the version gate, fetched when the home page is first ready.
class HomeAccountChecks {
public:
    virtual ~HomeAccountChecks() = default;
    virtual QCoro::Task<bool> getUserInfo() = 0;
    // The verdict as text, for the log.
    virtual QCoro::Task<QString> checkVersionCompatibility() = 0;
};

// What the home page is built with; each may be absent and the page then goes without it.
struct HomeServices {
    HomeConnection* connection = nullptr;
    HomeTray* tray = nullptr;
    StageMonitor* stageMonitor = nullptr;
    HomeAccountChecks* account = nullptr;
    // Without it the page shows no connection panel and every side panel is empty.
    std::shared_ptr<HomePanels> panels;

    static HomeServices fromDeps(kit::Deps& deps);
};

}  // namespace doro
