#include "doro/main/startup.h"

#include "doro/bindings/desktop_main_bindings.h"
#include "doro/main/app_config_channel.h"
#include "doro/main/my_app.h"
#include "doro/main/service_query.h"
#include "doro/main/startup_steps.h"
#include "shared/base/app_environment.h"

#include "engine/root_view.h"
#include "kit/async.h"
#include "kit/log.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace doro {

QString ensureKeyValueStoreDir(const QString& appSupportDir) {
    if (appSupportDir.isEmpty()) return {};
    const QString path = QDir(appSupportDir).filePath(QString::fromLatin1(kKeyValueStoreDirName));
    if (!QDir().mkpath(path)) return {};
    return path;
}

namespace {

// The process-wide part (store, logger, registrations, ...) runs once per process; an engine
// started again in the same process only gets its root view.
bool g_processStarted = false;
kit::Completer<> g_processReady;

QCoro::Task<> prepareProcess(engine::BinaryMessenger* messenger, QString dataDir) {
    installLogSink();
    // 2.
    startNetworkWatch();
    // 3.
    co_await initWindowManager();
    // 4.
    selectDatabaseFactory();
    // 5.
    const QString storeDir = ensureKeyValueStoreDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (storeDir.isEmpty())
        kit::log(kit::LogLevel::Error, QStringLiteral("main"), QStringLiteral("Key-value store directory unavailable"));
    co_await openKeyValueStore(storeDir);
    installLanguageAndTheme(dataDir);
    // 6. Synchronous; everything made at once has started when it returns.
    DesktopMainBindings().dependencies();
    // 7.
    (void)co_await AppConfigChannel::isDmg();
    // 8.
    co_await initRegistrationAttribution(messenger);
    // 9. Portrait-up orientation only: no effect on a desktop window.
    // 10.
    co_await initFileLogging();
    // 11. Started, not awaited.
    kit::spawn(serviceQuery(), QStringLiteral("serviceQuery"));
    // 12. Started, not awaited.
    kit::spawn(initWindowSize(kWindowHeight, kWindowWidth), QStringLiteral("WindowSizeUtil.init"));
    // 13.
    co_await initWindowManagerUtil();
    // 14.
    co_await initGoogleAuth();
}

}  // namespace

QCoro::Task<> runStartup(QStringList arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
                         QString dataDir) {
    (void)arguments;  // handed over by the host; not read here
    QPointer<engine::RootView> view(rootView);
    // 1. The UI binding: the engine has made it before calling the entry. The directories are
    //    named after the application.
    setApplicationIdentity();
    AppEnvironment::set(messenger, rootView);
    if (g_processStarted) {
        co_await g_processReady;
    } else {
        g_processStarted = true;
        kit::Completer<> ready = g_processReady;
        try {
            co_await prepareProcess(messenger, std::move(dataDir));
        } catch (...) {
            ready.completeError(std::current_exception());
            throw;
        }
        ready.complete();
    }
    // 15.
    if (!view) co_return;
    auto* app = new MyApp(rootViewHooks());
    view->setContent(app);
    kit::mount(app);
    // 16.
    installErrorHandler();
}

}  // namespace doro
