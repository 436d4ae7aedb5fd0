#pragma once

#include "shared/common/utils/log/log_types.h"
#include "shared/common/utils/log/memory_log_tail.h"

#include "kit/async.h"
#include "kit/async_mutex.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace doro {

class LogFileWriter;

// The one logger of the app module (reach it through logUtil()). Every line gets a level and a
// tag. Warnings and errors are printed to the console while it is switched on; every line that
// is not debug goes, sanitised and redacted, to one log file a local day and to the in-memory
// tail. Callers never wait for the disk: file writes are queued, run in call order away from the
// UI thread, and each append holds the log lock. Members are meant for the UI thread; a line
// logged from another thread is handed to it with the time of the call.
//
//   logUtil().info("VPN started", "vpn");             // console (if on) + file
//   logUtil().log("Connect failed");                   // level inferred: error
//   logUtil().log("state", LogLevel::Debug, "ui");     // console only, and only if printed
class LogUtils : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxExportDays = 7;

    // `directory` is the log folder; empty means defaultLogDirectory().
    explicit LogUtils(QString directory = {}, QObject* parent = nullptr);
    ~LogUtils() override;

    // The process-wide logger, created on first use.
    static LogUtils& instance();
    // "logs" under the application support directory.
    static QString defaultLogDirectory();

    // The general entry; without a level (or with Auto) the level is inferred from the message.
    void log(const QString& message, std::optional<LogLevel> level = std::nullopt, const QString& tag = {},
             LogTarget target = LogTarget::both);
    void info(const QString& message, const QString& tag = {}) { logBoth(message, LogLevel::Info, tag); }
    void warning(const QString& message, const QString& tag = {}) { logBoth(message, LogLevel::Warning, tag); }
    void error(const QString& message, const QString& tag = {}) { logBoth(message, LogLevel::Error, tag); }
    void success(const QString& message) { logBoth(message, LogLevel::Info, {}); }
    // Console (when on) and file (unless debug).
    void logBoth(const QString& message, LogLevel level, const QString& tag = {});
    // File and memory tail only; nothing for debug.
    void writeToFile(const QString& message, const QString& tag = {}, LogLevel level = LogLevel::Info);
    // Console only, when the console switch is on (and only warnings and errors are printed).
    void printToConsole(const QString& message, LogLevel level, const QString& tag = {});
    void printDebug(const QString& message, const QString& tag = {}) { printToConsole(message, LogLevel::Debug, tag); }
    void printInfo(const QString& message, const QString& tag = {}) { printToConsole(message, LogLevel::Info, tag); }
    void printWarning(const QString& message, const QString& tag = {}) {
        printToConsole(message, LogLevel::Warning, tag);
    }
    void printError(const QString& message, const QString& tag = {}) { printToConsole(message, LogLevel::Error, tag); }

    void setConsoleEnabled(bool on) { console_ = on; }
    bool consoleEnabled() const { return console_; }
    // Kept for callers; whether a line reaches the file depends on its level and target only.
    void setFileEnabled(bool on) { file_ = on; }
    bool fileEnabled() const { return file_; }

    // Prunes old files, opens today's file and marks the logger initialised. False (and not
    // initialised) when the log directory cannot be made or listed; the next queued write then
    // tries again, and console logging goes on meanwhile.
    QCoro::Task<bool> initFileLogging();
    bool isInitialized() const { return initialized_; }
    // Resumes once every queued file write has finished.
    QCoro::Task<> waitForPendingWrites();

    const QString& logDirectory() const { return directory_; }
    // The file the last line was written to ("" before the first).
    const QString& currentLogFile() const { return currentLogFile_; }

    // --- export for a feedback upload ---
    // Waits for queued writes, then lists the ".txt" files of the log directory.
    QCoro::Task<QStringList> getAllLogFiles();
    // The log files of the last `days` (clamped to 1..7) local days, oldest first, as one text.
    // A file that cannot be read leaves a marker line in its place.
    QCoro::Task<QString> readRecentLogFiles(int days);
    static std::optional<QDate> parseLogFileDate(const QString& path);
    struct ExportFile {
        QString name;
        std::optional<QByteArray> content;  // none when the file could not be read
        QString error;
    };
    static QString buildLogExportText(const QDateTime& now, const QList<ExportFile>& files, const QDateTime& start);

    // --- in-memory tail (the last 40,000 characters of the logged console lines) ---
    QString memoryLog() const { return tail_.text(); }
    void clearMemoryLog();

    // Replaces console printing (tests and benchmarks).
    void setConsoleSink(std::function<void(LogLevel, const QString&)> sink) { consoleSink_ = std::move(sink); }

signals:
    // Emitted once per event-loop turn in which the memory tail grew or was cleared.
    void memoryLogChanged();
    void drained();

private:
    void logAt(const QString& message, std::optional<LogLevel> level, const QString& tag, LogTarget target,
               qint64 nowMs);
    QString consoleLine(LogLevel level, const QString& tag, const QString& message, qint64 nowMs);
    void print(LogLevel level, const QString& line);
    void appendToMemory(const QString& line);
    void queueFileWrite(LogLevel level, const QString& tag, const QString& message, qint64 nowMs);
    QCoro::Task<> drain();
    QCoro::Task<bool> initLocked();

    QString directory_;
    QString currentLogFile_;
    std::shared_ptr<LogFileWriter> writer_;
    kit::AsyncMutex lock_;
    QList<PendingLogLine> pending_;
    bool draining_ = false;
    // Completed when a drain ends (waitForPendingWrites).
    std::vector<kit::Completer<void>> drainWaiters_;
    bool console_ = true;
    bool file_ = true;
    bool initialized_ = false;
    MemoryLogTail tail_;
    LocalTimeFormatter time_;
    bool tailSignalQueued_ = false;
    std::function<void(LogLevel, const QString&)> consoleSink_;
};

// The global accessor of the one logger.
inline LogUtils& logUtil() { return LogUtils::instance(); }

}  // namespace doro
