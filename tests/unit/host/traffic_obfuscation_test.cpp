#include "host/channels/obfuscation_rules.h"
#include "host/channels/traffic_obfuscation_channel.h"
#include "host/channels/windows_quoting.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <signal.h>

#include <optional>

namespace {

using hosttest::spinUntil;

// The path is relative to the build's output directory, which the environment must name.
QString standIn() { return QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath("../tests/stand_ins/udp2raw"); }

// Signal 0 delivers nothing and only asks whether the process can be signalled. The guard matters
// because kill() takes 0 and negative numbers as process groups. A child that has exited but has
// not been waited for still counts as alive.
bool alive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

// A port runs from 1 to 65535 without a leading zero, so 080 fails. An IPv6 address needs its
// brackets, or its last group could not be told from a port. A host of digits and dots must be a
// full IPv4 address, which is why 1.2.3:80 fails. Anything after the port, such as a further
// option, fails too.
TEST(ObfuscationRules, EndpointsMustBeHostAndPort) {
    for (const char* ok : {"1.2.3.4:443", "vpn.example.com:8443", "a-b.c:1", "[2001:db8::1]:65535", "host:80"})
        EXPECT_TRUE(host::isHostPortEndpoint(ok)) << ok;
    for (const char* bad :
         {"", "1.2.3.4", "1.2.3.4:", ":80", "1.2.3.4:0", "1.2.3.4:65536", "1.2.3.4:080", "1.2.3:80", "999.1.1.1:80",
          "-x.com:80", "a b:80", "x.com:80 --fix-gro", "[::1]80", "2001:db8::1:80", "a..b:80", "host:80/path"})
        EXPECT_FALSE(host::isHostPortEndpoint(bad)) << bad;
}

TEST(ObfuscationRules, WindowsQuotingIsReadBackAsOneArgument) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.2.3.4:443", "1.2.3.4:443"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"tab\there", "\"tab\there\""},
        {"C:\\dir\\ x\\", "\"C:\\dir\\ x\\\\\""},
        {"back\\\\\"q", "\"back\\\\\\\\\\\"q\""},
        {"no\\space\\", "no\\space\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::quoteWindowsArgument(c.in), c.out) << c.in;
}

// Gives each test its own directory laid out as the channel expects, with the program under
// native/, and an echo server to relay to.
class TrafficObfuscationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("native"));
        ASSERT_TRUE(QFile::copy(standIn(), QDir(dir.path()).filePath("native/udp2raw")));
        // Set before any start, because a child process takes its environment from the host at
        // launch.
        qputenv("UDP2RAW_STAND_IN_LOG", log().toUtf8());
        ASSERT_TRUE(echo.bind(QHostAddress::LocalHost, 0));
        // The echo sends each datagram back to its sender. The loop empties the queue, since
        // readyRead is not repeated for datagrams left unread.
        QObject::connect(&echo, &QUdpSocket::readyRead, &echo, [this]() {
            while (echo.hasPendingDatagrams()) {
                const QNetworkDatagram d = echo.receiveDatagram();
                echo.writeDatagram(d.makeReply(d.data()));
            }
        });
    }
    void TearDown() override { qunsetenv("UDP2RAW_STAND_IN_DIE"); }

    QString log() const { return QDir(dir.path()).filePath("udp2raw.log"); }
    QStringList logLines() const {
        QFile f(log());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(echo.localPort()); }

    // Waits for the reply as it pumps the loop, which also serves the echo socket. After a timeout
    // the failure is recorded and an empty response returned.
    engine::MethodResponse call(const QString& method, const QVariant& arguments = {}) {
        std::optional<engine::MethodResponse> reply;
        engine::MethodChannel(hub.appSide(), "traffic_obfuscation")
            .invokeMethod(method, arguments, [&](const engine::MethodResponse& r) { reply = r; });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
        return reply.value_or(engine::MethodResponse{});
    }

    QTemporaryDir dir;
    QUdpSocket echo;
    engine::MessengerHub hub;
    // Held by pointer so that a test can end the channel early or replace it. It is declared after
    // the directory and the hub, so it goes before them and its process ends while its files still
    // exist.
    std::unique_ptr<host::TrafficObfuscationChannel> channel =
        std::make_unique<host::TrafficObfuscationChannel>(hub.nativeSide(), dir.path(), "k3y-not-in-args");
};

