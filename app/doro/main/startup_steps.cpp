/*
 * Carries out the start-up steps that runStartup, through prepareProcess, calls one after another;
 * the order lives there, not here. What the steps share goes through the kit::Deps container,
 * where an entry made by one step is found by later ones and by the app. Some steps first check
 * whether the embedder registered its own object and keep it. Failures are treated in two ways: a
 * missing required registration throws and stops the start-up, while an unopened store, log file
 * or close interception leaves the app running with less.
 */
#include "doro/main/startup_steps.h"

#include "doro/main/app_language_theme.h"

#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/common/utils/window_size.h"

#include "shared/base/app_environment.h"
#include "shared/common/attribution/registration_attribution_service.h"
#include "shared/common/auth/apple_login_manager.h"
#include "shared/common/auth/google_auth_service.h"
#include "shared/common/database/database.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/i18n/locale_source.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/log_error_widget.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"
#include "shared/services/app_version/app_version_service.h"
#include "vexa_export/theme/vexa_fonts.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace doro {
namespace {

const QString kStartupStepsTag = QStringLiteral("main");

// The country-code helpers' view of the language: the stored choice, the app's current
// translation locale, the root view's locale and the device locale of the language service.
class AppLocaleSource final : public LocaleSource {
public:
    // Keeps a reference, not a copy, so the registered SystemLocale has to outlive this object.
    explicit AppLocaleSource(const SystemLocale& system) : system_(system) {}
    QString languageSetting() const override { return AppVersionStorage::getLanguage(); }
    // Empty until a translation locale has been set, which lets the caller go on to another
    // source.
    std::optional<LocaleId> appLocale() const override {
        const std::optional<QLocale> locale = kit::Translations::instance().locale();
        if (!locale) return std::nullopt;
        return LocaleId::fromQLocale(*locale);
    }
    // Reads the root view's locale at each call, so a later change of it is seen; empty when there
    // is no root view.
    std::optional<LocaleId> contextLocale() const override {
        const QWidget* view = AppEnvironment::rootView();
        if (!view) return std::nullopt;
        return LocaleId::fromQLocale(view->locale());
    }
    LocaleId systemLocale() const override { return LocaleId::fromQLocale(system_.current()); }

private:
    const SystemLocale& system_;
};

// The manager client's error toast: the app's error toast with the ready text.
class FeedbackErrorToast final : public net::ErrorToast {
public:
    // show() is synchronous while the toast is a coroutine, so it is spawned and the caller goes
    // on before the toast has ended.
    void show(const QString& text) override {
        kit::spawn(showFeedbackErrorToast(text), QStringLiteral("net.errorToast"));
    }
};

}  // namespace

// Qt builds AppDataLocation from the application name, so calling this after a directory lookup
// would give that lookup a different folder.
void setApplicationIdentity() {
    if (QCoreApplication::applicationName() != QLatin1String("doro"))
        QCoreApplication::setApplicationName(QStringLiteral("doro"));
}

void installLogSink() {
    LogUtils& logger = logUtil();
    // The sink holds the logger by reference for as long as it is installed, so the object
    // logUtil() returns must live that long.
    kit::setLogSink([&logger](kit::LogLevel level, const QString& tag, const QString& message) {
        logger.log(message, level, tag);
    });
}

// A store that fails to open does not stop the start-up. The token step is spawned in either case
// and takes ownership of `secure`; a null pointer is passed on as it is.
QCoro::Task<> openKeyValueStore(const QString& directory, std::unique_ptr<SecureStore> secure) {
    const bool opened = co_await KvStore::instance().open(directory);
    if (!opened)
        logUtil().error(QStringLiteral("Key-value store not opened; changes stay in memory"), kStartupStepsTag);
    // Started, not awaited.
    kit::spawn(UserLoginStorage::initSecureTokens(std::move(secure)), QStringLiteral("secureTokens"));
}

void selectDatabaseFactory(kit::Deps& deps, const QString& directory) {
    deps.put<DatabaseFactory>(makeFileDatabaseFactory(directory), {}, true);
}

void installLanguageAndTheme(kit::Deps& deps, const QString& dataDir) {
    // The device locale, unless the embedder registered its own.
    if (!deps.isRegistered<SystemLocale>()) deps.put<SystemLocale>(std::make_shared<DeviceSystemLocale>(), {}, true);
    // Looked up after the conditional registration above, so there is an entry to dereference
    // whether it is the embedder's or the default one. The locale source below keeps this
    // reference.
    const SystemLocale& system = *deps.find<SystemLocale>();
    deps.put<LocaleSource>(std::make_shared<AppLocaleSource>(system), {}, true);
    registerTranslationTables();
    // An empty dataDir is passed on as an empty path. Joining it with "fonts" would give a
    // relative path and so search the working directory.
    vexa::registerVexaFonts(dataDir.isEmpty() ? QString() : QDir(dataDir).filePath(QStringLiteral("fonts")));
    // The language service, registered by the bindings, applies its themes through it.
    deps.put<ThemeApplier>(std::make_shared<AppThemeApplier>(), {}, true);
    deps.put<LanguageTheme>(std::make_shared<AppLanguageTheme>(system), {}, true);
}

