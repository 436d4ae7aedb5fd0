/*
 * Checks how the app's language, theme and stored edition are chosen at start-up and changed
 * later. The fixture gives the service a temporary store, a theme recorder and a device locale
 * that the test can change. Tests prepare the store and locale first, then call start(), and
 * afterwards send the service events and read the results from it, the recorder and the global
 * translations.
 */
#include "shared/services/app_version/app_version_service.h"

#include "kit/deps.h"
#include "kit/translations.h"
#include "shared/common/storage/user_login_storage.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

// Keeps the last theme it was handed.
class RecordingTheme : public ThemeApplier {
public:
    explicit RecordingTheme(AppThemeKind& theme) : theme_(theme) {}
    void apply(AppThemeKind kind) override { theme_ = kind; }

private:
    // Refers to the fixture's variable, so a test reads the applied theme there directly.
    AppThemeKind& theme_;
};

// The device locale the test sets.
class SetLocale : public SystemLocale {
public:
    explicit SetLocale(const QLocale& locale) : locale_(locale) {}
    QLocale current() const override { return locale_; }

private:
    // Held by reference: assigning a new locale to the fixture's variable changes what the next
    // current() call answers.
    const QLocale& locale_;
};

class AppVersionServiceTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the registry is reset while the store,
    // theme recorder and device locale still exist.
    void TearDown() override {
        kit::Deps::instance().reset();
        kit::Translations::instance().clearLocale();
        // The default locale is process-wide and would otherwise carry over into the next test.
        QLocale::setDefault(QLocale::c());
    }
    static void storeLanguage(const QString& language) {
        // Following the system is expressed by having no stored value, so the key is removed
        // instead of written.
        if (language == QLatin1String("system")) {
            doro::KvStore::instance().remove(QString::fromLatin1(doro::AppVersionStorage::kSelectedLanguage));
        } else {
            doro::AppVersionStorage::setLanguage(language);
        }
    }
    AppVersionService* start() {
        return kit::Deps::instance().put(
            std::make_shared<AppVersionService>(kit::Translations::instance(), &themes, &device), {}, true);
    }

    TempStore storage;
    // Must be declared before the device object, which binds a reference to it.
    QLocale system{QLocale::English, QLocale::UnitedKingdom};
    // Starts as the Chinese theme, so finding the English one after start() proves that the
    // service applied it.
    AppThemeKind theme = AppThemeKind::chinese;
    RecordingTheme themes{theme};
    SetLocale device{system};
};

TEST_F(AppVersionServiceTest, SystemLanguageFollowsTheDeviceLocale) {
    AppVersionService* service = start();
    EXPECT_EQ(AppVersionService::instance(), service);
    EXPECT_FALSE(service->isChinese());
    EXPECT_EQ(theme, AppThemeKind::english);
    ASSERT_TRUE(kit::Translations::instance().locale().has_value());
    // The device reports British English, yet the app settles on en_US: the language decides, not
    // the territory.
    EXPECT_EQ(kit::Translations::instance().locale()->name(), QStringLiteral("en_US"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));

    // The system switches to Chinese: the app follows at once.
    service->didChangeLocales({QLocale(QLocale::Chinese, QLocale::Taiwan)});
    // The device object still answers British English here, so this result comes from the list
    // passed in. Taiwan's locale also ends up as zh_CN.
    EXPECT_TRUE(service->isChinese());
    EXPECT_EQ(theme, AppThemeKind::chinese);
    EXPECT_EQ(kit::Translations::instance().locale()->name(), QStringLiteral("zh_CN"));

    // A locale change reaching the application object re-reads the device locale.
    system = QLocale(QLocale::German, QLocale::Germany);
    QEvent change(QEvent::LocaleChange);
    // sendEvent() delivers synchronously, so the outcome can be checked without turning the event
    // loop.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_FALSE(service->isChinese());
}

TEST_F(AppVersionServiceTest, StoredChoiceOverridesTheSystem) {
    // The device is Chinese and the stored choice English, so the two disagree and the result
    // shows which one wins.
    system = QLocale(QLocale::Chinese, QLocale::China);
    storeLanguage(QStringLiteral("en"));
    AppVersionService* service = start();
    EXPECT_FALSE(service->isChinese());
    service->didChangeLocales({QLocale(QLocale::Chinese, QLocale::China)});
    EXPECT_FALSE(service->isChinese());

    // The stored choice is read again when the app comes back to the foreground.
    storeLanguage(QStringLiteral("zh"));
    // Going inactive must not pick up the new choice; only the return to active does.
    service->didChangeAppLifecycleState(Qt::ApplicationInactive);
    EXPECT_FALSE(service->isChinese());
    service->didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_TRUE(service->isChinese());
    EXPECT_EQ(service->storedLocale().name(), QStringLiteral("zh_CN"));
}

TEST_F(AppVersionServiceTest, StoresTheEditionOnlyWhenEmpty) {
    start();
    // The store is new and empty, so this value was written during start().
    EXPECT_EQ(doro::AppVersionStorage::getAppVersion(), QStringLiteral("business"));
    // Clears the registry so that the second start() registers a new service, this time with an
    // edition already stored.
    kit::Deps::instance().reset();
    doro::AppVersionStorage::setAppVersion(QStringLiteral("personal"));
    start();
    EXPECT_EQ(doro::AppVersionStorage::getAppVersion(), QStringLiteral("personal"));
}

TEST_F(AppVersionServiceTest, ChineseLocaleTest) {
    // A missing locale counts as not Chinese.
    EXPECT_FALSE(AppVersionService::isChineseLocale(std::nullopt));
    EXPECT_TRUE(AppVersionService::isChineseLocale(QLocale(QLocale::Chinese, QLocale::Taiwan)));
    EXPECT_TRUE(AppVersionService::isChineseLocale(QLocale(QStringLiteral("zh_HK"))));
    EXPECT_FALSE(AppVersionService::isChineseLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_EQ(AppVersionService::getThemeForLocale(QLocale(QStringLiteral("zh_CN"))), AppThemeKind::chinese);
    // Languages other than Chinese get the English theme, as French does here.
    EXPECT_EQ(AppVersionService::getThemeForLocale(QLocale(QStringLiteral("fr_FR"))), AppThemeKind::english);
}