TEST_F(TrafficObfuscationTest, StartsUdp2rawOnLoopbackAndRelaysThroughIt) {
    const engine::MethodResponse started = call("startObfuscation", QVariantMap{{"endpoint", endpoint()}});
    ASSERT_TRUE(started.isSuccess()) << started.errorCode.toStdString() << started.errorMessage.toStdString();
    EXPECT_EQ(started.value.toString(), "Process started with endpoint: " + endpoint());

    // The stand-in writes its record once it runs; under load that can follow the answer.
    EXPECT_TRUE(spinUntil([&] { return !logLines().filter(QRegularExpression("^conf ")).isEmpty(); }));
    const QStringList lines = logLines();
    // value(0) gives an empty string when no line matches, so a missing record fails the check
    // below instead of reading past the list.
    const QString args = lines.filter(QRegularExpression("^args ")).value(0);
    EXPECT_TRUE(args.startsWith("args -c -l 127.0.0.1:50001 -r " + endpoint() +
                                " --raw-mode faketcp --cipher-mode xor --fix-gro --conf-file "))
        << args.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^conf ")).value(0), "conf 600 yes");
    EXPECT_FALSE(lines.join('\n').contains("k3y-not-in-args"));

    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    QByteArray answer;
    QObject::connect(&client, &QUdpSocket::readyRead, &client, [&]() { answer = client.receiveDatagram().data(); });
    // The stand-in may still be binding its port: send until the echo comes back.
    ASSERT_TRUE(spinUntil([&] {
        // The inner wait of 100 ms spaces the resends and keeps the loop running, so that the echo
        // can answer. Datagrams sent before the port is bound are simply lost.
        if (answer.isEmpty()) client.writeDatagram("ping", QHostAddress::LocalHost, 50001);
        spinUntil([&] { return !answer.isEmpty(); }, 100);
        return !answer.isEmpty();
    }));
    EXPECT_EQ(answer, "ping");

    // Read before the stop, while the channel still knows the process. The second stop must find
    // nothing, and the last check waits because the process may outlive the answer briefly.
    const qint64 pid = channel->runningPid();
    EXPECT_EQ(call("stopObfuscation").value.toString(), "Traffic obfuscation stopped");
    EXPECT_EQ(call("stopObfuscation").value.toString(), "No running traffic obfuscation process found");
    EXPECT_TRUE(spinUntil([&] { return !alive(pid); }));
}

TEST_F(TrafficObfuscationTest, ARestartLeavesOneAndStopSparesAForeignUdp2raw) {
    QProcess foreign;
    foreign.start(standIn(), {"-c", "-l", "127.0.0.1:50002", "-r", endpoint()});
    ASSERT_TRUE(foreign.waitForStarted(5000));

    ASSERT_TRUE(call("startObfuscation", QVariantMap{{"endpoint", endpoint()}}).isSuccess());
    const qint64 first = channel->runningPid();
    ASSERT_TRUE(call("startObfuscation", QVariantMap{{"endpoint", endpoint()}}).isSuccess());
    const qint64 second = channel->runningPid();
    EXPECT_NE(first, second);
    // Checked at once, without waiting: the second start may answer only after the first process
    // is gone, as both need the same port.
    EXPECT_FALSE(alive(first)) << "the earlier udp2raw of ours ended before the new one started";
    EXPECT_TRUE(alive(second));

    EXPECT_EQ(call("stopObfuscation").value.toString(), "Traffic obfuscation stopped");
    EXPECT_TRUE(spinUntil([&] { return !alive(second); }));
    EXPECT_EQ(foreign.state(), QProcess::Running);
    foreign.kill();
    foreign.waitForFinished(5000);
}

TEST_F(TrafficObfuscationTest, TheHostsExitEndsItsUdp2raw) {
    ASSERT_TRUE(call("startObfuscation", QVariantMap{{"endpoint", endpoint()}}).isSuccess());
    const qint64 pid = channel->runningPid();
    // No event loop runs between this and the check, so the destructor itself must end the process
    // and wait for it.
    channel.reset();
    EXPECT_FALSE(alive(pid));
}

