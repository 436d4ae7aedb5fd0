#pragma once

#include "kit/subscription.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace kit {
class Deps;
}

namespace doro {

// The stored UI language and the theme that goes with a locale.
class LanguageTheme {
public:
    virtual ~LanguageTheme() = default;
    virtual QLocale storedLocale() const = 0;
    virtual void applyThemeForLocale(const QLocale& locale) = 0;
};

// The tray's menu model: the icon for a connection state and the sign-in status, and the menu.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    virtual void init() = 0;
    virtual QCoro::Task<QString> currentTrayIconPath(const QVariant& displayState) = 0;
    virtual QVariantList buildMenu() = 0;
    virtual void updateIcon() = 0;
    virtual void refreshMenu() = 0;
};

// The notification-area icon with its menu.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual QCoro::Task<> init(const QString& iconPath, const QVariantList& menu) = 0;
};

// The signed-in status the tray follows; `onChange` runs at every later change.
class UserStatusSource {
public:
    virtual ~UserStatusSource() = default;
    virtual kit::Subscription listenUserStatus(std::function<void()> onChange) = 0;
};

// What the root view reads of the connection controller and forwards to it.
class ConnectionState {
public:
    virtual ~ConnectionState() = default;
    virtual QVariant displayState() const = 0;
    virtual void refreshNetworkAndNodeIfStale(const QString& reason) = 0;
    virtual void startForegroundAvailabilityPolling() = 0;
    virtual void stopForegroundAvailabilityPolling() = 0;
};

// Wraps each page in the window's border; returns the widget to show.
class WindowBorder {
public:
    virtual ~WindowBorder() = default;
    virtual QWidget* applyWindowBorder(QWidget* page) = 0;
};

// The services the root view is built with. The language is required; each of the others may be
// absent, and the root view then goes without it (no tray, nothing forwarded, no border).
struct MyAppServices {
    LanguageTheme* language = nullptr;
    TrayMenu* trayMenu = nullptr;
    TrayIcon* trayIcon = nullptr;
    UserStatusSource* userStatus = nullptr;
    ConnectionState* connection = nullptr;
    WindowBorder* windowBorder = nullptr;

    // Looks them up under their interface types; a missing LanguageTheme throws kit::DepsError.
    static MyAppServices fromDeps(kit::Deps& deps);
};

}  // namespace doro
