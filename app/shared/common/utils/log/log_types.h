#pragma once

#include <QString>

namespace doro {

enum class LogLevel { debug, info, warning, error };
enum class LogTarget { console, file, both };

// "DEBUG", "INFO", "WARNING", "ERROR".
QString logLevelText(LogLevel level);

// "yyyy-MM-dd HH:mm:ss.SSS" in local time. Remembers the formatted second, since lines come in
// bursts and the local-time conversion is the costly part. One per thread.
class LocalTimeFormatter {
public:
    QString format(qint64 msSinceEpoch);

private:
    qint64 second_ = -1;
    QString prefix_;
};

// One line queued for the log file: the already sanitised message, the normalised tag and the
// local time of the call in milliseconds since the epoch.
struct PendingLogLine {
    LogLevel level = LogLevel::info;
    QString tag;
    QString message;
    qint64 timeMs = 0;
};

}  // namespace doro
