#include "shared/common/utils/log/background.h"
#include "shared/common/utils/log/log_file_writer.h"
#include "shared/common/utils/log/log_utils.h"

#include "kit/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTime>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace doro {
namespace {

// ISO 8601 local form with milliseconds and no zone.
QString isoLocal(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

QFuture<std::optional<QStringList>> listInBackground(QString dir) {
    return runInBackground([dir = std::move(dir)] { return LogFileWriter::listLogFiles(dir); });
}

QFuture<QList<LogUtils::ExportFile>> readInBackground(QStringList paths) {
    return runInBackground([paths = std::move(paths)] {
        QList<LogUtils::ExportFile> out;
        for (const QString& path : paths) {
            LogUtils::ExportFile f;
            f.name = QFileInfo(path).fileName();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QByteArray bytes = file.readAll();
                if (file.error() == QFileDevice::NoError) f.content = std::move(bytes);
                else f.error = file.errorString();
            } else {
                f.error = file.errorString();
            }
            out.append(std::move(f));
        }
        return out;
    });
}

}  // namespace

std::optional<QDate> LogUtils::parseLogFileDate(const QString& path) { return LogFileWriter::parseLogFileDate(path); }

QCoro::Task<QStringList> LogUtils::getAllLogFiles() {
    QPointer<LogUtils> self(this);
    co_await waitForPendingWrites();
    if (!self) co_return QStringList{};
    const std::optional<QStringList> files = co_await listInBackground(directory_);
    co_return files.value_or(QStringList{});
}

QCoro::Task<QString> LogUtils::readRecentLogFiles(int days) {
    QPointer<LogUtils> self(this);
    days = std::clamp(days, 1, kMaxExportDays);
    const QDateTime now = kit::Clock::instance().now();
    const QDateTime start = QDateTime(now.date(), QTime(0, 0)).addMSecs(-qint64(days - 1) * 24 * 60 * 60 * 1000);
    const QStringList all = co_await getAllLogFiles();
    if (!self) co_return QString();

    struct Dated {
        QDateTime date;
        QString path;
    };
    QList<Dated> chosen;
    for (const QString& path : all) {
        const std::optional<QDate> date = parseLogFileDate(path);
        if (!date) continue;
        const QDateTime midnight(*date, QTime(0, 0));
        if (midnight >= start && midnight <= now) chosen.append({midnight, path});
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const Dated& a, const Dated& b) { return a.date < b.date; });
    QStringList paths;
    for (const Dated& d : chosen) paths << d.path;

    const QList<ExportFile> files = co_await readInBackground(paths);
    co_return buildLogExportText(now, files, start);
}

QString LogUtils::buildLogExportText(const QDateTime& now, const QList<ExportFile>& files, const QDateTime& start) {
    QString text;
    text += QStringLiteral("DORO feedback log export\n");
    text += QStringLiteral("range_start=") + isoLocal(start) + QLatin1Char('\n');
    text += QStringLiteral("range_end=") + isoLocal(now) + QLatin1Char('\n');
    text += QLatin1Char('\n');
    for (const ExportFile& f : files) {
        text += QStringLiteral("--- ") + f.name + QStringLiteral(" ---\n");
        if (f.content) text += QString::fromUtf8(*f.content);  // invalid UTF-8 becomes U+FFFD, the rest is kept
        else text += QStringLiteral("[log file could not be read: ") + f.error + QLatin1Char(']');
        text += QStringLiteral("\n\n");
    }
    if (files.isEmpty()) text += QStringLiteral("--- current-log.txt ---\n\n");
    return text;
}

}  // namespace doro
