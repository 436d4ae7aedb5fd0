#include "doro/main/startup_steps.h"

#include "shared/base/app_environment.h"
#include "shared/common/attribution/registration_attribution_service.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/i18n/locale_source.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/services/app_version/app_version_service.h"
#include "vexa_export/theme/app_theme.h"
#include "vexa_export/theme/vexa_fonts.h"

#include "kit/log.h"
#include "kit/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <optional>

namespace doro {
namespace {

const QString kTag = QStringLiteral("main");

std::optional<LogLevel> toLogLevel(kit::LogLevel level) {
    switch (level) {
        case kit::LogLevel::Auto:
            return std::nullopt;
        case kit::LogLevel::Debug:
            return LogLevel::debug;
        case kit::LogLevel::Info:
            return LogLevel::info;
        case kit::LogLevel::Warning:
            return LogLevel::warning;
        case kit::LogLevel::Error:
            return LogLevel::error;
    }
    return std::nullopt;
}

// The country-code helpers' view of the language: the stored choice, the app's current
// translation locale, the root view's locale and the device locale of the language service.
class AppLocaleSource final : public LocaleSource {
public:
    QString languageSetting() const override { return AppVersionStorage::getLanguage(); }
    std::optional<LocaleId> appLocale() const override {
        const std::optional<QLocale> locale = kit::Translations::instance().locale();
        if (!locale) return std::nullopt;
        return LocaleId::fromQLocale(*locale);
    }
    std::optional<LocaleId> contextLocale() const override {
        const QWidget* view = AppEnvironment::rootView();
        if (!view) return std::nullopt;
        return LocaleId::fromQLocale(view->locale());
    }
    LocaleId systemLocale() const override { return LocaleId::fromQLocale(AppVersionService::deviceLocale()); }
};

void applyTheme(AppThemeKind kind) {
    vexa::AppTheme::apply(kind == AppThemeKind::chinese ? vexa::AppTheme::chinese() : vexa::AppTheme::english());
}

}  // namespace

void setApplicationIdentity() {
    if (QCoreApplication::applicationName() != QLatin1String("doro"))
        QCoreApplication::setApplicationName(QStringLiteral("doro"));
}

void installLogSink() {
    LogUtils& logger = logUtil();
    kit::setLogSink([&logger](kit::LogLevel level, const QString& tag, const QString& message) {
        logger.log(message, toLogLevel(level), tag);
    });
}

// Joins with the connection control.
void startNetworkWatch() {}

// Joins with the window-manager plug-in client.
QCoro::Task<> initWindowManager() { co_return; }

// Joins with the passkey credential store.
void selectDatabaseFactory() {}

QCoro::Task<> openKeyValueStore(const QString& directory) {
    const bool opened = co_await KvStore::instance().open(directory);
    if (!opened) logUtil().error(QStringLiteral("Key-value store not opened; changes stay in memory"), kTag);
    co_await UserLoginStorage::initSecureTokens();
}

void installLanguageAndTheme(const QString& dataDir) {
    static const AppLocaleSource localeSource;
    LocaleSource::setInstance(&localeSource);
    registerTranslationTables();
    vexa::registerVexaFonts(dataDir.isEmpty() ? QString() : QDir(dataDir).filePath(QStringLiteral("fonts")));
    AppVersionService::setThemeApplier(applyTheme);
}

QCoro::Task<> initRegistrationAttribution(engine::BinaryMessenger* messenger) {
    co_await RegistrationAttributionService::instance().initialize(messenger);
}

QCoro::Task<> initFileLogging() {
    LogUtils& logger = logUtil();
    // Until the file opens, the console is where lines can still be read.
    const bool fileOpen = co_await logger.initFileLogging();
    if (fileOpen) {
        logger.setConsoleEnabled(false);
        logger.setFileEnabled(true);
    }
}

// Joins with the desktop shell.
QCoro::Task<> initWindowSize(int height, int width) {
    (void)height;
    (void)width;
    co_return;
}

// Joins with the desktop shell.
QCoro::Task<> initWindowManagerUtil() { co_return; }

// Joins with the sign-in.
QCoro::Task<> initGoogleAuth() { co_return; }

void registerTranslationTables() {
    kit::Translations& translations = kit::Translations::instance();
    translations.registerTable(QString::fromLatin1(i18n::kZhCn), i18n::zh_CN());
    translations.registerTable(QString::fromLatin1(i18n::kEnUs), i18n::en_US());
    translations.setFallbackLocale(AppVersionService::chineseLocale());
}

// Joins with the common UI elements.
void installErrorHandler() {}

MyAppHooks rootViewHooks() {
    MyAppHooks hooks;
    // The tray, the connection controller and the window border join with the desktop shell and
    // the connection control.
    hooks.storedLocale = [] { return AppVersionService::getStoredLocale(); };
    hooks.applyThemeForLocale = [](const QLocale& locale) { applyTheme(AppVersionService::getThemeForLocale(locale)); };
    return hooks;
}

}  // namespace doro
