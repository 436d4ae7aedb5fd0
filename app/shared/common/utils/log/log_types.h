#pragma once

#include <QString>

namespace doro {

enum class LogLevel { debug, info, warning, error };
enum class LogTarget { console, file, both };

// "DEBUG", "INFO", "WARNING", "ERROR".
QString logLevelText(LogLevel level);

// One line queued for the log file: the already sanitised message, the normalised tag and the
// local time of the call in milliseconds since the epoch.
struct PendingLogLine {
    LogLevel level = LogLevel::info;
    QString tag;
    QString message;
    qint64 timeMs = 0;
};

}  // namespace doro
