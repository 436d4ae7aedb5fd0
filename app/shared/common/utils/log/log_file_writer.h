#pragma once

#include "shared/common/utils/log/duplicate_log_filter.h"
#include "shared/common/utils/log/log_types.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace doro {

// The disk side of the logger. Not thread-safe: the logger runs one call at a time, on its I/O
// pool, never on the UI thread.
class LogFileWriter {
public:
    // Files dated more than this many whole days before now are pruned.
    static constexpr int kKeepDays = 7;

    explicit LogFileWriter(QString directory) : directory_(std::move(directory)) {}

    const QString& directory() const { return directory_; }

    struct PruneResult {
        bool ok = true;            // false when the directory could not be made or listed
        QString error;             // why, when not ok
        QStringList deleted;       // file names
        QStringList fileFailures;  // error texts of files that could not be pruned
    };
    // Makes the directory when missing; otherwise deletes every "*-yyyyMMdd.txt" file dated more
    // than 7 whole days before `now`. Other files are never touched.
    PruneResult prune(const QDateTime& now) const;

    // Makes the directory and the file of `today` when missing; returns its path, or "" with
    // `error` set.
    QString ensureLogFile(const QDate& today, QString* error = nullptr);

    // Builds the file form of each line, drops noisy and duplicate INFO lines, and appends the
    // rest to the file of `today` in one write. Returns the number of lines written; a failing
    // write loses the batch.
    int writeBatch(const QList<PendingLogLine>& lines, const QDate& today);

    const QString& currentLogFile() const { return currentLogFile_; }

    // "doro-" + yyyyMMdd + ".txt".
    static QString fileNameFor(const QDate& date);
    // The date in a file name ("-(\d{8})\.txt"), or none.
    static std::optional<QDate> parseLogFileDate(const QString& path);
    // The ".txt" files of `directory` (full paths), or none when it cannot be listed. A missing
    // directory has no files.
    static std::optional<QStringList> listLogFiles(const QString& directory, QString* error = nullptr);
    // "yyyy-MM-dd HH:mm:ss.SSS [LEVEL] [TAG] message\n", or none when the line is filtered out.
    std::optional<QString> fileLine(const PendingLogLine& line);

private:
    QString directory_;
    QString currentLogFile_;
    DuplicateLogFilter duplicates_;
    LocalTimeFormatter time_;
};

}  // namespace doro
