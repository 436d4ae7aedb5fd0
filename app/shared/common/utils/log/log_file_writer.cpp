#include "shared/common/utils/log/log_file_writer.h"

#include "shared/common/utils/log/log_sanitizer.h"

#include "kit/never_destroyed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

namespace doro {

namespace {

constexpr QFileDevice::Permissions kOwnerDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
                                               QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kOwnerFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// The log folder is the user's alone (0700), whatever the umask, also when an older version made it.
bool makeLogDirectory(const QString& directory) {
    if (!QFileInfo::exists(directory) && !QDir().mkpath(directory)) return false;
    return QFile::setPermissions(directory, kOwnerDir);
}

}  // namespace

QString LogFileWriter::fileNameFor(const QDate& date) {
    return QStringLiteral("doro-") + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

std::optional<QDate> LogFileWriter::parseLogFileDate(const QString& path) {
    // Never destroyed: the logger prunes through here, also while the process exits.
    static const kit::NeverDestroyed<QRegularExpression> rx(QStringLiteral(R"(-(\d{8})\.txt)"));
    const QString name = path.section(QLatin1Char('/'), -1);
    const QRegularExpressionMatch m = rx->match(name);
    if (!m.hasMatch()) return std::nullopt;
    const QString digits = m.captured(1);
    const QDate date(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QStringList> LogFileWriter::listLogFiles(const QString& directory, QString* error) {
    const QFileInfo info(directory);
    if (!info.exists()) return QStringList{};
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        if (error) *error = QStringLiteral("cannot list log directory ") + directory;
        return std::nullopt;
    }
    QStringList files;
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (entry.filePath().endsWith(QLatin1String(".txt"))) files << entry.filePath();
    return files;
}

LogFileWriter::PruneResult LogFileWriter::prune(const QDateTime& now) const {
    PruneResult result;
    if (!QFileInfo::exists(directory_)) {
        if (!makeLogDirectory(directory_)) {
            result.ok = false;
            result.error = QStringLiteral("cannot create log directory ") + directory_;
        }
        return result;
    }
    QString error;
    const std::optional<QStringList> files = listLogFiles(directory_, &error);
    if (!files) {
        result.ok = false;
        result.error = error;
        return result;
    }
    for (const QString& path : *files) {
        const std::optional<QDate> date = parseLogFileDate(path);
        if (!date) continue;
        const QDateTime midnight(*date, QTime(0, 0));
        const qint64 wholeDays = midnight.msecsTo(now) / (24LL * 60 * 60 * 1000);
        if (wholeDays <= kKeepDays) continue;
        QFile file(path);
        if (file.remove()) result.deleted << QFileInfo(path).fileName();
        else
            result.fileFailures << file.errorString() + QStringLiteral(" (") + QFileInfo(path).fileName() +
                                       QStringLiteral(")");
    }
    return result;
}

QString LogFileWriter::ensureLogFile(const QDate& today, QString* error) {
    if (!makeLogDirectory(directory_)) {
        if (error) *error = QStringLiteral("cannot create log directory ") + directory_;
        return {};
    }
    const QString path = directory_ + QLatin1Char('/') + fileNameFor(today);
    if (path != currentLogFile_ || !QFileInfo::exists(path)) {
        // Daily files are readable by the user only (0600).
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerFile) || !file.setPermissions(kOwnerFile)) {
            if (error) *error = file.errorString();
            return {};
        }
    }
    currentLogFile_ = path;
    return path;
}

std::optional<QString> LogFileWriter::fileLine(const PendingLogLine& line) {
    const QString levelText = logLevelText(line.level);
    const QString fileTag = LogSanitizer::normalizeFileTag(line.tag, line.message);
    const QString fileMessage = LogSanitizer::sanitizeFileMessage(line.message);
    if (line.level == LogLevel::Info && LogSanitizer::shouldSkipNoisyFileLog(fileMessage)) return std::nullopt;
    if (duplicates_.shouldSkip(levelText, fileTag, fileMessage, line.timeMs)) return std::nullopt;
    const QString time = time_.format(line.timeMs);
    return time + QStringLiteral(" [") + levelText + QStringLiteral("] [") + fileTag + QStringLiteral("] ") +
           fileMessage + QLatin1Char('\n');
}

int LogFileWriter::writeBatch(const QList<PendingLogLine>& lines, const QDate& today) {
    const QString path = ensureLogFile(today);
    if (path.isEmpty()) return 0;
    QString text;
    int count = 0;
    for (const PendingLogLine& line : lines) {
        if (line.level == LogLevel::Debug) continue;
        if (std::optional<QString> formatted = fileLine(line)) {
            text += *formatted;
            ++count;
        }
    }
    if (count == 0) return 0;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return 0;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) return 0;
    if (!file.flush()) return 0;
    return count;
}

}  // namespace doro
