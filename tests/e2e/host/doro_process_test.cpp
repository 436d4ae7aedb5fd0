#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QStringList kHostLines = {
    "[Host Debug] ==========================================",
    "[Host Debug] All channels registered successfully:",
    "[Host Debug] - DNS_split_commands: runDNSSetCommand, removeDnsRule, repairDnsComponents",
    "[Host Debug] - traffic_obfuscation: startObfuscation, stopObfuscation",
    "[Host Debug] - switchToEnglishInputChannel: switchToEnglishInput",
    "[Host Debug] - network_usage: getNetworkUsage, resetNetworkHistory",
    "[Host Debug] ==========================================",
};

QString doroPath() { return QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath("doro"); }

TEST(DoroProcess, StartsPrintsTheChannelLinesAndKeepsRunning) {
    QProcess p;
    p.setProgram(doroPath());
    p.setArguments({"doro://open?utm_source=test", "second"});
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    ASSERT_TRUE(p.waitForStarted(5000));

    QStringList lines;
    while (lines.size() < kHostLines.size() && p.waitForReadyRead(10000)) {
        while (p.canReadLine()) lines << QString::fromUtf8(p.readLine()).trimmed();
    }
    EXPECT_EQ(lines, kHostLines);
    EXPECT_FALSE(p.waitForFinished(500)) << "the host must keep running its loop";
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    p.waitForFinished(5000);
}

TEST(DoroProcess, ExitsWithOneWhenTheAppModuleIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath("doro");
    ASSERT_TRUE(QFile::copy(doroPath(), copy));
    QProcess p;
    p.start(copy, {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
}

}  // namespace
