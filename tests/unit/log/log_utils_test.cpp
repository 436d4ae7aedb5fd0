/*
 * Drives the logger against a temporary folder and a fake clock, then compares what reaches the
 * console sink, the memory log, the daily files and the feedback export. The LoggerTest fixture
 * owns the folder, the clock and the logger, and starts its tests at 2026-03-04 05:06:07.089 local
 * time. File writes are queued, so a test waits for pending writes before it reads a file, which
 * fileText() does by itself. Time moves when a test moves the clock, so timestamps, duplicate
 * windows and day changes can be checked exactly.
 */
#include "shared/common/utils/log/log_utils.h"

#include "kit/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <qcoro/qcorotask.h>

#include <thread>

#include <sys/stat.h>

using doro::LogLevel;
using doro::LogTarget;
using doro::LogUtils;

namespace {

// Goes through local time, so the expected timestamps and file dates hold in whatever time zone
// the tests run.
qint64 localMs(int y, int m, int d, int h = 12, int min = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms)).toMSecsSinceEpoch();
}

// A file that is missing or cannot be opened reads as empty, so a check that some text is absent
// also passes when there is no file. Pair it with a check for text that must be there.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Replaces existing content and does not create the parent folder, so callers make the folder
// first. A failed ASSERT here returns from this helper, not from the calling test.
void touch(const QString& path, const QByteArray& content = "x\n") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The fake clock goes in before the logger is built, so the logger has no chance to see
        // real time.
        kit::Clock::setInstance(&clock);
        clock.setNow(localMs(2026, 3, 4, 5, 6, 7, 89));
        logger = std::make_unique<LogUtils>(logDir());
        // The sink captures this and appends to printed, so the logger must be gone before the
        // fixture's members are.
        logger->setConsoleSink([this](LogLevel, const QString& line) { printed << line; });
    }
    void TearDown() override {
        // Queued writes are drained while the logger, the folder and the clock still exist. The
        // clock is unhooked last, because the global instance would otherwise point at a destroyed
        // member.
        QCoro::waitFor(logger->waitForPendingWrites());
        logger.reset();
        kit::Clock::setInstance(nullptr);
    }
    QString logDir() const { return dir.path() + "/logs"; }
    // The date is fixed and does not follow the clock. Tests that move to the next day name
    // doro-20260305.txt themselves.
    QString todayFile() const { return logDir() + "/doro-20260304.txt"; }
    QString fileText() {
        QCoro::waitFor(logger->waitForPendingWrites());
        return readAll(todayFile());
    }

    QTemporaryDir dir;
    kit::FakeClock clock;
    std::unique_ptr<LogUtils> logger;
    QStringList printed;
};

TEST_F(LoggerTest, FileLinesInCallOrderWithTheirOwnTimes) {
    ASSERT_TRUE(QCoro::waitFor(logger->initFileLogging()));
    logger->info("VPN started", "vpn");
    clock.advance(1500);
    // No level is passed, so the logger picks one, here ERROR. In the file the GrpcClient tag
    // becomes GRPC and the host value is hidden.
    logger->log("Connect failed host=10.0.0.1", std::nullopt, "GrpcClient");
    // A line break inside a message would split one entry into two, so it becomes a space. The
    // symbol goes together with its extra space, leaving "second line wrapped".
    logger->writeToFile("second \u2705 line\nwrapped", "ui");
    EXPECT_EQ(fileText(),
              "2026-03-04 05:06:07.089 [INFO] [VPN] VPN started\n"
              "2026-03-04 05:06:08.589 [ERROR] [GRPC] Connect failed host=<hidden>\n"
              "2026-03-04 05:06:08.589 [INFO] [UI] second line wrapped\n");
    EXPECT_EQ(logger->currentLogFile(), todayFile());
}