TEST_F(TrafficObfuscationTest, BadArgumentsAMissingProgramAndADeathAtStartAreErrors) {
    // The order of the checks shows in the codes. Arguments that are not a map are invalid; a map
    // without a text endpoint, such as one holding the number 5, lacks a parameter; a text that is
    // empty or malformed is invalid again.
    const struct {
        QVariant arguments;
        const char* code;
    } cases[] = {
        {QVariant(), "INVALID_ARGUMENT"},
        {QVariant(QStringList{"x"}), "INVALID_ARGUMENT"},
        {QVariant("1.2.3.4:5"), "INVALID_ARGUMENT"},
        {QVariantMap{}, "MISSING_PARAMETER"},
        {QVariantMap{{"endpoint", 5}}, "MISSING_PARAMETER"},
        {QVariantMap{{"endpoint", ""}}, "INVALID_ARGUMENT"},
        {QVariantMap{{"endpoint", "1.2.3.4:5 --evil"}}, "INVALID_ARGUMENT"},
    };
    for (const auto& c : cases) {
        const engine::MethodResponse r = call("startObfuscation", c.arguments);
        EXPECT_TRUE(r.isError());
        EXPECT_EQ(r.errorCode, c.code) << c.arguments.toString().toStdString();
    }
    EXPECT_TRUE(call("StartObfuscation").isNotImplemented());

    // A udp2raw that ends at once: a shell script, so that its death falls inside the start-up grace.
    {
        const QString path = QDir(dir.path()).filePath("native/udp2raw");
        QFile::remove(path);
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 1\n");
        // Closing writes the text out and leaves no writer on the file; Linux can refuse to
        // execute a file that is open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const engine::MethodResponse died = call("startObfuscation", QVariantMap{{"endpoint", endpoint()}});
    EXPECT_EQ(died.errorCode, "LAUNCH_FAILED");
    EXPECT_EQ(died.errorMessage, "Failed to start process. Error code: 1");

    QFile::remove(QDir(dir.path()).filePath("native/udp2raw"));
    const engine::MethodResponse missing = call("startObfuscation", QVariantMap{{"endpoint", endpoint()}});
    EXPECT_EQ(missing.errorCode, "FILE_NOT_FOUND");
    EXPECT_EQ(missing.errorMessage, "udp2raw_mp.exe not found in native directory");
    // The log lives in this test's own directory, so a pid line could only come from one of the
    // starts above.
    EXPECT_TRUE(logLines().filter(QRegularExpression("^pid ")).isEmpty()) << "nothing was started";
}

// Without root the start goes through the elevation program (here a stand-in for pkexec that
// waits, as a prompt does, then refuses or agrees). The answer comes only once the elevation was
// answered: a refusal is "ELEVATION_CANCELLED", an agreement a success once udp2raw relays.
TEST_F(TrafficObfuscationTest, AnElevatedStartIsAnsweredOnlyOnceTheElevationIs) {
    // Ends the old channel first. Otherwise the new one would be built before the assignment
    // destroyed the old, and both would be on the hub at once.
    channel.reset();
    channel = std::make_unique<host::TrafficObfuscationChannel>(hub.nativeSide(), dir.path(), "k3y-not-in-args",
                                                                host::TrafficObfuscationChannel::Launch::Elevated);
    const QString front = QDir(dir.path()).filePath("native/doro-udp2raw-front");
    ASSERT_TRUE(QFile::copy(QDir(qEnvironmentVariable("DORO_OUT_DIR")).filePath("native/doro-udp2raw-front"), front));
    const QString answered = QDir(dir.path()).filePath("elevation-answered");
    // Writes a script that waits a second, leaves the `answered` file as its mark and then does
    // what the case asks. EXPECT is used because ASSERT returns without a value, which a lambda
    // returning a path cannot do.
    const auto elevator = [&](const QByteArray& name, const QByteArray& afterAnswer) {
        const QString path = QDir(dir.path()).filePath(QString::fromLatin1(name));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\necho yes > '" + answered.toUtf8() + "'\n" + afterAnswer + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };

    // Status 126 is what pkexec returns when its dialog is dismissed. In the other case `exec
    // "$@"` replaces the shell with the command it was handed, as an agreed elevation would run
    // it.
    const struct {
        const char* what;
        QString elevator;
        const char* code;  // empty: success
    } cases[] = {
        {"refused", elevator("refuse", "exit 126"), "ELEVATION_CANCELLED"},
        {"agreed", elevator("agree", "exec \"$@\""), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the mark of the case before, which would otherwise make the next answer look as
        // if it came in time.
        QFile::remove(answered);
        // The channel already exists and serves both cases, so the elevator has to be looked up at
        // each start, not once at construction.
        qputenv("DORO_TUNNEL_ELEVATOR", c.elevator.toUtf8());
        std::optional<engine::MethodResponse> reply;
        bool answeredFirst = false;
        engine::MethodChannel(hub.appSide(), "traffic_obfuscation")
            .invokeMethod("startObfuscation", QVariantMap{{"endpoint", endpoint()}},
                          [&](const engine::MethodResponse& r) {
                              // Looked up inside the callback, at the moment of the answer. After
                              // the wait the file could have appeared meanwhile and hidden an
                              // early reply.
                              answeredFirst = QFile::exists(answered);
                              reply = r;
                          });
        ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
        EXPECT_TRUE(answeredFirst) << "the start was answered while the elevation still waited";
        if (*c.code) {
            EXPECT_EQ(reply->errorCode, c.code);
            EXPECT_EQ(reply->errorMessage, "User refused elevation");
            // A pid of 0 stands for no running process; a refused start must leave none behind.
            EXPECT_EQ(channel->runningPid(), 0);
            continue;
        }
        ASSERT_TRUE(reply->isSuccess()) << reply->errorCode.toStdString() << reply->errorMessage.toStdString();
        EXPECT_EQ(reply->value.toString(), "Process started with endpoint: " + endpoint());
        QUdpSocket client;
        ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
        QByteArray echoed;
        QObject::connect(&client, &QUdpSocket::readyRead, &client, [&]() { echoed = client.receiveDatagram().data(); });
        // A successful answer is not enough: the datagram has to make the round trip through the
        // elevated process, and is resent every 100 ms until it does.
        ASSERT_TRUE(spinUntil([&] {
            if (echoed.isEmpty()) client.writeDatagram("ping", QHostAddress::LocalHost, 50001);
            spinUntil([&] { return !echoed.isEmpty(); }, 100);
            return !echoed.isEmpty();
        }));
        const qint64 pid = channel->runningPid();
        EXPECT_EQ(call("stopObfuscation").value.toString(), "Traffic obfuscation stopped");
        EXPECT_TRUE(spinUntil([&] { return !alive(pid); }));
    }
    qunsetenv("DORO_TUNNEL_ELEVATOR");
}

}  // namespace
