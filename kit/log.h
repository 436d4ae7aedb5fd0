#pragma once

#include <QString>

#include <functional>

namespace kit {

// Level of a kit log line. `Auto` leaves the choice to the sink (the app's logger infers the level
// from the text); the default sink treats it as info.
enum class LogLevel { Auto, Debug, Info, Warning, Error };

using LogSink = std::function<void(LogLevel level, const QString& tag, const QString& message)>;

// Installs the sink every kit log line goes to; an empty sink restores the default (stderr through
// Qt's message handler). The app installs its logger here at start-up.
void setLogSink(LogSink sink);

void log(LogLevel level, const QString& tag, const QString& message);
inline void logDebug(const QString& tag, const QString& message) { log(LogLevel::Debug, tag, message); }
inline void logInfo(const QString& tag, const QString& message) { log(LogLevel::Info, tag, message); }
inline void logWarning(const QString& tag, const QString& message) { log(LogLevel::Warning, tag, message); }
inline void logError(const QString& tag, const QString& message) { log(LogLevel::Error, tag, message); }

}  // namespace kit
