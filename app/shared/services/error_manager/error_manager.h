#pragma once

#include "kit/reactive.h"

#include <QMap>
#include <QString>

#include <map>
#include <memory>

// A field error in both languages: {"zh": text, "en": text}.
using ErrorMessages = QMap<QString, QString>;

// Localized text of a manager error code in "zh" or "en": the manager client's error-code table,
// made at the composition root.
class ErrorCodeLocalizer {
public:
    virtual ~ErrorCodeLocalizer() = default;
    virtual QString localize(const QString& code, const QString& language) const = 0;
};

// Per-field error texts of a form, kept in both languages so that a language switch re-localises
// errors already shown. Field keys: "account", "code", "password". Codes are read through `codes`;
// without one every code reads as the generic failure text.
class ErrorManager {
public:
    explicit ErrorManager(const ErrorCodeLocalizer* codes = nullptr) : codes_(codes) {}
    ErrorManager(const ErrorManager&) = delete;
    ErrorManager& operator=(const ErrorManager&) = delete;

    // The field's reactive text, created empty on first use.
    kit::Rx<QString>& getError(const QString& field);
    void setError(const QString& field, const ErrorMessages& messages);
    void clearError(const QString& field);
    void clearAll();
    void updateAllErrorsByLocale();
    // Shows a server error under the field its wording points to.
    void setErrorByCode(const QString& code, const QString& message);
    // Stores the messages under the field `text` points to ("account" when none does).
    void setErrorAuto(const QString& text, const ErrorMessages& messages);

    // The language of the app's current locale ("zh" or "en" from the language flag before the
    // first locale is set).
    static QString currentLanguage();
    // The field whose keywords `text` contains; "account" when none.
    static QString fieldForText(const QString& text);

    // The code's text through `codes`; the generic failure text without one.
    static QString localizeCode(const ErrorCodeLocalizer* codes, const QString& code, const QString& language);

private:
    void updateErrorByLocale(const QString& field);

    std::map<QString, std::unique_ptr<kit::Rx<QString>>> errors_;
    std::map<QString, ErrorMessages> messages_;
    const ErrorCodeLocalizer* codes_;
};

ErrorMessages getErrorMessageByCode(const ErrorCodeLocalizer* codes, const QString& code, const QString& message);
QString findErrorMessageByCode(const ErrorCodeLocalizer* codes, const QString& code);
