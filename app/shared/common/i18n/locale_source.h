#pragma once

#include <QString>

#include <optional>

class QLocale;

// A locale as language code and optional region code ("en" and "TW"; the region may be empty).
struct LocaleId {
    QString languageCode;
    QString countryCode;

    // From "en_TW", "en-TW" or "zh".
    static LocaleId fromName(const QString& name);
    static LocaleId fromQLocale(const QLocale& locale);

    // Deprecated language and region codes replaced by their current ones ("iw" → "he", "BU" → "MM").
    LocaleId canonical() const;

    bool operator==(const LocaleId&) const = default;
};

// Where the phone-code helpers read the stored language setting and the locales, registered in
// kit::Deps under LocaleSource. Without one they read nothing stored ("system"), no app or view
// locale, and the operating system's locale.
class LocaleSource {
public:
    virtual ~LocaleSource() = default;

    // The stored language setting: "zh", "en" or "system".
    virtual QString languageSetting() const = 0;
    // The app's current locale, when one is set.
    virtual std::optional<LocaleId> appLocale() const = 0;
    // The locale of the current view, when there is one.
    virtual std::optional<LocaleId> contextLocale() const = 0;
    virtual LocaleId systemLocale() const = 0;

    // The registered source, or the operating system's.
    static const LocaleSource& registered();
};