// The folder and the daily files are the user's alone whatever the umask, and a folder or file an
// earlier version left readable by others is closed on the next write.
TEST_F(LoggerTest, LogFolderAndFilesAreOwnerOnly) {
    // With a umask of 0 the system strips no permission bits, so the 0700 and 0600 below must come
    // from the logger itself.
    const mode_t old = ::umask(0);
    ASSERT_TRUE(QDir().mkpath(logDir()));
    // The hexadecimal digits are Qt's owner, user, group and other sets, so 0x7777 opens the
    // folder to everybody.
    QFile::setPermissions(logDir(), QFileDevice::Permissions(0x7777));
    touch(todayFile());
    QFile::setPermissions(todayFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ASSERT_TRUE(QCoro::waitFor(logger->initFileLogging()));
    logger->info("VPN started", "vpn");
    EXPECT_FALSE(fileText().isEmpty());
    // One day on, the logger has to create doro-20260305.txt itself. The test thus covers both a
    // file that existed with wide permissions and a new one.
    clock.advance(24LL * 3600 * 1000);
    logger->info("next day", "vpn");
    QCoro::waitFor(logger->waitForPendingWrites());
    ::umask(old);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(logDir()).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permission and special bits, so a stray
    // sticky or setuid bit would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const QString& file : {todayFile(), logDir() + "/doro-20260305.txt"}) {
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file.toStdString();
    }
}

TEST_F(LoggerTest, DebugReachesNothingAndConsolePrintsOnlyWarnings) {
    logger->log("state dump", LogLevel::Debug, "ui");
    logger->printDebug("state dump");
    logger->info("an info line");
    logger->printInfo("an info line");
    logger->warning("a warning");
    // With no level given this line comes out as WARNING, which is enough for the console.
    // Together with the explicit warning that makes two printed lines; the info and debug calls
    // add none.
    logger->log("request timeout", std::nullopt, {}, LogTarget::console);
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].endsWith("[WARNING] [APP] a warning"));
    EXPECT_TRUE(printed[1].endsWith("[WARNING] [APP] request timeout"));

    const QString file = fileText();
    EXPECT_FALSE(file.contains("state dump"));
    EXPECT_TRUE(file.contains("[INFO] [APP] an info line"));
    EXPECT_FALSE(file.contains("request timeout"));  // console target only
    EXPECT_FALSE(logger->memoryLog().contains("state dump"));
    EXPECT_TRUE(logger->memoryLog().contains("2026-03-04 05:06:07.089 [WARNING] [APP] a warning\n"));

    logger->setConsoleEnabled(false);
    logger->error("quiet error");
    EXPECT_EQ(printed.size(), 2);
}

TEST_F(LoggerTest, ConsoleAndMemoryFormAreNotRedacted) {
    // One call gives two forms. The symbol is removed from both, but the console keeps the token
    // and address and is tagged APP, while the file hides them and is tagged AUTH.
    logger->warning("\u2705 token=abc 1.2.3.4", "连接");
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0], "2026-03-04 05:06:07.089 [WARNING] [APP] token=abc 1.2.3.4");
    EXPECT_TRUE(fileText().contains("[WARNING] [AUTH] token=<hidden> <ip>"));
}

