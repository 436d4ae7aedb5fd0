#include "doro/main/startup.h"

#include "doro/bindings/desktop_main_bindings.h"
#include "doro/main/my_app.h"
#include "doro/main/service_cleanup.h"
#include "doro/main/startup_steps.h"
#include "doro/main/version_dialog_presenter.h"
#include "shared/base/app_environment.h"
#include "shared/common/i18n/country_code_sorter.h"
#include "shared/common/i18n/iso_code.h"
#include "shared/common/utils/network_watch.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/net/manager_wire.h"

#include "engine/engine.h"
#include "engine/root_view.h"
#include "kit/async.h"
#include "kit/deps.h"
#include "kit/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <memory>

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

// Runs `work` on the event-loop turn after the root view's next frame (the next turn when there is
// no view), so that the frame does not share the processor with it.
void afterNextFrame(engine::RootView* view, std::function<void()> work) {
    if (!view) {
        QTimer::singleShot(0, qApp, std::move(work));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(view, &engine::RootView::frameDrawn, view, [connection, work = std::move(work)]() {
        QObject::disconnect(*connection);
        QTimer::singleShot(0, qApp, work);
    });
}

QCoro::Task<> prepareProcess(engine::BinaryMessenger* messenger, QString dataDir, kit::Bindings* bindings,
                             QPointer<engine::RootView> view) {
    kit::Deps& deps = kit::Deps::instance();
    installLogSink();
    initNetworkWatch();
    co_await initWindowManager(deps, messenger);
    selectDatabaseFactory(deps, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QString storeDir = ensureKeyValueStoreDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (storeDir.isEmpty())
        kit::log(kit::LogLevel::Error, QStringLiteral("main"), QStringLiteral("Key-value store directory unavailable"));
    co_await openKeyValueStore(storeDir);
    installLanguageAndTheme(deps, dataDir);
    // The dialogs, toasts and loading overlay every page resolves when it is made.
    installCommonUi(deps);
    installVersionDialogPresenter(deps);
    installErrorToast(deps);
    // Before the registrations, whose account services find the Google and Apple sign-ins.
    co_await initGoogleAuth(deps);
    // The stale tunnel-service cleanup is made before the registrations, whose tunnel service
    // awaits its end before it touches the service; it starts after the first frame (below).
    auto cleanup = std::make_shared<ServiceCleanup>();
    deps.put<ServiceCleanup>(cleanup, {}, true);
    deps.put<StaleServiceCleanup>(cleanup, {}, true);
    // Synchronous; everything made at once has started when it returns.
    if (bindings) {
        bindings->dependencies();
    } else {
        DesktopMainBindings().dependencies();
    }
    requireRegistrations(deps);
    co_await initRegistrationAttribution(messenger);
    // From here on lines reach the day's log file.
    co_await initFileLogging();
    // Started, not awaited. Its service control programs start once the first frame is drawn:
    // the frame needs none of it (a tunnel start before that starts it itself).
    afterNextFrame(view, [cleanup] {
        net::ManagerWire::preload();
        cleanup->start();
        CountryCodeSorter::prepareInBackground();
        IsoCode::prepareInBackground();
    });
    // Started, not awaited.
    initWindowSize();
    co_await initWindowManagerUtil();
}

}  // namespace

QCoro::Task<> runStartup(QStringList arguments, engine::BinaryMessenger* messenger, engine::RootView* rootView,
                         QString dataDir, kit::Bindings* bindings) {
    (void)arguments;  // handed over by the host; not read here
    QPointer<engine::RootView> view(rootView);
    // The engine has made the UI binding before calling the entry. The directories are named
    // after the application.
    setApplicationIdentity();
    AppEnvironment::set(messenger, rootView);
    if (g_processStarted) {
        co_await g_processReady;
    } else {
        g_processStarted = true;
        kit::Completer<> ready = g_processReady;
        try {
            co_await prepareProcess(messenger, std::move(dataDir), bindings, view);
        } catch (...) {
            ready.completeError(std::current_exception());
            throw;
        }
        ready.complete();
    }
    if (!view) co_return;
    auto* app = new MyApp(MyAppServices::fromDeps(kit::Deps::instance()));
    view->setContent(app);
    kit::mount(app);
    installErrorHandler();
}

QCoro::Task<> superviseStartup(QCoro::Task<> startup, engine::Engine* engine) {
    QPointer<engine::Engine> target(engine);
    QString reason;
    try {
        co_await startup;
        co_return;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown error");
    }
    reason = QStringLiteral("start-up failed: ") + reason;
    kit::log(kit::LogLevel::Error, QStringLiteral("main"), reason);
    if (target) target->reportAppFailure(reason);
}

}  // namespace doro
