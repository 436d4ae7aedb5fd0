#pragma once

#include "kit/deps.h"
#include "kit/reactive.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <optional>

namespace kit {
class Translations;
}

// Which of the two application themes fits a locale.
enum class AppThemeKind { chinese, english };

// Hands the chosen theme to the application shell.
class ThemeApplier {
public:
    virtual ~ThemeApplier() = default;
    virtual void apply(AppThemeKind kind) = 0;
};

// The device's locale.
class SystemLocale {
public:
    virtual ~SystemLocale() = default;
    virtual QLocale current() const = 0;
};

// The operating system's locale.
class DeviceSystemLocale final : public SystemLocale {
public:
    QLocale current() const override { return QLocale::system(); }
};

// Decides the UI language (Chinese or English) and its theme from the stored choice and the
// system locale, and follows locale and application-state changes.
class AppVersionService : public QObject, public kit::Lifecycle {
    Q_OBJECT
public:
    // `translations` takes the chosen locale. It, `theme` (may be null: no theme is applied) and
    // `system` (may be null: the operating system's locale) outlive the service.
    explicit AppVersionService(kit::Translations& translations, ThemeApplier* theme = nullptr,
                               const SystemLocale* system = nullptr, QObject* parent = nullptr);
    ~AppVersionService() override;

    // True until the first decision.
    kit::Rx<bool> isChinese{true};

    // The registered service, or nullptr.
    static AppVersionService* instance();

    static QLocale chineseLocale() { return QLocale(QLocale::Chinese, QLocale::China); }
    static QLocale englishLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

    // The stored choice's locale; for "system" the Chinese or English locale that fits `device`.
    static QLocale storedLocaleFor(const QLocale& device);
    // The same with this service's device locale.
    QLocale storedLocale() const;
    static AppThemeKind getThemeForLocale(const QLocale& locale);
    static bool isChineseLocale(const std::optional<QLocale>& locale);

    void onInit() override;
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void didChangeLocales(const QList<QLocale>& locales);

    // "zh", "en" or "system".
    static QString storedLanguage();
    QLocale deviceLocale() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLocale applyStoredLanguage(const std::optional<QLocale>& systemLocale = std::nullopt);

    kit::Translations& translations_;
    ThemeApplier* theme_ = nullptr;
    const SystemLocale* system_ = nullptr;
    bool observing_ = false;
};
