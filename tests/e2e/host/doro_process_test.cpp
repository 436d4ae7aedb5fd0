/*
 * Runs the built host as a child process and judges it from outside: by its standard output and
 * error, its exit code, its process state and the text or store file the app module writes. Most
 * tests build an EchoHost, start one or more processes in its private folders, wait with a time
 * limit for an echoed line, then assert and stop what still runs. The starts of one EchoHost share
 * a runtime directory and an echo file, so they meet as instances of one program and their lines
 * pile up in that file. DORO_OUT_DIR must name the build folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

// Order, count and wording all matter: readHostLines uses the size of this list to know when to
// stop reading, and the tests compare the whole list.
const QStringList kHostLines = {
    "[Host Debug] ==========================================",
    "[Host Debug] All channels registered successfully:",
    "[Host Debug] - DNS_split_commands: runDNSSetCommand, removeDnsRule, repairDnsComponents",
    "[Host Debug] - traffic_obfuscation: startObfuscation, stopObfuscation",
    "[Host Debug] - switchToEnglishInputChannel: switchToEnglishInput",
    "[Host Debug] - network_usage: getNetworkUsage, resetNetworkHistory",
    "[Host Debug] ==========================================",
};

QString outDir() { return qEnvironmentVariable("DORO_OUT_DIR"); }
QString doroPath() { return QDir(outDir()).filePath("doro"); }

// A program folder of its own: the host next to a data folder whose app module is the echo
// stand-in, and a private runtime directory, so that every test has its own single instance.
class EchoHost {
public:
    // A constructor cannot hold an ASSERT, which returns from the function, so a failed copy is
    // recorded as a failure and the test still goes on.
    EchoHost() {
        EXPECT_TRUE(dir_.isValid() && runtime_.isValid());
        // The XDG rules ask for a runtime directory that its owner alone can access.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(dir_.path()).mkpath("data");
        EXPECT_TRUE(QFile::copy(doroPath(), program()));
        EXPECT_TRUE(QFile::copy(QDir(outDir()).filePath("../tests/stand_ins/echo_app.so"),
                                QDir(dir_.path()).filePath("data/libapp.so")));
    }

    QString program() const { return QDir(dir_.path()).filePath("doro"); }
    QString echoFile() const { return QDir(dir_.path()).filePath("echo.txt"); }
    // The class never creates this file. A test passes its path to the app module and creates it
    // later as the signal to start listening.
    QString gateFile() const { return QDir(dir_.path()).filePath("listen-now"); }

    // The caller owns the process. Entries in `env` are applied last, so they can replace the two
    // set here.
    std::unique_ptr<QProcess> start(const QStringList& args, const QStringList& env = {}) const {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_RUNTIME_DIR", runtime_.path());
        e.insert("DORO_ECHO_FILE", echoFile());
        // Splits at the first equals sign only: "A=b=c" gives the key "A" and the value "b=c".
        for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p->setProcessEnvironment(e);
        p->start(program(), args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // A file that does not exist yet reads as an empty list, so this can be polled before the app
    // module has written anything.
    QStringList echoed() const {
        QFile f(echoFile());
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Waits (bounded) until the app module has written `line`.
    bool waitForEcho(const QString& line) const {
        // Whole lines are compared, so "listen" alone does not match "listen null". A line left by
        // an earlier start on the same EchoHost counts too.
        QElapsedTimer t;
        t.start();
        while (!echoed().contains(line) && t.elapsed() < 15000) QThread::msleep(20);
        // Reads once more after the loop, so a line that arrives just at the time limit is still
        // found.
        return echoed().contains(line);
    }

private:
    QTemporaryDir dir_;
    QTemporaryDir runtime_;
};

// Stops at the expected count, or when 10 seconds bring no new output. A half-received line stays
// in the buffer for the next round, and a short list is returned as it is, so the caller's
// comparison fails with the lines that did come.
QStringList readHostLines(QProcess& p) {
    QStringList lines;
    while (lines.size() < kHostLines.size() && p.waitForReadyRead(10000)) {
        while (p.canReadLine()) lines << QString::fromUtf8(p.readLine()).trimmed();
    }
    return lines;
}

// Asks first (SIGTERM on Unix) and kills only a process that is still there after 5 seconds.
void stop(QProcess& p) {
    p.terminate();
    if (!p.waitForFinished(5000)) p.kill();
}

TEST(DoroProcess, PrintsTheLinesOfItsRegisteredChannelsAndKeepsRunning) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir runtime;
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(doroPath(), {"doro://open?utm_source=test", "second"});
    ASSERT_TRUE(p.waitForStarted(5000));
    EXPECT_EQ(readHostLines(p), kHostLines);
    // False here means the wait timed out, which is the wanted result: the process lived on for
    // another 500 ms.
    EXPECT_FALSE(p.waitForFinished(500)) << "the host must keep running its loop";
    EXPECT_EQ(p.state(), QProcess::Running);
    stop(p);
}

TEST(DoroProcess, EveryArgumentReachesTheAppIncludingQtOptions) {
    EchoHost host;
    // Qt's application class takes -style and -platform out of the argument list it is given, so
    // these show that the app gets the list as it was before that.
    auto p = host.start({"-style", "x", "-platform", "offscreen", "doro://open?utm_source=a&evil=1", "plain"});
    ASSERT_TRUE(host.waitForEcho("started"));
    const QStringList expected = {
        "arg -style", "arg x", "arg -platform", "arg offscreen", "arg doro://open?utm_source=a&evil=1", "arg plain"};
    // The argument lines must be the first six in the file, ahead of "started".
    EXPECT_EQ(host.echoed().mid(0, expected.size()), expected);
    // The launch link reaches the app's listener with only its attribution parameters.
    EXPECT_TRUE(host.waitForEcho("listen doro://open?utm_source=a"));
    stop(*p);
}

TEST(DoroProcess, ASecondStartHandsItsLinkToTheRunningInstanceAndExitsWithZero) {
    EchoHost host;
    auto first = host.start({});
    // The first instance must be listening before the others start, or their link would be held
    // for the listener and not arrive as a "uri" line.
    ASSERT_TRUE(host.waitForEcho("listen null"));
    for (const QString& link : QStringList{"doro://open?utm_source=b&session_id=s1", "https://example.com", ""}) {
        // The empty string stands for a start with no argument at all, not for one empty argument.
        auto second = host.start(link.isEmpty() ? QStringList{} : QStringList{link});
        // Finishing is the proof of the hand-over: a start that became an instance of its own
        // would keep running and time out here.
        ASSERT_TRUE(second->waitForFinished(15000));
        EXPECT_EQ(second->exitCode(), 0) << link.toStdString();
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    }
    EXPECT_TRUE(host.waitForEcho("uri doro://open?utm_source=b&session_id=s1"));
    // Only the deep link was pushed; the other starts only brought the window forward.
    EXPECT_EQ(host.echoed().filter(QStringLiteral("uri ")).size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

TEST(DoroProcess, LinksBeforeTheAppListensAreKeptAndTheLastOneWins) {
    EchoHost host;
    auto first = host.start({}, {"DORO_ECHO_LISTEN_WHEN=" + host.gateFile()});
    ASSERT_TRUE(host.waitForEcho("started"));
    for (const QString& link : QStringList{"doro://open?utm_source=one", "doro://open?utm_source=two"}) {
        auto later = host.start({link});
        // Each start ends before the next begins, which fixes "two" as the last link.
        ASSERT_TRUE(later->waitForFinished(15000));
        EXPECT_EQ(later->exitCode(), 0);
    }
    QFile gate(host.gateFile());
    // Opening for writing creates the file; nothing needs to be written into it.
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.close();
    EXPECT_TRUE(host.waitForEcho("listen doro://open?utm_source=two"));
    // The kept link comes with the "listen" line, so no separate push may follow.
    EXPECT_TRUE(host.echoed().filter(QStringLiteral("uri ")).isEmpty());
    stop(*first);
}

TEST(DoroProcess, AKilledInstancesLockIsTakenOver) {
    EchoHost host;
    auto first = host.start({});
    ASSERT_TRUE(host.waitForEcho("started"));
    // SIGKILL gives the process no chance to clean up, so whatever marks it as the running
    // instance is left behind.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(5000));

    auto next = host.start({});
    // The echo file still holds the first instance's "started", so the new one is judged by its
    // own standard output.
    EXPECT_EQ(readHostLines(*next), kHostLines);
    EXPECT_EQ(next->state(), QProcess::Running);
    stop(*next);
}

TEST(DoroProcess, AFailedStartUpLogsTheReasonAndExitsWithOne) {
    const struct {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"entry", "the app module's entry point returned 3"},
        {"step", "a start-up step threw"},
    };
    for (const auto& c : cases) {
        EchoHost host;
        auto p = host.start({}, {QStringLiteral("DORO_ECHO_FAIL=") + c.mode});
        ASSERT_TRUE(p->waitForFinished(15000)) << c.mode;
        // Tells a deliberate exit with 1 from a crash.
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << c.mode;
        EXPECT_EQ(p->exitCode(), 1) << c.mode;
        EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains(c.reason)) << c.mode;
    }
}

TEST(DoroProcess, ExitsWithOneWhenTheAppModuleIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath("doro");
    // Only the program is copied, with no data folder beside it.
    ASSERT_TRUE(QFile::copy(doroPath(), copy));
    QProcess p;
    p.start(copy, {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
}

}  // namespace

namespace {

// Two starts of the real host and app in one runtime directory: the second start's link is kept in
// the running app's attribution record.
TEST(DoroProcess, ASecondStartsLinkLandsInTheRunningAppsAttributionRecord) {
    QTemporaryDir data;
    QTemporaryDir runtime;
    ASSERT_TRUE(data.isValid() && runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt derives the app's data folder from this variable, so the store starts empty and lies at
    // storePath.
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString storePath = QDir(data.path()).filePath("doro/kv_store/doro_store.json");
    auto stored = [&] {
        QFile f(storePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Searches the raw text, so the expected pieces must match the JSON spacing, with one blank
    // after the colon.
    auto waitForStore = [&](const QByteArray& text) {
        QElapsedTimer t;
        t.start();
        while (!stored().contains(text) && t.elapsed() < 20000) QThread::msleep(50);
        return stored().contains(text);
    };

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(doroPath(), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // Without this wait the second process could start before the first is established as the
    // running instance.
    ASSERT_TRUE(waitForStore("\"app_version\"")) << "the first start reached its store";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(doroPath(), {"doro://open?utm_source=ins&utm_campaign=two_starts&evil=1"});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_TRUE(waitForStore("\"utm_campaign\": \"two_starts\"")) << stored().toStdString();
    // The short source "ins" is stored as "instagram", while the campaign stays as given and the
    // unknown parameter is dropped.
    EXPECT_TRUE(stored().contains("\"utm_source\": \"instagram\""));
    EXPECT_FALSE(stored().contains("evil"));
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

}  // namespace
