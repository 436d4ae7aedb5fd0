// The real host program runs the app's start-up to its first frame in a private data directory.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

TEST(HostStartup, ShowsTheFirstFrameAndWritesTheStoreAndTheDaysLog) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DORO_BENCH_IDLE_MS", "1500");  // quits once idle after the first frame
    p.setProcessEnvironment(env);
    p.start(QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath("doro"), {});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("first-frame-ns"));

    const QDir appData(data.filePath("doro"));
    QFile store(appData.filePath("kv_store/doro_store.json"));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly)) << store.fileName().toStdString();
    EXPECT_TRUE(store.readAll().contains("\"app_version\": \"business\""));
    EXPECT_EQ(store.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // The stale-service cleanup runs after file logging started, so its line is in the file.
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    QFile log(appData.filePath("logs/doro-" + day + ".txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(log.readAll().contains("No service is not shut down properly"));
}

}  // namespace
