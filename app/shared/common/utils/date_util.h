#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Reading of the date-time texts the manager sends, and their display form.
class DateUtil {
public:
    DateUtil() = delete;

    // The local date-time of a manager text, or none for an empty text, the manager's empty date
    // ("0001-01-01..."), "no access" (any case) or a text that parses in none of its forms.
    // Precision is milliseconds.
    static std::optional<QDateTime> tryParseBackendDateTime(const QString& text);

    // `dateTime` formatted with `pattern` (as in "yyyy-MM-dd HH:mm") in the default locale.
    static QString formatDateTime(const QDateTime& dateTime, const QString& pattern);

    static QString formatDateTimeStr(const QString& text, const QString& format = QStringLiteral("yyyy-MM-dd HH:mm"),
                                     const QString& placeholder = QStringLiteral("--"));

    // ISO 8601 date, optionally followed by a time and a zone; without a zone the time is local.
    static std::optional<QDateTime> parseIso8601(const QString& text);
};
