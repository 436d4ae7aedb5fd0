#pragma once

#include "kit/deps.h"
#include "kit/reactive.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Which of the two application themes fits a locale.
enum class AppThemeKind { chinese, english };

// Hands the chosen theme to the application shell.
class ThemeApplier {
public:
    virtual ~ThemeApplier() = default;
    virtual void apply(AppThemeKind kind) = 0;
};

// Decides the UI language (Chinese or English) and its theme from the stored choice and the
// system locale, and follows locale and application-state changes.
class AppVersionService : public QObject, public kit::Lifecycle {
    Q_OBJECT
public:
    // `theme` (may be null: no theme is applied) outlives the service.
    explicit AppVersionService(ThemeApplier* theme = nullptr, QObject* parent = nullptr);
    ~AppVersionService() override;

    // True until the first decision.
    kit::Rx<bool> isChinese{true};

    // The registered service, or nullptr.
    static AppVersionService* instance();

    static QLocale chineseLocale() { return QLocale(QLocale::Chinese, QLocale::China); }
    static QLocale englishLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

    static QLocale getStoredLocale();
    static AppThemeKind getThemeForLocale(const QLocale& locale);
    static bool isChineseLocale(const std::optional<QLocale>& locale);

    void onInit() override;
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void didChangeLocales(const QList<QLocale>& locales);

    // Seams filled by the start-up wiring (and by tests).
    // "zh", "en" or "system".
    static QString storedLanguage();
    // The device locale; QLocale::system() unless replaced.
    static void setSystemLocaleProvider(std::function<QLocale()> provider);
    static QLocale deviceLocale();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QLocale resolveStoredLocale(const std::optional<QLocale>& systemLocale);
    QLocale applyStoredLanguage(const std::optional<QLocale>& systemLocale = std::nullopt);

    ThemeApplier* theme_ = nullptr;
    bool observing_ = false;
};