TEST_F(LoggerTest, MemoryTailKeepsTheLast40000Characters) {
    QString last;
    // The message text alone is at least 37 characters a line, so 2000 lines give over 74,000 and
    // the limit must cut. The number in the text keeps the lines distinct while the clock stands
    // still.
    for (int i = 0; i < 2000; ++i) logger->writeToFile(QString("line %1 ").arg(i) + QString(30, 'x'));
    const QString tail = logger->memoryLog();
    // An exact 40,000 means the cut is made by characters, not by whole lines, so the oldest line
    // left may be partial.
    EXPECT_EQ(tail.size(), 40'000);
    EXPECT_TRUE(tail.endsWith(QString("line 1999 ") + QString(30, 'x') + "\n"));
    logger->clearMemoryLog();
    EXPECT_TRUE(logger->memoryLog().isEmpty());
}

// The window runs from the last line written, not the last one attempted: calls at 1 to 4 s are
// dropped, the one at 5 s passes, and 6 to 9 s are dropped again. A gap of exactly five seconds is
// enough. Warnings are not thinned, so all 11 arrive.
TEST_F(LoggerTest, InfoDuplicatesWithinFiveSecondsOnTheFakeClock) {
    for (int s = 0; s <= 10; ++s) {
        logger->info("heartbeat");
        logger->warning("still warning");
        clock.advance(1000);
    }
    const QString file = fileText();
    EXPECT_EQ(file.count("heartbeat"), 3);  // 0, 5 and 10 s
    EXPECT_TRUE(file.contains("05:06:12.089 [INFO] [APP] heartbeat"));
    EXPECT_EQ(file.count("still warning"), 11);
}

TEST_F(LoggerTest, NoisyInfoIsDroppedButNotAtWarning) {
    logger->info("你好");  // Unmapped non-English log
    logger->info("Traffic stats updated");
    logger->warning("你好");
    const QString file = fileText();
    // Comparing the whole file proves that both info lines were dropped. The same untranslated
    // text is kept at WARNING, with a fixed English phrase in its place.
    EXPECT_EQ(file, "2026-03-04 05:06:07.089 [WARNING] [APP] Unmapped non-English log\n");
}

TEST_F(LoggerTest, LineAfterMidnightGoesToTheNewDay) {
    logger->info("before");
    // The first line is on disk before the clock moves, so its file cannot depend on when the
    // queue happens to run.
    QCoro::waitFor(logger->waitForPendingWrites());
    clock.setNow(localMs(2026, 3, 5, 0, 0, 1));
    logger->info("after");
    QCoro::waitFor(logger->waitForPendingWrites());
    EXPECT_TRUE(readAll(todayFile()).contains("before"));
    EXPECT_FALSE(readAll(todayFile()).contains("after"));
    EXPECT_TRUE(readAll(logDir() + "/doro-20260305.txt").contains("after"));
}

TEST_F(LoggerTest, PruningByTheDateInTheFileName) {
    QDir().mkpath(logDir());
    const QDate today(2026, 3, 4);
    // All these files are created now, so their modification times say nothing about age and the
    // name has to decide. Seven days back, 20260225, stays; eight days back, 20260224, goes.
    for (int back = 1; back <= 10; ++back)
        touch(logDir() + "/doro-" + today.addDays(-back).toString("yyyyMMdd") + ".txt");
    touch(logDir() + "/notes.txt");
    touch(logDir() + "/doro-backup.txt");
    ASSERT_TRUE(QCoro::waitFor(logger->initFileLogging()));
    EXPECT_TRUE(logger->isInitialized());
    for (int back = 1; back <= 10; ++back) {
        const bool exists = QFile::exists(logDir() + "/doro-" + today.addDays(-back).toString("yyyyMMdd") + ".txt");
        EXPECT_EQ(exists, back <= 7) << back << " days back";
    }
    EXPECT_TRUE(QFile::exists(logDir() + "/notes.txt"));
    EXPECT_TRUE(QFile::exists(logDir() + "/doro-backup.txt"));
    // Nothing has been logged yet, so initialization itself creates today's file.
    EXPECT_TRUE(QFile::exists(todayFile()));
}

TEST_F(LoggerTest, UnusableDirectoryKeepsConsoleAndRetriesOnTheNextWrite) {
    // A plain file where the log directory should be.
    touch(logDir());
    EXPECT_FALSE(QCoro::waitFor(logger->initFileLogging()));
    EXPECT_FALSE(logger->isInitialized());
    // The file write fails but the console still gets the line. It is not held for later, as the
    // last checks show.
    logger->warning("lost line");
    QCoro::waitFor(logger->waitForPendingWrites());
    EXPECT_TRUE(printed.join("\n").contains("lost line"));

    QFile::remove(logDir());
    // No second initFileLogging() call is made: an ordinary write finds the path free, sets up the
    // folder and marks the logger as initialized.
    logger->info("kept line");
    EXPECT_TRUE(fileText().contains("kept line"));
    EXPECT_FALSE(fileText().contains("lost line"));
    EXPECT_TRUE(logger->isInitialized());
}

TEST_F(LoggerTest, ExportFramingAndDayClamping) {
    QDir().mkpath(logDir());
    touch(logDir() + "/doro-20260302.txt", "two days ago\n");
    touch(logDir() + "/doro-20260303.txt", "yesterday\n");
    // Seven days back is still within what pruning keeps, so its absence from the export below
    // comes from the export range: seven days including today start at 20260226.
    touch(logDir() + "/doro-20260225.txt", "too old for 7\n");
    touch(logDir() + "/doro-20260310.txt", "future\n");
    touch(logDir() + "/doro-backup.txt", "never\n");
    logger->info("logged just before the export");

    // There is no wait before this call, so the export itself must let the queued line reach the
    // file first. Three days count today, hence 2, 3 and 4 March, oldest first.
    const QString three = QCoro::waitFor(logger->readRecentLogFiles(3));
    const QString todayContent = "2026-03-04 05:06:07.089 [INFO] [LOG] logged just before the export\n";
    EXPECT_EQ(three,
              "DORO feedback log export\n"
              "range_start=2026-03-02T00:00:00.000\n"
              "range_end=2026-03-04T05:06:07.089\n"
              "\n"
              "--- doro-20260302.txt ---\ntwo days ago\n\n\n"
              "--- doro-20260303.txt ---\nyesterday\n\n\n"
              "--- doro-20260304.txt ---\n" +
                  todayContent + "\n\n");

    // Requests are clamped to 1 to 7 days: 0 acts as 1 and 30 as 7. The texts can be compared
    // whole because the stopped clock gives them the same range_end.
    EXPECT_EQ(QCoro::waitFor(logger->readRecentLogFiles(0)), QCoro::waitFor(logger->readRecentLogFiles(1)));
    EXPECT_TRUE(QCoro::waitFor(logger->readRecentLogFiles(1)).contains("range_start=2026-03-04T00:00:00.000"));
    const QString week = QCoro::waitFor(logger->readRecentLogFiles(30));
    EXPECT_EQ(week, QCoro::waitFor(logger->readRecentLogFiles(7)));
    EXPECT_FALSE(week.contains("too old"));
    EXPECT_FALSE(week.contains("future"));
    EXPECT_FALSE(week.contains("never"));
}

TEST_F(LoggerTest, ExportOfAnEmptyDirectoryAndOfBadFiles) {
    QDir().mkpath(logDir());
    // With no daily file in range, the export still has its header and one empty section under a
    // placeholder name.
    EXPECT_EQ(QCoro::waitFor(logger->readRecentLogFiles(2)),
              "DORO feedback log export\n"
              "range_start=2026-03-03T00:00:00.000\n"
              "range_end=2026-03-04T05:06:07.089\n"
              "\n"
              "--- current-log.txt ---\n\n");

    touch(logDir() + "/doro-20260303.txt", QByteArray("bad \xff\xfe bytes\n"));
    touch(logDir() + "/doro-20260304.txt", "today\n");
    QFile::setPermissions(logDir() + "/doro-20260303.txt", QFileDevice::Permissions{});
    // Removing all permissions does not stop root, so the test tries the file and picks its
    // expectation from the outcome: replacement characters for the invalid bytes, or a note in
    // place of the content. Either way today's file must still be exported.
    const bool canStillRead = QFile(logDir() + "/doro-20260303.txt").open(QIODevice::ReadOnly);  // root reads anyway
    const QString text = QCoro::waitFor(logger->readRecentLogFiles(2));
    EXPECT_TRUE(text.contains("--- doro-20260304.txt ---\ntoday\n"));
    if (canStillRead) EXPECT_TRUE(text.contains(QString("bad ") + QChar(0xFFFD)));
    else EXPECT_TRUE(text.contains("--- doro-20260303.txt ---\n[log file could not be read: "));
}

TEST_F(LoggerTest, LinesFromAnotherThreadJoinTheQueue) {
    std::thread worker([this] { logger->warning("from a worker thread", "grpc"); });
    worker.join();
    logger->info("after the worker");
    // Delivers anything the worker posted to this thread, so that the following wait covers its
    // line as well. The order of the two lines is not checked.
    QCoreApplication::processEvents();
    QCoro::waitFor(logger->waitForPendingWrites());
    const QString file = fileText();
    EXPECT_TRUE(file.contains("[WARNING] [GRPC] from a worker thread"));
    EXPECT_TRUE(file.contains("after the worker"));
}

TEST(LogExport, ParseLogFileDate) {
    EXPECT_EQ(LogUtils::parseLogFileDate("/x/doro-20260304.txt"), QDate(2026, 3, 4));
    // The date is taken from the file name alone; one in a folder name does not count. Month 13
    // with day 40 below has the right shape but is no date, so it is refused as well.
    EXPECT_EQ(LogUtils::parseLogFileDate("/x-20260304.txt/notes.txt"), std::nullopt);
    EXPECT_EQ(LogUtils::parseLogFileDate("doro-20261340.txt"), std::nullopt);
    EXPECT_EQ(LogUtils::parseLogFileDate("doro-backup.txt"), std::nullopt);
}

}  // namespace