// Has to run after the bindings have made their registrations. All the missing types are collected
// before it throws, so one log line names them together instead of one per launch.
void requireRegistrations(kit::Deps& deps) {
    const QStringList missing =
        deps.missing<UserModel, AppVersionService, DoroManager, ManagerConfig, net::GrpcClient, LanguageTheme>();
    if (missing.isEmpty()) return;
    const QString line = QStringLiteral("Start-up stopped: required registration missing: ") + missing.join(", ");
    logUtil().error(line, kStartupStepsTag);
    throw kit::DepsError(line.toStdString());
}

QCoro::Task<> initRegistrationAttribution(engine::BinaryMessenger* messenger) {
    co_await RegistrationAttributionService::instance().initialize(messenger);
}

QCoro::Task<> initFileLogging() {
    LogUtils& logger = logUtil();
    // Until the file opens, the console is where lines can still be read.
    const bool fileOpen = co_await logger.initFileLogging();
    // The console goes off and the file goes on only as a pair. When the file did not open, both
    // switches keep their state and lines still have somewhere to go.
    if (fileOpen) {
        logger.setConsoleEnabled(false);
        logger.setFileEnabled(true);
    }
}

// Awaits nothing; the co_return makes it a coroutine, so that it can be awaited like its
// neighbours. A WindowBorder registered beforehand is kept.
QCoro::Task<> initWindowManager(kit::Deps& deps, engine::BinaryMessenger* messenger) {
    WindowManager::ensureInitialized(messenger);
    if (!deps.isRegistered<WindowBorder>()) deps.put<WindowBorder>(std::make_shared<AppWindowBorder>(), {}, true);
    co_return;
}

void initWindowSize() {
    // Depends on initWindowManager having run before; without an instance there is no window to
    // size, so the step ends with a warning.
    if (!WindowManager::instance()) {
        logUtil().warning(QStringLiteral("No window manager: the window keeps its size"), kStartupStepsTag);
        return;
    }
    WindowSizeUtil::init(WindowSize::systemHeight, WindowSize::narrowWidth);
}

// No exception leaves this step. The failure is kept as an exception_ptr and rethrown below just
// to read its text; a type not derived from std::exception is logged as "unknown error".
QCoro::Task<> initWindowManagerUtil() {
    std::exception_ptr failure;
    try {
        co_await WindowManagerUtil::instance().init();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    QString what = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {}
    logUtil().error(QStringLiteral("Window close interception unavailable: ") + what, kStartupStepsTag);
}

QCoro::Task<> initGoogleAuth(kit::Deps& deps) {
    if (!deps.isRegistered<GoogleAuthService>()) {
        auto google = std::make_shared<GoogleAuthService>(
            std::make_shared<WindowsGoogleAuthService>(GoogleAuthSettings::fromEnvironment()));
        // Initialised before it is registered, so nobody can find a half-ready service in `deps`.
        // An exception from init() leaves this function and ends the start-up.
        co_await google->init();
        // One object is registered under two types, so the app and the network layer share the
        // same sign-in state. Both entries depend on the check above: with a GoogleAuthService
        // already present, neither is made here.
        deps.put<GoogleAuthService>(google, {}, true);
        deps.put<net::GoogleAuthService>(google, {}, true);
    }
    // Checked apart from the Google service, so an embedder can replace one sign-in and keep the
    // other.
    if (!deps.isRegistered<net::AppleSignIn>())
        deps.put<net::AppleSignIn>(std::make_shared<WindowsAppleLogin>(), {}, true);
}

// The fallback is the Chinese locale, not the English one, so a text added to one table alone
// behaves differently depending on which table it is.
void registerTranslationTables() {
    kit::Translations& translations = kit::Translations::instance();
    translations.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
    translations.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
    translations.setFallbackLocale(AppVersionService::chineseLocale());
}

void installErrorToast(kit::Deps& deps) { deps.put<net::ErrorToast>(std::make_shared<FeedbackErrorToast>(), {}, true); }

void installErrorHandler() { LogErrorWidget::buildErrorWidget(); }

}  // namespace doro
