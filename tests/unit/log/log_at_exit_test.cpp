#include "shared/common/utils/log/log_file_writer.h"
#include "shared/common/utils/log/log_utils.h"

#include "kit/log.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

using doro::LogFileWriter;
using doro::LogLevel;
using doro::PendingLogLine;

namespace {

const QDate kExitDay(2026, 3, 4);

QList<PendingLogLine> exitLines(const QString& first) {
    const qint64 ms = QDateTime(kExitDay, QTime(12, 0)).toMSecsSinceEpoch();
    return {{LogLevel::Info, "vpn", first, ms}, {LogLevel::Info, "vpn", "Interface up requested", ms}};
}

// Once armed, logs from its destructor the way a late static's destructor does: through the
// logger, through the kit's sink, and through the file writer the logger's pool thread runs. A
// namespace-scope static, made before main, so it is destroyed after every static that the
// logger, its sanitiser and the kit make on first use. Prints what reached the file.
struct LateLogger {
    QString directory;
    ~LateLogger() {
        if (directory.isEmpty()) return;
        doro::logUtil().warning(QStringLiteral("late warning"), QStringLiteral("exit"));
        kit::logWarning(QStringLiteral("exit"), QStringLiteral("late kit line"));
        LogFileWriter writer(directory);
        writer.writeBatch(exitLines(QStringLiteral("late\tline   password=hunter2")), kExitDay);
        QFile file(directory + QLatin1Char('/') + LogFileWriter::fileNameFor(kExitDay));
        QString text;
        if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
        std::fprintf(stderr, "late file: [%s]\n", qPrintable(text.replace(QLatin1Char('\n'), QLatin1Char('|'))));
        QDir(directory).removeRecursively();
    }
};
LateLogger g_lateLogger;

TEST(LogAtExit, LinesLoggedAfterMainReturnsAreStillSanitisedAndTheProcessEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_lateLogger.directory = QDir::tempPath() + QStringLiteral("/doro-log-at-exit-") +
                                     QString::number(QCoreApplication::applicationPid());
            // As at start-up: kit lines go to the logger. Then a line down every path, so that
            // everything built on first use is built after the late logger.
            doro::LogUtils& logger = doro::logUtil();
            kit::setLogSink([&logger](kit::LogLevel level, const QString& tag, const QString& message) {
                logger.log(message, level, tag);
            });
            logger.log(QStringLiteral("first line failed"));
            kit::logWarning(QStringLiteral("exit"), QStringLiteral("first kit line"));
            LogFileWriter writer(g_lateLogger.directory + QStringLiteral("-first"));
            writer.writeBatch(exitLines(QStringLiteral("first\tline password=hunter2")), kExitDay);
            QDir(g_lateLogger.directory + QStringLiteral("-first")).removeRecursively();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "late file: \\[[-0-9: .]+ \\[INFO\\] \\[VPN\\] late line password=<hidden>\\|\\]");
}

}  // namespace
