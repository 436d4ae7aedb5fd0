#pragma once

#include "doro/main/my_app.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace engine {
class BinaryMessenger;
}

namespace doro {

// The start-up steps whose work belongs to other areas. Each is the one place where that area's
// call joins the sequence; a step whose area has not landed yet does nothing.

// The application name the app support directory is named after ("doro"), set before any
// directory is looked up.
void setApplicationIdentity();
// LogUtils becomes kit's log sink (kit::setLogSink), so that kit and the start-up log through it.
void installLogSink();
// The connectivity watch (initNetworkWatch of the connection control).
void startNetworkWatch();
// The window manager's initialisation (window-manager plug-in client).
QCoro::Task<> initWindowManager();
// The SQLite layer that runs its statements off the UI thread, as the process-wide database
// factory (passkey credential store).
void selectDatabaseFactory();
// Opens the default key-value container in `directory`, then moves the tokens to the secure store.
QCoro::Task<> openKeyValueStore(const QString& directory);
// The language and design-system wiring the registrations rely on: the country-code locale
// source, the translation tables, the fonts found in `<dataDir>/fonts` and the theme applier of
// the language service.
void installLanguageAndTheme(const QString& dataDir);
// RegistrationAttributionService::instance().initialize(messenger) (launch-link attribution).
QCoro::Task<> initRegistrationAttribution(engine::BinaryMessenger* messenger);
// LogUtils: initFileLogging(); the console is switched off only once the file is open.
QCoro::Task<> initFileLogging();
// WindowSizeUtil::init(height, width): started, not awaited (desktop shell).
QCoro::Task<> initWindowSize(int height, int width);
// WindowManagerUtil::instance().init(): close interception (desktop shell).
QCoro::Task<> initWindowManagerUtil();
// GoogleAuthService::init() (sign-in).
QCoro::Task<> initGoogleAuth();
// Registers the translation tables per locale with kit::Translations.
void registerTranslationTables();
// LogErrorWidget as the global error handler of the UI (common UI elements).
void installErrorHandler();
// The root view's hooks into the tray, the connection controller and the language service.
MyAppHooks rootViewHooks();

}  // namespace doro
