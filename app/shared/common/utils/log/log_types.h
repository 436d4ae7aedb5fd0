#pragma once

#include "kit/log.h"

#include <QString>

namespace doro {

// The app logger uses kit's level; `Auto` asks it to infer the level from the text.
using LogLevel = kit::LogLevel;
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
    LogLevel level = LogLevel::Info;
    QString tag;
    QString message;
    qint64 timeMs = 0;
};

}  // namespace doro
