/*
 * Picks Chinese or English for the UI from the stored language, falling back to the device's
 * locale, and pushes the result to the translations, Qt's default locale, the theme and the
 * observable flag. Startup, a return to the active state and a system locale change all lead to
 * applyStoredLanguage(), so those outputs are set together from one decision. The event filter and
 * the state signal are hooked up in onInit(); until it runs, the service reacts to neither.
 */
#include "shared/services/app_version/app_version_service.h"

#include "kit/translations.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace {

const QString kAppVersionServiceTag = QStringLiteral("AppVersionService");

}  // namespace

AppVersionService::AppVersionService(kit::Translations& translations, ThemeApplier* theme, const SystemLocale* system,
                                     QObject* parent)
    : QObject(parent), translations_(translations), theme_(theme), system_(system) {}

AppVersionService::~AppVersionService() {
    // The application object may already be gone at exit, in which case there is no filter left to
    // remove.
    if (observing_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

AppVersionService* AppVersionService::instance() { return kit::Deps::instance().tryFind<AppVersionService>(); }

QString AppVersionService::storedLanguage() { return doro::AppVersionStorage::getLanguage(); }

QLocale AppVersionService::deviceLocale() const { return system_ ? system_->current() : QLocale::system(); }

bool AppVersionService::isChineseLocale(const std::optional<QLocale>& locale) {
    if (!locale) return false;
    const QString name = kit::Translations::localeName(*locale);
    // Only the part before the first underscore counts: "zh_CN" gives "zh", "en_US" gives "en".
    return name.section(QLatin1Char('_'), 0, 0).contains(QLatin1String("zh"));
}

AppThemeKind AppVersionService::getThemeForLocale(const QLocale& locale) {
    return isChineseLocale(locale) ? AppThemeKind::chinese : AppThemeKind::english;
}

QLocale AppVersionService::storedLocaleFor(const QLocale& device) {
    const QString stored = storedLanguage();
    if (stored == QLatin1String("zh")) return chineseLocale();
    if (stored == QLatin1String("en")) return englishLocale();
    // Any other stored value, empty included, follows the device, narrowed to the two supported
    // locales: a zh_TW device gets zh_CN, a French one en_US.
    return isChineseLocale(device) ? chineseLocale() : englishLocale();
}

QLocale AppVersionService::storedLocale() const { return storedLocaleFor(deviceLocale()); }

QLocale AppVersionService::applyStoredLanguage(const std::optional<QLocale>& systemLocale) {
    const QLocale locale = storedLocaleFor(systemLocale.value_or(deviceLocale()));
    isChinese.set(isChineseLocale(locale));
    // Changes what a default-constructed QLocale yields, but not QLocale::system(), so later
    // device lookups still see the real system locale.
    QLocale::setDefault(locale);
    translations_.setLocale(locale);
    if (theme_) theme_->apply(getThemeForLocale(locale));
    return locale;
}

void AppVersionService::onInit() {
    // The flag keeps a repeated call from connecting the signal twice; without an application
    // object it stays false, so a later call can still hook up.
    if (!observing_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        // Null under a plain QCoreApplication, which has no application state to follow.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            connect(gui, &QGuiApplication::applicationStateChanged, this,
                    &AppVersionService::didChangeAppLifecycleState);
        }
        observing_ = true;
    }
    const QLocale locale = applyStoredLanguage();
    doro::LogUtils::instance().log(
        QStringLiteral("Language applied: stored=%1 locale=%2 isChinese=%3")
            .arg(storedLanguage(), locale.name(), isChinese() ? QStringLiteral("true") : QStringLiteral("false")),
        doro::LogLevel::Debug, kAppVersionServiceTag);
    if (doro::AppVersionStorage::getAppVersion().isEmpty())
        doro::AppVersionStorage::setAppVersion(QStringLiteral("business"));
}

void AppVersionService::didChangeAppLifecycleState(Qt::ApplicationState state) {
    // Decides afresh on each activation, which picks up a device locale changed while the app was
    // in the background.
    if (state == Qt::ApplicationActive) applyStoredLanguage();
}

void AppVersionService::didChangeLocales(const QList<QLocale>& locales) {
    if (locales.isEmpty()) {
        applyStoredLanguage();
    } else {
        // Only the first locale of the list counts.
        applyStoredLanguage(locales.first());
    }
}

// Installed on the application object, this filter also sees events bound for other objects, hence
// the check of `watched`.
bool AppVersionService::eventFilter(QObject* watched, QEvent* event) {
    // The system locale changed: the application object is told once.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) {
        didChangeLocales({deviceLocale()});
    }
    // The base returns false, so the event still reaches its target.
    return QObject::eventFilter(watched, event);
}
