#pragma once

#include "shared/common/storage/secure_store.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace engine {
class BinaryMessenger;
}

namespace kit {
class Deps;
}

namespace doro {

// The steps of the start-up sequence that call into other areas of the app.

// The application name the app support directory is named after ("doro"), set before any
// directory is looked up.
void setApplicationIdentity();
// LogUtils becomes kit's log sink (kit::setLogSink), so that kit and the start-up log through it.
void installLogSink();
// Opens the default key-value container in `directory`, then starts moving the tokens to the
// secure store (`secure`; QtKeychain when none is given) without awaiting it: the secure store
// can take long to answer, and the first frame never waits for it. Readers of the session await
// UserLoginStorage::secureTokensReady().
QCoro::Task<> openKeyValueStore(const QString& directory, std::unique_ptr<SecureStore> secure = {});
// The file-based SQLite databases: a DatabaseFactory over `directory` (the app's data directory),
// registered in `deps` for the life of the process.
void selectDatabaseFactory(kit::Deps& deps, const QString& directory);
// The language and design-system wiring the registrations rely on: the country-code locale
// source, the translation tables, the fonts found in `<dataDir>/fonts`, the theme applier of the
// language service, and the LanguageTheme the root view reads.
void installLanguageAndTheme(kit::Deps& deps, const QString& dataDir);
// Throws kit::DepsError, after an error line naming them, when a registration the start-up and
// the root view need is missing.
void requireRegistrations(kit::Deps& deps);
// RegistrationAttributionService::instance().initialize(messenger) (launch-link attribution).
QCoro::Task<> initRegistrationAttribution(engine::BinaryMessenger* messenger);
// LogUtils: initFileLogging(); the console is switched off only once the file is open.
QCoro::Task<> initFileLogging();
// The window manager's client on `messenger`, and the window's border as the root view's
// WindowBorder.
QCoro::Task<> initWindowManager(kit::Deps& deps, engine::BinaryMessenger* messenger);
// WindowSizeUtil::init(WindowSize::systemHeight, 384): started, not awaited.
void initWindowSize();
// WindowManagerUtil::instance().init() (close interception); a window manager that refuses is
// logged and the start-up goes on without the interception.
QCoro::Task<> initWindowManagerUtil();
// The desktop Google and Apple sign-ins: GoogleAuthService over the settings of the environment,
// initialised, registered in `deps` (also as net::GoogleAuthService), and WindowsAppleLogin
// as net::AppleSignIn.
QCoro::Task<> initGoogleAuth(kit::Deps& deps);
// Registers the translation tables per locale with kit::Translations.
void registerTranslationTables();
// The manager client's error toast (net::ErrorToast) shows the app's error toast.
void installErrorToast(kit::Deps& deps);
// The framework error handler (LogErrorWidget) becomes kit's error handler; the last step, after
// the root view is shown.
void installErrorHandler();

}  // namespace doro
