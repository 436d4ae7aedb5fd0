/*
 * Turns log levels and millisecond timestamps into text, rebuilding the date and time prefix when
 * the second changes.
 */
#include "shared/common/utils/log/log_types.h"

#include <QDateTime>

namespace doro {

QString logLevelText(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return QStringLiteral("DEBUG");
        case LogLevel::Auto:
        case LogLevel::Info:
            return QStringLiteral("INFO");
        case LogLevel::Warning:
            return QStringLiteral("WARNING");
        case LogLevel::Error:
            return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

QString LocalTimeFormatter::format(qint64 ms) {
    // Rounds down for negative times as well, which keeps millis within 0 to 999: -1 gives second
    // -1 and millis 999.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // The empty check covers a first call whose second is -1, the initial value of second_.
    if (second != second_ || prefix_.isEmpty()) {
        second_ = second;
        prefix_ = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss."));
    }
    const int millis = int(ms - second * 1000);
    QString out = prefix_;
    out += QLatin1Char(char('0' + millis / 100));
    out += QLatin1Char(char('0' + millis / 10 % 10));
    out += QLatin1Char(char('0' + millis % 10));
    return out;
}

}  // namespace doro
