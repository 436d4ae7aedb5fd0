/*
 * Reads date-time texts of several shapes and formats them for display. tryParseBackendDateTime
 * sorts out the texts that mean "no date", then collects rewritten versions of the rest and hands
 * them one by one to parseIso8601; the first that parses is the result. Texts with a zone are
 * converted to local time, texts without one are taken as local already. formatDateTimeStr joins
 * parsing and formatting and uses its placeholder when nothing parses.
 */
#include "shared/common/utils/date_util.h"

#include "shared/common/utils/text_patterns.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

namespace {

// A "." followed by seven or more digits keeps its first six digits (first occurrence only).
QString trimFraction(const QString& text) {
    static const QRegularExpression longFraction(QStringLiteral(R"(\.(\d{6})\d+)"));
    const QRegularExpressionMatch m = longFraction.match(text);
    if (!m.hasMatch()) return text;
    QString out = text;
    out.replace(m.capturedStart(), m.capturedLength(), QLatin1Char('.') + m.captured(1));
    return out;
}

QString replaceFirstBlank(QString text) {
    const qsizetype at = text.indexOf(QLatin1Char(' '));
    if (at >= 0) text[at] = QLatin1Char('T');
    return text;
}

// Skipping duplicates saves repeated parsing: a text with no slash and no long fraction adds one
// candidate instead of four.
void addCandidate(QStringList& list, const QString& candidate) {
    if (!list.contains(candidate)) list.append(candidate);
}

}  // namespace

std::optional<QDateTime> DateUtil::parseIso8601(const QString& text) {
    // Groups 1 to 3 are the date, 4 to 7 hour, minute, second and fraction, 8 the whole zone, 9 to
    // 11 its sign, hours and minutes. The code below relies on these numbers. A zone is accepted
    // only after a time, and \z, unlike $, also refuses a trailing line break.
    static const QRegularExpression iso(QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                                                       R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
                                                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?\z)"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch()) return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks only digits, so a date such as 30 February is refused here.
    if (!date.isValid()) return std::nullopt;

    int hour = 0, minute = 0, second = 0, msec = 0;
    // Each part may be missing and then stays 0: "2024-01-02T10" means 10:00:00.
    if (m.hasCaptured(4)) {
        hour = m.captured(4).toInt();
        if (m.hasCaptured(5)) minute = m.captured(5).toInt();
        if (m.hasCaptured(6)) second = m.captured(6).toInt();
        if (m.hasCaptured(7)) {
            // Only the first three digits fit in a QDateTime; the rest are dropped.
            const QString digits = (m.captured(7) + QStringLiteral("000")).left(3);
            // Padding with zeros keeps the place value: "5" becomes "500", so .5 is 500 ms and not
            // 5, while "1234567" is cut to 123.
            msec = digits.toInt();
        }
    }
    const QTime time(hour, minute, second, msec);
    // QTime refuses hour 24 and second 60, so such texts yield none.
    if (!time.isValid()) return std::nullopt;

    if (!m.hasCaptured(8)) return QDateTime(date, time, Qt::LocalTime);
    QDateTime zoned;
    // The sign is captured for a numeric offset but not for "Z", which is how the two zone forms
    // are told apart.
    if (m.hasCaptured(9)) {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (offsetMinutes > 59) return std::nullopt;
        int offset = offsetHours * 3600 + offsetMinutes * 60;
        // The sign applies to hours and minutes together: "+05:30" is 5 * 3600 + 30 * 60 = 19800
        // seconds and "-05:30" is -19800.
        if (m.captured(9) == QLatin1String("-")) offset = -offset;
        zoned = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    } else {
        zoned = QDateTime(date, time, Qt::UTC);
    }
    if (!zoned.isValid()) return std::nullopt;
    // Keeps the moment and changes only the zone it is expressed in.
    return zoned.toLocalTime();
}

std::optional<QDateTime> DateUtil::tryParseBackendDateTime(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1String("0001-01-01")) ||
        text.compare(QLatin1String("no access"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }

    // Matches a text with a four-digit offset and one more word at its end, such as "2024-01-02
    // 03:04:05 +0800 CST". The offset decides the zone; the last word is dropped.
    static const QRegularExpression zoneName(QStringLiteral("^(.+?)") + TextPatterns::spaceRun() +
                                             QStringLiteral(R"(([+-]\d{4}))") + TextPatterns::spaceRun() +
                                             TextPatterns::nonSpaceRun() + QStringLiteral(R"(\z)"));
    static const QRegularExpression trailingOffset(QStringLiteral("^(.+?)") + TextPatterns::spaceRun() +
                                                   QStringLiteral(R"(([+-]\d{2}:?\d{2})\z)"));

    QStringList candidates;
    addCandidate(candidates, text);
    addCandidate(candidates, trimFraction(text));
    QString dashed = text;
    // parseIso8601 knows no slashes, so "2024/01/02" can parse only in this form. Both patterns
    // below work on it as well.
    dashed.replace(QLatin1Char('/'), QLatin1Char('-'));
    addCandidate(candidates, dashed);
    addCandidate(candidates, trimFraction(dashed));

    if (const QRegularExpressionMatch m = zoneName.match(dashed); m.hasMatch()) {
        const QString offset = m.captured(2);
        // Builds "2024-01-02T03:04:05+08:00" from the parts: left(3) is "+08" and mid(3) is "00".
        const QString joined = replaceFirstBlank(m.captured(1)) + offset.left(3) + QLatin1Char(':') + offset.mid(3);
        addCandidate(candidates, joined);
        addCandidate(candidates, trimFraction(joined));
    }
    if (const QRegularExpressionMatch m = trailingOffset.match(dashed); m.hasMatch()) {
        QString offset = m.captured(2);
        // Position 3 lies behind the sign and two hour digits, so "+0800" becomes "+08:00".
        if (!offset.contains(QLatin1Char(':'))) offset.insert(3, QLatin1Char(':'));
        const QString joined = replaceFirstBlank(m.captured(1)) + offset;
        addCandidate(candidates, joined);
        addCandidate(candidates, trimFraction(joined));
    }

    // The order of adding counts: the text as received is tried before its rewritten forms.
    for (const QString& candidate : candidates) {
        if (auto parsed = parseIso8601(candidate)) return parsed;
    }
    return std::nullopt;
}

QString DateUtil::formatDateTime(const QDateTime& dateTime, const QString& pattern) {
    return QLocale().toString(dateTime, pattern);
}

QString DateUtil::formatDateTimeStr(const QString& text, const QString& format, const QString& placeholder) {
    const std::optional<QDateTime> parsed = tryParseBackendDateTime(text);
    if (!parsed) return placeholder;
    return formatDateTime(*parsed, format);
}
