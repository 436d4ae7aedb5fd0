// The tunnel plug-in end to end: the real plug-in, its service process, wireguard-go on both
// sides, inside network namespaces made for each test.
#include "plugins/tunnel/platform/linux/net_tools.h"
#include "plugins/tunnel/platform/linux/uapi_client.h"
#include "plugins/tunnel/tunnel_plugin.h"
#include "tests/support/netns/netns_rig.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include "kit/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <qcoro/qcorotask.h>

#include <malloc.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using netns::NetnsRig;

// The echo server started by startPeer listens here and udpEcho sends its probes here, so both
// sides have to keep using this one constant.
constexpr quint16 kEchoPort = 7001;

// The environment has to name the build's output directory: the service, its control program and
// the shared libraries copied for the normal user's test are looked up there. The variable is read
// again on each call, not kept.
QString outDir() { return qEnvironmentVariable("DORO_OUT_DIR"); }
QString servicePath() { return outDir() + QStringLiteral("/doro-tunnel-service"); }
QString scPath() { return outDir() + QStringLiteral("/doro-tunnel-sc"); }
QString prefix() { return QString::fromLatin1(tunnel::kTunnelChannelPrefix); }

// The app side of the three channels, with everything pushed on them recorded.
struct AppSide {
    // Must stay the first member. The channels below are built from hub.appSide() in their
    // initializers, which run in declaration order, and the hub has to outlive them and the
    // plug-in when the members are destroyed in reverse order.
    engine::MessengerHub hub;
    // Filled in the constructor body, when the three channels already exist. Since it is declared
    // ahead of them, it is destroyed after them and before the hub.
    std::unique_ptr<tunnel::TunnelPlugin> plugin;
    engine::MethodChannel control{hub.appSide(), prefix() + QStringLiteral("/wgcontrol")};
    engine::EventStream stageStream{hub.appSide(), prefix() + QStringLiteral("/wgstage")};
    engine::EventStream grpcStream{hub.appSide(), prefix() + QStringLiteral("/grpc_stream")};
    // Stages in order of arrival, oldest first. Nothing here removes entries, so a test that wants
    // to look at one step alone either clears the list or remembers its size and searches from
    // there.
    QStringList stages;
    QList<QVariantMap> events;

    explicit AppSide(const QString& serviceName) {
        // The plug-in runs inside the test process and in its thread, so its work advances only
        // while an event loop runs, as in call() and the wait helpers. The last option is the
        // traffic sampling period in milliseconds; the client helper uses 1000, and 200 here keeps
        // the counter tests short.
        plugin = std::make_unique<tunnel::TunnelPlugin>(hub.nativeSide(), kit::Clock::instance(),
                                                        tunnel::TunnelPlugin::Options{servicePath(), prefix(), 200});
        // Both listeners are in place before "initialize" is sent, so a stage reported for a
        // tunnel that already runs is recorded too. Tests with a second client compare stages
        // right after construction and rely on this order.
        stageStream.listen({}, {[this](const QVariant& v) { stages << v.toString(); }, {}, {}});
        grpcStream.listen({}, {[this](const QVariant& v) { events << v.toMap(); }, {}, {}});
        const auto r =
            call(QStringLiteral("initialize"), QVariantMap{{QStringLiteral("localizedDescription"), serviceName},
                                                           {QStringLiteral("win32ServiceName"), serviceName}});
        // An EXPECT and not an ASSERT, because gtest's fatal assertions return from the function
        // and cannot be used in a constructor.
        EXPECT_TRUE(r.isSuccess());
    }

    // Blocks the test but not the plug-in: QCoro::waitFor spins an event loop until the answer is
    // there. Stages and events pushed meanwhile are therefore already in the lists when this
    // returns.
    engine::MethodResponse call(const QString& method, const QVariant& args = {}) {
        return QCoro::waitFor(control.call(method, args));
    }

    // True as soon as the stage is anywhere in the list, even if it came long ago and has been
    // left since. It suits a first arrival; for a second "connected" use waitForReconnect or
    // compare stages.last().
    bool waitForStage(const QString& stage, int timeoutMs = 15000) {
        return QTest::qWaitFor([&] { return stages.contains(stage); }, timeoutMs);
    }

    // Whether the tunnel was lost after the first `since` stages and then came up again.
    bool waitForReconnect(qsizetype since, int timeoutMs = 15000) {
        // Take `since` from stages.size() before causing the loss. With prepare, connecting,
        // connected recorded, since is 3; a "disconnected" then lands at index 3 and a new
        // "connected" at, say, 6. The search starts at 3, so the old "connected" at index 2 does
        // not count.
        return QTest::qWaitFor(
            [&] {
                // indexOf gives -1 for no match. The test on `lost` keeps that -1 from being used
                // as the start of the second search, and a missing second "connected" gives -1,
                // which is not greater than `lost`, so the wait goes on.
                const qsizetype lost = stages.indexOf(QStringLiteral("disconnected"), since);
                return lost >= 0 && stages.indexOf(QStringLiteral("connected"), lost) > lost;
            },
            timeoutMs);
    }

    // Picks the `data` part of the recorded events whose `method` fits, oldest first. The list is
    // built afresh on each call, so a polling lambda sees new events. It may be empty: wait for a
    // first event before calling first() or last() on the result.
    QList<QVariantMap> eventsOf(const QString& method) const {
        QList<QVariantMap> out;
        for (const QVariantMap& e : events)
            if (e.value(QStringLiteral("method")).toString() == method) out << e.value(QStringLiteral("data")).toMap();
        return out;
    }
};

// The configuration text in the form the app writes it.
QString configText(const QString& privateKey, const QString& peerPublicKey, const QString& allowedIps,
                   const QString& endpoint) {
    // The indentation, the blank lines and the spaces after 1342 are part of the input the parser
    // has to cope with. Other tests depend on the values: the address and MTU are looked for on
    // the interface, and "MTU = 1342" is replaced literally to make an unknown key. The four
    // values go in through one arg() call, so a percent sign in one is not taken as a marker for
    // another.
    return QStringLiteral(
               "        [Interface]\n"
               "        PrivateKey = %1\n"
               "        Address = 10.7.3.2/16\n"
               "        MTU = 1342    \n"
               "        \n"
               "        \n"
               "\n"
               "        [Peer]\n"
               "        PublicKey = %2\n"
               "        PersistentKeepalive = 15\n"
               "        AllowedIPs = %3\n"
               "        Endpoint = %4\n"
               "        ")
        .arg(privateKey, peerPublicKey, allowedIps, endpoint);
}

// The server's address goes in twice, bare and with the port, and must agree with the Endpoint
// inside the configuration text. An empty managerIp is allowed; the tests that need no manager
// pass one.
QVariantMap startArgs(const QString& config, const QString& serverIp, const QString& managerIp) {
    return {{QStringLiteral("serverAddress"), serverIp + QStringLiteral(":51820")},
            {QStringLiteral("wgQuickConfig"), config},
            {QStringLiteral("serverIp"), serverIp},
            {QStringLiteral("managerIp"), managerIp},
            {QStringLiteral("providerBundleIdentifier"), QStringLiteral("com.doro.tunnel.provider")}};
}

// Each test gets its own rig, interface name and key pair, and runs inside the rig's client
// namespace. SetUp records the links and routes before any tunnel exists, and expectNothingLeft
// compares against that record, so a test normally ends by stopping its tunnel and calling it.
class TunnelE2E : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        // Only a machine without root or /dev/net/tun skips the test; any other reason fails it,
        // so a broken setup does not pass unnoticed. The choice rests on words in the message, so
        // rewording it in netns::available changes skips into failures.
        if (!netns::available(&why)) {
            if (why.contains(QLatin1String("root")) || why.contains(QLatin1String("/dev/net/tun")))
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        rig = std::make_unique<NetnsRig>();
        ASSERT_TRUE(rig->ok()) << rig->error().toStdString();
        // From here on the test itself works in the client namespace. The plug-in, sockets opened
        // by the test and programs started with a plain QProcess land there without further care,
        // which is why the scope is kept for the whole test.
        scope = std::make_unique<NetnsRig::ClientScope>(*rig);
        ASSERT_TRUE(scope->ok());
        name = rig->interfaceName();
        clientKeys = netns::makeKeyPair();
        ASSERT_FALSE(clientKeys.publicKey.isEmpty());
        // The baseline has to be taken after the rig has made its own links and before anything of
        // a tunnel comes up. A test that adds a link on purpose must take both lists again.
        linksBefore = rig->clientLinks();
        routesBefore = rig->clientRoutes();
    }

    // gtest calls this after a SetUp that skipped or failed half way too. The two pointers may
    // then still be null, and resetting a null pointer does nothing.
    void TearDown() override {
        // The log an ended service leaves for the app.
        QFile::remove(QStringLiteral("/run/doro-tunnel/last-") + name + QStringLiteral(".log"));
        // The scope was made from the rig and has to leave the client namespace first; the rig
        // goes after it.
        scope.reset();
        rig.reset();
    }

    // The peer is told the client's public key, so this depends on the key pair made in SetUp. It
    // is not part of SetUp because some tests need an endpoint behind which nobody answers.
    void startPeer() {
        QString error;
        ASSERT_TRUE(rig->startPeer(clientKeys.publicKey, &error)) << error.toStdString();
        ASSERT_TRUE(rig->startEchoServer(kEchoPort, &error)) << error.toStdString();
    }

    // Everything routed through the tunnel, the endpoint included: only its pinned route keeps
    // the tunnel's own packets outside.
    QVariantMap fullTunnelArgs() const {
        const QString config = configText(clientKeys.privateKey, rig->peerKeys().publicKey, QStringLiteral("0.0.0.0/0"),
                                          rig->endpointIp() + QStringLiteral(":51820"));
        return startArgs(config, rig->endpointIp(), rig->serverVethIp());
    }

    // Runs the service control program in the client namespace with the test's own rights, that is
    // as root; scAsUser is the counterpart for another user. Callers judge by the exit code and by
    // the printed text together.
    netns::Run sc(const QStringList& args) const { return rig->runInClient(scPath(), args); }

    // The running service's process id, 0 when none runs.
    pid_t servicePid() const {
        // A line such as "PID : 4321" gives 4321; with no such line in the answer the result is 0.
        // Callers must rule out 0 before they signal the process: kill(0, SIGKILL) would hit the
        // test's own process group.
        const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("PID\\s*:\\s*(\\d+)"))
                                                .match(QString::fromLatin1(sc({QStringLiteral("queryex"), name}).out));
        return pid.hasMatch() ? static_cast<pid_t>(pid.captured(1).toInt()) : 0;
    }

    // A client program of its own with the full tunnel up; null (and the test failed) when it
    // does not come up.
    std::unique_ptr<QProcess> clientUpToConnected() const {
        // The returned QProcess owns the helper: its destructor kills the program, so a caller has
        // to hold on to it for as long as the client should live. The helper wants exactly two
        // arguments, the service's path and its name.
        std::unique_ptr<QProcess> client =
            rig->startInClient(qEnvironmentVariable("DORO_TUNNEL_HELPER"), {servicePath(), name});
        if (!client->waitForStarted(5000)) {
            ADD_FAILURE() << "the client helper did not start";
            return nullptr;
        }
        // The compact form has no line breaks, and those inside the configuration text are
        // escaped, so the whole request is one line for the helper. It carries no newline at the
        // end; closing the channel is what makes the helper act on it. The helper keeps running
        // after its input has ended.
        client->write(QJsonDocument::fromVariant(fullTunnelArgs()).toJson(QJsonDocument::Compact));
        client->closeWriteChannel();
        QByteArray out;
        if (!QTest::qWaitFor(
                [&] {
                    // The output is gathered, not looked at piece by piece, because one read may
                    // end in the middle of the text waited for. On a time-out the same text
                    // explains the failure.
                    out += client->readAllStandardOutput();
                    return out.contains("stage connected");
                },
                15000)) {
            ADD_FAILURE() << out.toStdString();
            return nullptr;
        }
        return client;
    }

    // The ping counts as good when at least one of the `count` requests is answered, which is how
    // ping sets its exit code. With count 1 a single lost packet means failure.
    bool pingPeer(int count = 3) const {
        return rig
            ->runInClient(netns::program(QStringLiteral("ping")),
                          {QStringLiteral("-c"), QString::number(count), QStringLiteral("-i"), QStringLiteral("0.2"),
                           QStringLiteral("-W"), QStringLiteral("2"), rig->peerTunnelIp()})
            .ok();
    }

    // Sends the probe up to `attempts` times and waits up to 2 s for each reply, since UDP does
    // not resend. One attempt is the strict form: it shows that the tunnel carried the packet sent
    // at that very moment. A reply with other contents ends the check as a failure at once.
    bool udpEcho(int attempts = 3) const {
        QUdpSocket socket;  // opened in the client namespace
        // The rig's id in the probe ties the reply to this test's own peer, so an answer meant for
        // another run does not pass.
        const QByteArray probe = "probe-" + rig->id().toLatin1();
        for (int attempt = 0; attempt < attempts; ++attempt) {
            socket.writeDatagram(probe, QHostAddress(rig->peerTunnelIp()), kEchoPort);
            if (socket.waitForReadyRead(2000)) {
                QByteArray reply(static_cast<int>(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(reply.data(), reply.size());
                return reply == probe;
            }
        }
        return false;
    }

    // The checks are EXPECTs so that one run lists everything that was left. Processes are waited
    // for first, because a service may still be tearing down after its stop was answered. The
    // client program itself counts as a process in the namespace and has to be gone before this is
    // called.
    void expectNothingLeft() const {
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig->clientProcesses().isEmpty(); }, 5000))
            << "processes left in the client namespace";
        // A deleted link takes its routes with it a moment later.
        (void)QTest::qWaitFor([&] { return rig->clientLinks() == linksBefore && rig->clientRoutes() == routesBefore; },
                              3000);
        // The wait above has no verdict of its own; these comparisons give it. Joining the lists
        // into text makes a failure print both states in full.
        EXPECT_EQ(lines(rig->clientLinks()), lines(linksBefore));
        EXPECT_EQ(lines(rig->clientRoutes()), lines(routesBefore));
        // QDir::System is needed for the listing to include sockets, which are not regular files.
        // The pattern covers the service's .sock, .state and .log files but not "last-NAME.log",
        // which an ended service is meant to leave and TearDown removes.
        const QStringList files = QDir(QStringLiteral("/run/doro-tunnel"))
                                      .entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::System);
        EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/run/wireguard/") + name + QStringLiteral(".sock")));
        EXPECT_TRUE(notInstalled(sc({QStringLiteral("queryex"), name})));
    }

    // Copies of the service, its control program and the elevation stand-in (owned by root and
    // set-user-id) that an unprivileged user can reach.
    static void copyForUsers(const QTemporaryDir& bin) {
        ASSERT_TRUE(bin.isValid());
        // QTemporaryDir creates a directory that only its owner may enter, so it is opened to
        // others before an unprivileged user is sent there.
        ASSERT_EQ(::chmod(QFile::encodeName(bin.path()).constData(), 0755), 0);
        ASSERT_TRUE(QFile::copy(scPath(), bin.filePath(QStringLiteral("doro-tunnel-sc"))));
        ASSERT_TRUE(QFile::copy(servicePath(), bin.filePath(QStringLiteral("doro-tunnel-service"))));
        ASSERT_TRUE(
            QFile::copy(qEnvironmentVariable("DORO_ELEVATE_STUB"), bin.filePath(QStringLiteral("elevate_stub"))));
        for (const QString& f : QDir(bin.path()).entryList(QDir::Files))
            ASSERT_EQ(::chmod(QFile::encodeName(bin.filePath(f)).constData(),
                              f == QLatin1String("elevate_stub") ? 04755 : 0755),
                      0);
    }

    // The arguments of /usr/bin/env that run `program` as `uid`/`gid` (no other groups), with
    // `elevator` as its pkexec.
    static QStringList asUser(const QString& elevator, uid_t uid, gid_t gid, const QString& program) {
        // The build's own shared libraries sit beside the copied programs: the build tree itself
        // may be closed to other users.
        return {QStringLiteral("DORO_TUNNEL_ELEVATOR=") + elevator,
                QStringLiteral("LD_LIBRARY_PATH=") + QFileInfo(program).absolutePath(),
                netns::program(QStringLiteral("setpriv")),
                QStringLiteral("--reuid=%1").arg(uid),
                QStringLiteral("--regid=%1").arg(gid),
                QStringLiteral("--clear-groups"),
                QStringLiteral("--"),
                program};
    }

    // The control program run as another user.
    netns::Run scAsUser(const QString& sc, const QString& elevator, uid_t uid, const QStringList& args,
                        std::optional<gid_t> gid = std::nullopt) const {
        // env sets the two variables, setpriv gives up root, and then the control program runs
        // with `args`. Without a gid the group id is taken to be the same number as the uid; a
        // user whose group differs has to pass it.
        return rig->runInClient(QStringLiteral("/usr/bin/env"), asUser(elevator, uid, gid.value_or(uid), sc) + args);
    }

    // The request the service reads on its standard input.
    QByteArray serviceRequest() const {
        // For tests that start the service directly, without the plug-in. The service's request
        // has its own shape: the text the app sends as wgQuickConfig is called config here, and
        // only the server's address goes along with it.
        const QVariantMap args = fullTunnelArgs();
        return QJsonDocument::fromVariant(
                   QVariantMap{{QStringLiteral("config"), args.value(QStringLiteral("wgQuickConfig"))},
                               {QStringLiteral("serverIp"), rig->endpointIp()}})
            .toJson(QJsonDocument::Compact);
    }

    // Exit codes carry the system error number's low byte; the text carries all of it.
    static bool notInstalled(const netns::Run& r) { return r.exitCode != 0 && r.out.contains("FAILED 1060"); }
    static std::string lines(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }

    // Declared before the scope so that even plain destruction ends the scope first, the same
    // order TearDown uses.
    std::unique_ptr<NetnsRig> rig;
    std::unique_ptr<NetnsRig::ClientScope> scope;
    QString name;
    netns::KeyPair clientKeys;
    QStringList linksBefore;
    QStringList routesBefore;
};

TEST_F(TunnelE2E, StartPingCountAndStopLeavesNothing) {
    startPeer();
    AppSide app(name);
    const auto started = app.call(QStringLiteral("start"), fullTunnelArgs());
    ASSERT_TRUE(started.isSuccess()) << started.errorMessage.toStdString();
    // The start is answered once the tunnel is up: the very first packet sent through it comes back.
    EXPECT_EQ(app.stages.value(app.stages.size() - 1), QStringLiteral("connected"));
    // A single attempt on purpose: if the start were answered before the tunnel could carry
    // traffic, this packet would be lost and nothing would send it again.
    EXPECT_TRUE(udpEcho(1));
    ASSERT_TRUE(app.waitForStage(QStringLiteral("connected"))) << app.stages.join(QLatin1Char(',')).toStdString();
    // The exact list matters further down too: the check after the stop skips these three entries
    // with mid(3).
    EXPECT_EQ(app.stages,
              (QStringList{QStringLiteral("prepare"), QStringLiteral("connecting"), QStringLiteral("connected")}));
    EXPECT_EQ(app.call(QStringLiteral("stage")).value.toString(), QStringLiteral("connected"));

    // The interface as configured, and the endpoint kept on its own path outside the tunnel.
    const netns::Run addr = rig->runInClient(
        netns::program(QStringLiteral("ip")),
        {QStringLiteral("-j"), QStringLiteral("address"), QStringLiteral("show"), QStringLiteral("dev"), name});
    // The configuration has spaces after the number, so this also shows that the value was
    // trimmed. ip's JSON puts no space after the colon, hence the literal form searched for.
    EXPECT_TRUE(addr.out.contains("\"mtu\":1342")) << addr.out.toStdString();
    EXPECT_TRUE(addr.out.contains("10.7.3.2"));
    const netns::Run path = rig->runInClient(netns::program(QStringLiteral("ip")),
                                             {QStringLiteral("route"), QStringLiteral("get"), rig->endpointIp()});
    EXPECT_TRUE(path.out.contains(rig->clientVeth().toLatin1())) << path.out.toStdString();

    EXPECT_TRUE(pingPeer());
    EXPECT_TRUE(udpEcho());

    // The socket is for its user only, and the private key is on no command line and in no log.
    const QFileInfo socket(QStringLiteral("/run/doro-tunnel/") + name + QStringLiteral(".sock"));
    // Removes the read and write bits of the owner and of the current user, which Qt reports
    // separately, and expects nothing to remain. Any group, other or execute bit would show up
    // here.
    EXPECT_EQ(socket.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    EXPECT_EQ(socket.ownerId(), 0u);
    const QByteArray secret = clientKeys.privateKey.toLatin1();
    // Looks at the command line of every process in the client namespace, wireguard-go included.
    // Twenty characters of the key are enough to recognize it, and a failure prints the process
    // id, not the command line.
    for (int pid : rig->clientProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        EXPECT_FALSE(cmdline.readAll().contains(secret.left(20))) << pid;
    }
    QFile log(QStringLiteral("/run/doro-tunnel/") + name + QStringLiteral(".log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    // This comes before the two negative checks for a reason: an empty log or the wrong file would
    // pass those without proving anything.
    EXPECT_TRUE(logText.contains("stage connected"));
    EXPECT_FALSE(logText.contains(secret.left(20)));
    // WireGuard's userspace control protocol writes keys in hexadecimal, not in base64, so a log
    // of that traffic would hold the key in this form. Twenty digits stand for its first ten
    // bytes.
    EXPECT_FALSE(logText.contains(QByteArray::fromBase64(secret).toHex().left(20)));

    ASSERT_TRUE(app.call(QStringLiteral("startTrafficCounter")).isSuccess());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.eventsOf(QStringLiteral("updateTrafficStats")).isEmpty(); }, 5000));
    // A copy, so it stays as the earlier sample while further events are recorded.
    const QVariantMap first = app.eventsOf(QStringLiteral("updateTrafficStats")).last();
    EXPECT_TRUE(pingPeer(5));
    const qint64 firstRecv = first.value(QStringLiteral("recvTotal")).toLongLong();
    // The five pings above bring replies in through the tunnel, so the received total has to pass
    // the first sample's. last() is fine inside the loop because the list was seen to be
    // non-empty.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return app.eventsOf(QStringLiteral("updateTrafficStats"))
                       .last()
                       .value(QStringLiteral("recvTotal"))
                       .toLongLong() > firstRecv;
        },
        5000));
    const QVariantMap later = app.eventsOf(QStringLiteral("updateTrafficStats")).last();
    EXPECT_GT(later.value(QStringLiteral("sentTotal")).toLongLong(),
              first.value(QStringLiteral("sentTotal")).toLongLong());
    for (const char* key : {"sentTotal", "recvTotal", "sentIncr", "recvIncr", "connectedAtMs"})
        EXPECT_TRUE(later.contains(QLatin1String(key))) << key;
    EXPECT_GT(later.value(QStringLiteral("connectedAtMs")).toLongLong(), 0);
    qint64 incrSum = 0;
    // The increments from the first sample on must add up to the newest total: samples with totals
    // 100 and 250 carry increments 100 and 150. No event loop runs between fetching `later` and
    // this loop, so no new sample can slip in between. Do not put a wait or a call() there.
    for (const QVariantMap& e : app.eventsOf(QStringLiteral("updateTrafficStats")))
        incrSum += e.value(QStringLiteral("recvIncr")).toLongLong();
    EXPECT_EQ(incrSum, later.value(QStringLiteral("recvTotal")).toLongLong());

    const QVariantMap state = app.call(QStringLiteral("getState")).value.toMap();
    EXPECT_EQ(state.value(QStringLiteral("stage")).toString(), QStringLiteral("connected"));
    EXPECT_GT(state.value(QStringLiteral("recvTotal")).toLongLong(), 0);

    ASSERT_TRUE(app.call(QStringLiteral("stopTrafficCounter")).isSuccess());
    const auto stopped =
        app.call(QStringLiteral("stop"), QVariantMap{{QStringLiteral("preserveConnectionIntent"), false}});
    ASSERT_TRUE(stopped.isSuccess()) << stopped.errorMessage.toStdString();
    EXPECT_EQ(stopped.value, QVariant(true));
    EXPECT_EQ(app.stages.mid(3), (QStringList{QStringLiteral("disconnecting"), QStringLiteral("disconnected")}));
    expectNothingLeft();
    // An unknown method has an answer kind of its own, distinct from an error. This runs after the
    // stop, so it also shows that the plug-in still answers then.
    EXPECT_EQ(app.call(QStringLiteral("nonsense")).kind, engine::MethodResponse::Kind::NotImplemented);
}

TEST_F(TunnelE2E, StaleServiceFromKilledClientIsStoppedOrKilledAndDeleted) {
    startPeer();
    enum class Cleanup { Stop, Kill, NewClient };
    // All three rounds use the same service name, so a round that left something behind would also
    // disturb the next. The trace number in a failure is the round: 0 for Stop, 1 for Kill, 2 for
    // NewClient.
    for (const Cleanup how : {Cleanup::Stop, Cleanup::Kill, Cleanup::NewClient}) {
        const bool useKill = how == Cleanup::Kill;
        SCOPED_TRACE(static_cast<int>(how));
        std::unique_ptr<QProcess> client = clientUpToConnected();
        ASSERT_NE(client, nullptr);
        ::kill(static_cast<pid_t>(client->processId()), SIGKILL);
        // Waiting for the end makes sure the client is really gone before the service is
        // questioned. SIGKILL gave its plug-in no chance to stop the tunnel.
        ASSERT_TRUE(client->waitForFinished(5000));

        // The service outlived its client: the tunnel still carries traffic.
        const netns::Run query = sc({QStringLiteral("queryex"), name});
        ASSERT_EQ(query.exitCode, 0) << query.out.toStdString();
        EXPECT_TRUE(query.out.contains("STATE              : 4  RUNNING")) << query.out.toStdString();
        const QRegularExpressionMatch pid =
            QRegularExpression(QStringLiteral("PID\\s*:\\s*(\\d+)")).match(QString::fromLatin1(query.out));
        ASSERT_TRUE(pid.hasMatch());
        EXPECT_TRUE(pingPeer(1));

        if (how == Cleanup::NewClient) {
            // A new client's stop tears the old tunnel down as well.
            AppSide app(name);
            const auto stopped = app.call(QStringLiteral("stop"));
            ASSERT_TRUE(stopped.isSuccess()) << stopped.errorMessage.toStdString();
            EXPECT_EQ(stopped.value, QVariant(true));
            EXPECT_EQ(app.stages.last(), QStringLiteral("disconnected"));
        } else if (!useKill) {
            const netns::Run stop = sc({QStringLiteral("stop"), name});
            EXPECT_EQ(stop.exitCode, 0) << stop.out.toStdString();
            // Either result counts as stopped: the query may still find the service in the STOPPED
            // state, or fail because a service that ended cleanly has removed its entry in the
            // meantime.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const netns::Run q = sc({QStringLiteral("queryex"), name});
                    return q.exitCode != 0 || q.out.contains("STOPPED");
                },
                6000));
        } else {
            // Only the service's own pid may be killed through the front.
            EXPECT_EQ(sc({QStringLiteral("taskkill"), QStringLiteral("/PID"), QStringLiteral("1"), QStringLiteral("/F"),
                          name})
                          .exitCode,
                      128);
            // The id comes from the queryex answer read above, so this follows the path of a
            // cleanup that knows the service only through the control program.
            const netns::Run kill =
                sc({QStringLiteral("taskkill"), QStringLiteral("/PID"), pid.captured(1), QStringLiteral("/F"), name});
            EXPECT_EQ(kill.exitCode, 0) << kill.out.toStdString();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return sc({QStringLiteral("queryex"), name}).out.contains("STOPPED");
                },
                6000));
            // The killed service could not remove its files, so it is still known and reported as
            // stopped. Asking it to stop again must fail with a code of its own rather than claim
            // success.
            const netns::Run stopAgain = sc({QStringLiteral("stop"), name});
            EXPECT_TRUE(stopAgain.exitCode != 0 && stopAgain.out.contains("FAILED 1062"))
                << stopAgain.out.toStdString();
        }
        const netns::Run del = sc({QStringLiteral("DELETE"), name});
        // A service that stopped cleanly has already removed itself.
        EXPECT_TRUE(del.exitCode == 0 || (!useKill && notInstalled(del))) << del.out.toStdString();
        expectNothingLeft();
        // A second delete has to find nothing. That separates an entry really removed from a
        // delete that merely reported success.
        EXPECT_TRUE(notInstalled(sc({QStringLiteral("DELETE"), name})));
    }
}

// A service killed outright leaves root's files and its route outside the tunnel behind. A user
// who is not root removes them through the elevation the start uses (here a stand-in for pkexec);
// without one the delete fails and says so. A new service removes an earlier one's routes itself.
TEST_F(TunnelE2E, WhatAKilledServiceLeftIsRemovedThroughElevationOrByTheNextService) {
    startPeer();
    QTemporaryDir bin(QDir::tempPath() + QStringLiteral("/doro-elevate-XXXXXX"));
    // The assertions inside copyForUsers return from that helper alone. The wrapper turns such a
    // failure into one that ends the test before the missing copies are used.
    ASSERT_NO_FATAL_FAILURE(copyForUsers(bin));
    const QString sc = bin.filePath(QStringLiteral("doro-tunnel-sc"));
    const QString stub = bin.filePath(QStringLiteral("elevate_stub"));

    // Kills the service and its client one after the other. The client has to die as well, since
    // its plug-in answers the loss of a service by starting a new one, which would clean up what
    // this test wants to find.
    const auto leaveKilledService = [&] {
        std::unique_ptr<QProcess> client = clientUpToConnected();
        ASSERT_NE(client, nullptr);
        const pid_t service = this->servicePid();
        // A process id of 0 would turn the kill below into a signal to the test's own process
        // group.
        ASSERT_NE(service, 0);
        ::kill(service, SIGKILL);
        ::kill(static_cast<pid_t>(client->processId()), SIGKILL);
        client->waitForFinished(5000);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The explicit `this` is needed: the local string named sc, the path of the copied
                // control program, hides the method of that name.
                return this->sc({QStringLiteral("queryex"), name}).out.contains("STOPPED");
            },
            6000));
        EXPECT_TRUE(rig->clientRoutes().join(QLatin1Char('\n')).contains(rig->endpointIp()))
            << "the endpoint's route outside the tunnel is left";
    };
    const auto deleteAsUser = [&](const QString& elevator) {
        return scAsUser(sc, elevator, 65534, {QStringLiteral("delete"), name});
    };

    leaveKilledService();
    const netns::Run refused = deleteAsUser(bin.filePath(QStringLiteral("no-such-elevator")));
    EXPECT_TRUE(refused.exitCode != 0 && refused.out.contains("[SC] DeleteService FAILED 1072"))
        << refused.out.toStdString() << refused.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/run/doro-tunnel/") + name + QStringLiteral(".state")));
    const netns::Run removed = deleteAsUser(stub);
    EXPECT_EQ(removed.exitCode, 0) << removed.out.toStdString() << removed.err.toStdString();
    EXPECT_TRUE(removed.out.contains("[SC] DeleteService SUCCESS")) << removed.out.toStdString();
    expectNothingLeft();

    // The next service removes the route the killed one kept outside the tunnel before its own.
    leaveKilledService();
    const QString keptOutside = QStringLiteral("10.99.0.1/32");
    // Adds a route that the new tunnel has no cause to touch: it is neither the endpoint's nor
    // inside the tunnel's configuration. If it is gone after the next start, the new service took
    // it from the state file.
    ASSERT_EQ(
        rig->runInClient(netns::program(QStringLiteral("ip")), {QStringLiteral("route"), QStringLiteral("add"),
                                                                keptOutside, QStringLiteral("dev"), rig->clientVeth()})
            .exitCode,
        0);
    {
        QFile state(QStringLiteral("/run/doro-tunnel/") + name + QStringLiteral(".state"));
        ASSERT_TRUE(state.open(QIODevice::ReadOnly));
        QJsonObject o = QJsonDocument::fromJson(state.readAll()).object();
        state.close();
        // Replaces the recorded list by this one route, written as the words ip takes after "route
        // add": the destination, then dev and the device.
        o[QStringLiteral("pinned")] = QJsonArray{QJsonArray{keptOutside, QStringLiteral("dev"), rig->clientVeth()}};
        // Truncate matters because the new text may be shorter than the old one, whose tail would
        // spoil the JSON. The enclosing block closes the file, and so writes it out, before the
        // next service starts.
        ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        state.write(QJsonDocument(o).toJson());
    }
    {
        AppSide app(name);
        const auto started = app.call(QStringLiteral("start"), fullTunnelArgs());
        ASSERT_TRUE(started.isSuccess()) << started.errorMessage.toStdString();
        // Searched without the /32, because ip prints a route to a single host without its prefix
        // length.
        EXPECT_FALSE(rig->clientRoutes().join(QLatin1Char('\n')).contains(QStringLiteral("10.99.0.1")));
        EXPECT_TRUE(pingPeer(1));
        ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    }
    expectNothingLeft();
}

// The client that launched the service went away, or gave up, before it asked for the tunnel:
// the service ends by itself, and nothing of the tunnel ever comes up.
TEST_F(TunnelE2E, AServiceNoClientAsksToBeginEndsWithNothingBroughtUp) {
    startPeer();
    QProcess service;
    // Started directly and not by the plug-in, so nobody asks it to begin after the request has
    // been read. The process started here is the launcher: it ends with code 0 while the service
    // lives on in the namespace, which the next checks establish.
    service.start(servicePath(), {QStringLiteral("--name"), name});
    ASSERT_TRUE(service.waitForStarted(5000));
    service.write(serviceRequest());
    service.closeWriteChannel();
    ASSERT_TRUE(service.waitForFinished(10000));
    ASSERT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
    ASSERT_FALSE(rig->clientProcesses().isEmpty()) << "the service runs on after its launcher";
    QStringList seen;
    const bool ended = QTest::qWaitFor(
        [&] {
            // Compares on each poll and keeps the last difference seen, so a link or route that
            // came up for a while and vanished again can still be caught. Looking only at the end
            // state would miss it.
            if (rig->clientLinks() != linksBefore || rig->clientRoutes() != routesBefore)
                seen = rig->clientLinks() + rig->clientRoutes();
            return rig->clientProcesses().isEmpty();
        },
        15000);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(seen.isEmpty()) << lines(seen);
    expectNothingLeft();
}

// A user who cannot reach a service (root's, here) learns nothing false about it: its stop is
// refused, and its delete through the elevation removes nothing of a running service and says
// so. The tunnel stays up.
TEST_F(TunnelE2E, AnotherUsersStopAndDeleteOfARunningServiceAreNoSuccess) {
    startPeer();
    QTemporaryDir bin(QDir::tempPath() + QStringLiteral("/doro-elevate-XXXXXX"));
    ASSERT_NO_FATAL_FAILURE(copyForUsers(bin));
    const QString sc = bin.filePath(QStringLiteral("doro-tunnel-sc"));
    const QString stub = bin.filePath(QStringLiteral("elevate_stub"));
    // The tunnel belongs to root, because the plug-in runs in the test's own process. The control
    // program further down runs as uid 65534.
    AppSide app(name);
    ASSERT_TRUE(app.call(QStringLiteral("start"), fullTunnelArgs()).isSuccess());
    const pid_t service = servicePid();
    ASSERT_NE(service, 0);

    const netns::Run stop = scAsUser(sc, stub, 65534, {QStringLiteral("stop"), name});
    EXPECT_TRUE(stop.exitCode != 0 && stop.out.contains("FAILED 5")) << stop.out.toStdString();
    const netns::Run del = scAsUser(sc, stub, 65534, {QStringLiteral("delete"), name});
    EXPECT_TRUE(del.exitCode != 0 && del.out.contains("[SC] DeleteService FAILED 1072"))
        << del.out.toStdString() << del.err.toStdString();
    // The same process id shows that the service was left running, not ended and replaced by
    // another one.
    EXPECT_EQ(servicePid(), service);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/run/doro-tunnel/") + name + QStringLiteral(".sock")));
    EXPECT_TRUE(pingPeer(1));
    ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    expectNothingLeft();
}

// A user of this machine made for one test (useradd) and removed after it (userdel).
class TestUser {
public:
    TestUser() {
        // The process id keeps test runs going on at the same time from using one name. The
        // remainder limits it to five digits: process 1234567 gives dorotest34567.
        name_ = QStringLiteral("dorotest%1").arg(::getpid() % 100000);
        const QString useradd = netns::program(QStringLiteral("useradd"));
        QProcess p;
        p.start(useradd, {QStringLiteral("--no-create-home"), QStringLiteral("--user-group"), QStringLiteral("--shell"),
                          QStringLiteral("/usr/sbin/nologin"), name_});
        // waitForFinished is also false when useradd could not be started or took longer than 15
        // s, so those cases end as an error as well, with nothing marked as created.
        if (!p.waitForFinished(15000) || p.exitCode() != 0) {
            error_ = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
            return;
        }
        // Set before the lookup, so that the destructor removes the account even when getpwnam
        // does not find it.
        created_ = true;
        // getpwnam returns a pointer to storage that a later call may overwrite, so the ids are
        // copied out at once.
        const passwd* pw = ::getpwnam(name_.toLatin1().constData());
        if (!pw) {
            error_ = QStringLiteral("the new user is not known");
            return;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
    }
    ~TestUser() {
        if (!created_) return;
        QProcess p;
        p.start(netns::program(QStringLiteral("userdel")), {name_});
        p.waitForFinished(15000);
    }
    // A copy would run userdel a second time for the same account.
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    QString name_;
    QString error_;
    bool created_ = false;
    // Zero is root's id, so uid() and gid() mean something only after ok() has been checked.
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// The road of a normal user: the plug-in in a client of that user, the service started as root
// through a stand-in for pkexec (only that user may run it), and the service control as that
// user. Connect, traffic, disconnect; a killed client whose tunnel a restarted client finds and
// stops; the start-up cleanup's stop and delete after a kill; a refused elevation. After each,
// the user's links and routes are as before.
TEST_F(TunnelE2E, ANormalUserConnectsDisconnectsRecoversAndIsRefused) {
    if (netns::program(QStringLiteral("useradd")).isEmpty() || netns::program(QStringLiteral("userdel")).isEmpty())
        GTEST_SKIP() << "needs useradd and userdel to make the test's user";
    // Declared before the temporary directory and the clients so that it is destroyed after them:
    // userdel refuses an account that still has running processes.
    const TestUser user;
    ASSERT_TRUE(user.ok()) << user.error().toStdString();
    startPeer();
    QTemporaryDir bin(QDir::tempPath() + QStringLiteral("/doro-user-XXXXXX"));
    ASSERT_NO_FATAL_FAILURE(copyForUsers(bin));
    const QString sc = bin.filePath(QStringLiteral("doro-tunnel-sc"));
    const QString stub = bin.filePath(QStringLiteral("elevate_stub"));
    const QString helper = bin.filePath(QStringLiteral("tunnel_client_helper"));
    const QString refuse = bin.filePath(QStringLiteral("refuse"));
    ASSERT_EQ(::chown(QFile::encodeName(stub).constData(), 0, user.gid()), 0);
    // Has to follow the chown, because Linux clears the set-user-id bit when a file's owner or
    // group changes. Mode 04750 lets root and the test user's group run the program and nobody
    // else.
    ASSERT_EQ(::chmod(QFile::encodeName(stub).constData(), 04750), 0);
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("DORO_TUNNEL_HELPER"), helper));
    const QDir out(qEnvironmentVariable("DORO_OUT_DIR"));
    // asUser points LD_LIBRARY_PATH at the directory of the program it runs, so the libraries the
    // helper needs must lie next to it.
    for (const QString& lib : out.entryList({QStringLiteral("*.so")}, QDir::Files)) {
        ASSERT_TRUE(QFile::copy(out.filePath(lib), bin.filePath(lib))) << lib.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(bin.filePath(lib)).constData(), 0755), 0);
    }
    {
        // The block closes the script before it is used. Until then its text may sit in the
        // buffer, and Linux refuses to execute a file that is open for writing.
        QFile script(refuse);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n# pkexec when the user refuses\nexit 126\n");
    }
    for (const QString& f : {helper, refuse}) ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
    // Ends with a newline, unlike the request in clientUpToConnected: here the input stays open
    // for a later "stop", so the helper has to see where the first command ends.
    const QByteArray start = QJsonDocument::fromVariant(fullTunnelArgs()).toJson(QJsonDocument::Compact) + '\n';

    struct Client {
        std::unique_ptr<QProcess> process;
        QByteArray out;
        // The output is kept and searched from its beginning, so text that has already come
        // satisfies the wait at once. The blocks wait for "start " first, which fits both "start
        // ok" and "start error", and then check which it was; a refusal thus fails at once instead
        // of after the time-out.
        bool waitFor(const QByteArray& text, int timeoutMs = 20000) {
            return QTest::qWaitFor(
                [&] {
                    out += process->readAllStandardOutput();
                    return out.contains(text);
                },
                timeoutMs);
        }
        void kill() {
            process->kill();
            process->waitForFinished(5000);
        }
    };
    const auto client = [&](const QString& elevator) {
        Client c{rig->startInClient(QStringLiteral("/usr/bin/env"),
                                    asUser(elevator, user.uid(), user.gid(), helper)
                                        << bin.filePath(QStringLiteral("doro-tunnel-service")) << name),
                 {}};
        EXPECT_TRUE(c.process->waitForStarted(5000));
        return c;
    };
    const auto userSc = [&](const QStringList& args) { return scAsUser(sc, stub, user.uid(), args, user.gid()); };

    {
        SCOPED_TRACE("connect, traffic, disconnect");
        Client c = client(stub);
        c.process->write(start);
        ASSERT_TRUE(c.waitFor("start ")) << c.out.toStdString();
        ASSERT_TRUE(c.out.contains("start ok")) << c.out.toStdString();
        EXPECT_TRUE(c.out.contains("stage connected")) << c.out.toStdString();
        EXPECT_TRUE(udpEcho(1));
        EXPECT_TRUE(pingPeer(2));
        // The service runs for the user: its socket is theirs.
        EXPECT_EQ(QFileInfo(QStringLiteral("/run/doro-tunnel/") + name + QStringLiteral(".sock")).ownerId(),
                  user.uid());
        const netns::Run query = userSc({QStringLiteral("queryex"), name});
        EXPECT_TRUE(query.out.contains("RUNNING")) << query.out.toStdString();
        // The user's query and root's must name the same process, so the user sees the real
        // service and not merely some answer.
        EXPECT_TRUE(query.out.contains(QByteArray::number(servicePid()))) << query.out.toStdString();
        c.process->write("stop\n");
        ASSERT_TRUE(c.waitFor("stop ")) << c.out.toStdString();
        EXPECT_TRUE(c.out.contains("stop ok")) << c.out.toStdString();
        EXPECT_TRUE(c.waitFor("stage disconnected"));
        // The helper runs until it is killed, and it would be counted among the processes left in
        // the client namespace.
        c.kill();
        expectNothingLeft();
    }
    {
        SCOPED_TRACE("the client killed, a new one finds its tunnel and stops it");
        Client c = client(stub);
        c.process->write(start);
        ASSERT_TRUE(c.waitFor("start ok")) << c.out.toStdString();
        c.kill();
        EXPECT_TRUE(pingPeer(1)) << "the tunnel outlives its client";
        Client again = client(stub);
        // Nothing was written to this client, so the stage can only come from the plug-in noticing
        // the tunnel the first client left.
        ASSERT_TRUE(again.waitFor("stage connected")) << again.out.toStdString();
        again.process->write("stop\n");
        ASSERT_TRUE(again.waitFor("stop ok")) << again.out.toStdString();
        again.kill();
        expectNothingLeft();
    }
    {
        SCOPED_TRACE("the client killed, the start-up cleanup's stop and delete");
        Client c = client(stub);
        c.process->write(start);
        ASSERT_TRUE(c.waitFor("start ok")) << c.out.toStdString();
        c.kill();
        const netns::Run stop = userSc({QStringLiteral("stop"), name});
        EXPECT_EQ(stop.exitCode, 0) << stop.out.toStdString();
        // As the service may remove its entry when it ends cleanly, a failing query counts as
        // stopped too. For the same reason the delete that follows may report that nothing is
        // installed.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const netns::Run q = userSc({QStringLiteral("queryex"), name});
                return q.exitCode != 0 || q.out.contains("STOPPED");
            },
            10000));
        const netns::Run del = userSc({QStringLiteral("delete"), name});
        EXPECT_TRUE(del.exitCode == 0 || notInstalled(del)) << del.out.toStdString();
        expectNothingLeft();
    }
    {
        SCOPED_TRACE("the elevation refused");
        Client c = client(refuse);
        c.process->write(start);
        ASSERT_TRUE(c.waitFor("start ")) << c.out.toStdString();
        EXPECT_TRUE(c.out.contains("start error")) << c.out.toStdString();
        // Checked right after the start's answer without another wait, so the stage has to be out
        // by the time the answer is.
        EXPECT_TRUE(c.out.contains("stage denied")) << c.out.toStdString();
        c.kill();
        expectNothingLeft();
    }
}

// The service stops answering while the plug-in samples its traffic, then dies: the plug-in drops
// its client with the sample's request still waiting, and the request's time-out, 3 s later,
// must not reach the client. Freed memory is filled, so that a touch of it fails the test.
TEST_F(TunnelE2E, AServiceThatDiesWithARequestWaitingLeavesThePlugInWorking) {
    startPeer();
    ::mallopt(M_PERTURB, 0xa5);
    AppSide app(name);
    const auto started = app.call(QStringLiteral("start"), fullTunnelArgs());
    ASSERT_TRUE(started.isSuccess()) << started.errorMessage.toStdString();
    ASSERT_TRUE(app.call(QStringLiteral("startTrafficCounter")).isSuccess());
    const pid_t service = servicePid();
    ASSERT_NE(service, 0);
    // Taken before the service is touched, so the reconnect is searched for behind the stages of
    // the first start. The stop signal comes before the kill on purpose: a stopped process keeps
    // its connection open but answers nothing, which leaves a request pending.
    const qsizetype beforeLoss = app.stages.size();
    ::kill(service, SIGSTOP);
    QTest::qWait(600);  // the 200 ms sampling has sent a request that gets no answer
    ::kill(service, SIGKILL);
    // Longer than the 3 s time-out, and qWait runs the event loop, so the time-out of the
    // abandoned request really fires while freed memory is being filled. The 600 ms before it
    // belong to the stopped phase.
    QTest::qWait(3500);
    ::mallopt(M_PERTURB, 0);
    EXPECT_TRUE(app.call(QStringLiteral("getState")).isSuccess());

    // The plug-in brings the tunnel up again through a new service, which removes what the killed
    // one left.
    ASSERT_TRUE(app.waitForReconnect(beforeLoss)) << app.stages.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(pingPeer(1));
    ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    expectNothingLeft();
}

TEST_F(TunnelE2E, StartWhileOneRunsIsRefusedAndLeavesTheTunnelUp) {
    startPeer();
    AppSide app(name);
    ASSERT_TRUE(app.call(QStringLiteral("start"), fullTunnelArgs()).isSuccess());
    ASSERT_TRUE(app.waitForStage(QStringLiteral("connected")));

    const auto again = app.call(QStringLiteral("start"), fullTunnelArgs());
    EXPECT_TRUE(again.isError());
    // The code is checked as well as the failure, because a start can also fail with
    // INVALID_CONFIG or START_FAILED.
    EXPECT_EQ(again.errorCode, QStringLiteral("ALREADY_RUNNING"));

    // A second client, e.g. after a crash of the first, reports the running tunnel's stage; its
    // start without a stop first is refused too.
    AppSide other(name);
    // Compared without a wait: the constructor returns after "initialize" was answered, and by
    // then the running tunnel has to have been reported. This client has its own hub and plug-in
    // and shares only the service with the first.
    EXPECT_EQ(other.stages, QStringList{QStringLiteral("connected")});
    const auto second = other.call(QStringLiteral("start"), fullTunnelArgs());
    EXPECT_TRUE(second.isError());
    EXPECT_EQ(second.errorCode, QStringLiteral("ALREADY_RUNNING"));

    // The two refused starts must not have pushed a stage to the client that owns the tunnel, and
    // the ping shows that it still works.
    EXPECT_EQ(app.stages.last(), QStringLiteral("connected"));
    EXPECT_TRUE(pingPeer(1));
    ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    expectNothingLeft();
}

TEST_F(TunnelE2E, ANewClientReportsTheLeftServiceAndItsStartWaitsForThePreStop) {
    startPeer();
    std::unique_ptr<QProcess> client =
        rig->startInClient(qEnvironmentVariable("DORO_TUNNEL_HELPER"), {servicePath(), name});
    ASSERT_TRUE(client->waitForStarted(5000));
    client->write(QJsonDocument::fromVariant(fullTunnelArgs()).toJson(QJsonDocument::Compact));
    client->closeWriteChannel();
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += client->readAllStandardOutput();
            return out.contains("stage connected");
        },
        15000))
        << out.toStdString();
    ::kill(static_cast<pid_t>(client->processId()), SIGKILL);
    ASSERT_TRUE(client->waitForFinished(5000));
    // The whole answer of the old service is kept; its process id is compared with the new one's
    // at the end.
    const QString left = QString::fromLatin1(sc({QStringLiteral("queryex"), name}).out);

    // The new client's plug-in knows the tunnel the killed one left.
    AppSide app(name);
    EXPECT_EQ(app.stages, QStringList{QStringLiteral("connected")});
    EXPECT_EQ(app.call(QStringLiteral("stage")).value.toString(), QStringLiteral("connected"));
    EXPECT_EQ(app.call(QStringLiteral("getState")).value.toMap().value(QStringLiteral("stage")).toString(),
              QStringLiteral("connected"));

    // The app's pre-stop, and its start sent while the stop still runs: the start waits.
    std::optional<engine::MethodResponse> stopped;
    std::optional<engine::MethodResponse> started;
    // invokeMethod does not wait, so the stop and the start are both sent before the event loop
    // runs again. Using call() here would let the stop finish first and test nothing of the
    // waiting.
    app.control.invokeMethod(QStringLiteral("stop"), QVariantMap{{QStringLiteral("preserveConnectionIntent"), false}},
                             [&](const engine::MethodResponse& r) { stopped = r; });
    app.control.invokeMethod(QStringLiteral("start"), fullTunnelArgs(),
                             [&](const engine::MethodResponse& r) { started = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.has_value() && started.has_value(); }, 20000));
    EXPECT_EQ(stopped->value, QVariant(true));
    ASSERT_TRUE(started->isSuccess()) << started->errorMessage.toStdString();
    // Six stages are due: the one reported for the old tunnel, two for the stop and three for the
    // start. They need not have arrived when the answers did, hence the wait before the exact
    // comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.stages.size() >= 6; }, 15000))
        << app.stages.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(app.stages,
              (QStringList{QStringLiteral("connected"), QStringLiteral("disconnecting"), QStringLiteral("disconnected"),
                           QStringLiteral("prepare"), QStringLiteral("connecting"), QStringLiteral("connected")}));
    const QString now = QString::fromLatin1(sc({QStringLiteral("queryex"), name}).out);
    const QRegularExpression pid(QStringLiteral("PID\\s*:\\s*(\\d+)"));
    // A different process id proves that the start made a new service and did not take over the
    // one left behind.
    EXPECT_NE(pid.match(now).captured(1), pid.match(left).captured(1));
    EXPECT_TRUE(pingPeer(1));

    ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    expectNothingLeft();
}

TEST_F(TunnelE2E, BadConfigurationsAreRefusedWithNothingLeftBehind) {
    const QString peer = netns::makeKeyPair().publicKey;
    const QString endpoint = rig->endpointIp() + QStringLiteral(":51820");
    // Valid in itself. One case changes a line of it, and the last part of the test starts it
    // unchanged to reach an error that lies behind the checks of the text.
    const QString good = configText(clientKeys.privateKey, peer, QStringLiteral("10.7.0.0/16"), endpoint);
    struct Case {
        const char* what;
        QString config;
        const char* errorPart;
    };
    // Each case names a part of the error it must produce. The first smuggles a PostUp line in
    // through a value, which has to be refused as a key. The bad key is 40 characters plus "AA=",
    // 43 in all, where a WireGuard key in base64 has 44. The endpoint case puts a command where
    // the port belongs.
    const Case cases[] = {
        {"newline inside a value",
         configText(clientKeys.privateKey, peer, QStringLiteral("10.7.0.0/16\nPostUp = touch /run/x"), endpoint),
         "unknown key"},
        {"unknown key", QString(good).replace(QStringLiteral("MTU = 1342"), QStringLiteral("Table = 1234")),
         "unknown key"},
        {"bad key",
         configText(clientKeys.privateKey.left(40) + QStringLiteral("AA="), peer, QStringLiteral("10.7.0.0/16"),
                    endpoint),
         "invalid key"},
        {"bad endpoint",
         configText(clientKeys.privateKey, peer, QStringLiteral("10.7.0.0/16"),
                    rig->endpointIp() + QStringLiteral(";reboot")),
         "invalid endpoint"},
    };
    AppSide app(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One plug-in serves all the cases, so the list is emptied to compare the stages of this
        // case alone.
        app.stages.clear();
        const auto r = app.call(QStringLiteral("start"), startArgs(c.config, rig->endpointIp(), QString()));
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.errorCode, QStringLiteral("INVALID_CONFIG"));
        EXPECT_TRUE(r.errorMessage.contains(QLatin1String(c.errorPart))) << r.errorMessage.toStdString();
        // The error text reaches the app, so it must not repeat the private key, not even when the
        // key is what is wrong.
        EXPECT_FALSE(r.errorMessage.contains(clientKeys.privateKey.left(20)));
        // No "prepare" comes first: the text is refused before any work on a tunnel starts.
        EXPECT_EQ(app.stages, (QStringList{QStringLiteral("invalid"), QStringLiteral("disconnected")}));
        EXPECT_EQ(app.call(QStringLiteral("getState")).value.toMap().value(QStringLiteral("lastError")).toString(),
                  r.errorMessage);
        expectNothingLeft();
    }
    // The file the smuggled PostUp line would have created, which shows that the command was not
    // run.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/run/x")));

    // The service checks on its own what it is handed, whoever runs it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess service;
        service.start(servicePath(), {QStringLiteral("--name"), name});
        ASSERT_TRUE(service.waitForStarted(5000));
        const QVariantMap request{{QStringLiteral("config"), c.config},
                                  {QStringLiteral("serverIp"), rig->endpointIp()}};
        service.write(QJsonDocument::fromVariant(request).toJson(QJsonDocument::Compact));
        service.closeWriteChannel();
        ASSERT_TRUE(service.waitForFinished(10000));
        // The same exit code stands for a refused configuration here and for a refused name below;
        // the text on standard error tells which part was wrong.
        EXPECT_EQ(service.exitCode(), 2);
        const QByteArray err = service.readAllStandardError();
        EXPECT_TRUE(err.contains(c.errorPart)) << err.toStdString();
        expectNothingLeft();
    }
    // The name becomes part of file names under /run/doro-tunnel and the name of the interface.
    // The first would lead out of the directory; the second has 23 characters, while Linux allows
    // 15 for an interface.
    for (const QString& badName : {QStringLiteral("../evil"), QStringLiteral("a-name-that-is-too-long")}) {
        QProcess service;
        service.start(servicePath(), {QStringLiteral("--name"), badName});
        ASSERT_TRUE(service.waitForStarted(5000));
        service.closeWriteChannel();
        ASSERT_TRUE(service.waitForFinished(10000));
        EXPECT_EQ(service.exitCode(), 2) << badName.toStdString();
    }

    // A valid text the service still cannot bring up: the interface name is taken.
    ASSERT_TRUE(rig->runInClient(netns::program(QStringLiteral("ip")),
                                 {QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"), name,
                                  QStringLiteral("mode"), QStringLiteral("tun")})
                    .ok());
    // The baseline is taken again so that the device just added belongs to it. The final check
    // then also demands that the failed start left this foreign device in place.
    linksBefore = rig->clientLinks();
    routesBefore = rig->clientRoutes();
    app.stages.clear();
    const auto taken = app.call(QStringLiteral("start"), startArgs(good, rig->endpointIp(), QString()));
    ASSERT_TRUE(taken.isError());
    EXPECT_EQ(taken.errorCode, QStringLiteral("START_FAILED"));
    EXPECT_TRUE(taken.errorMessage.contains(QLatin1String("already exists"))) << taken.errorMessage.toStdString();
    EXPECT_EQ(app.stages,
              (QStringList{QStringLiteral("prepare"), QStringLiteral("invalid"), QStringLiteral("disconnected")}));
    expectNothingLeft();
}

// The manager's DNS servers go to the machine's resolver for the tunnel's link; a machine that
// offers no way to set them fails the connect with the reason instead of connecting without them.
TEST_F(TunnelE2E, TheTunnelsDnsIsSetTheWayTheMachineOffersOrTheConnectFails) {
    // The variable names a file in which calls of resolvconf are recorded. If it is set, the
    // successful path is tested; if it is not and the machine has no way to set DNS, the failing
    // path is. A machine with a way of its own but no recording skips the test.
    const QString calls = qEnvironmentVariable("DORO_RESOLVCONF_CALLS");
    const tunnel::LinkDns::Method method = tunnel::LinkDns::available();
    if (calls.isEmpty() && method != tunnel::LinkDns::Method::none)
        GTEST_SKIP() << "this machine sets DNS through " << tunnel::LinkDns::name(method).toStdString();
    startPeer();
    QVariantMap args = fullTunnelArgs();
    args[QStringLiteral("dnsServers")] = QStringList{QStringLiteral("10.7.0.53"), QStringLiteral("10.7.0.54")};
    args[QStringLiteral("splitDomains")] = QStringList{QStringLiteral("corp.example")};
    AppSide app(name);
    if (calls.isEmpty()) {
        // The service answers the start, then fails its bring-up with the reason.
        ASSERT_TRUE(app.call(QStringLiteral("start"), args).isSuccess());
        ASSERT_TRUE(app.waitForStage(QStringLiteral("invalid")));
        EXPECT_FALSE(app.stages.contains(QStringLiteral("connected")));
        const QString error =
            app.call(QStringLiteral("getState")).value.toMap().value(QStringLiteral("lastError")).toString();
        EXPECT_TRUE(error.contains(QLatin1String("cannot set the tunnel's DNS"))) << error.toStdString();
        // The reason is read while the service is still ending; its log is looked for after this
        // stage.
        ASSERT_TRUE(app.waitForStage(QStringLiteral("disconnected")));
        // The ended service's log is left for the app, with the reason in it.
        const QString log =
            app.call(QStringLiteral("getState")).value.toMap().value(QStringLiteral("serviceLog")).toString();
        EXPECT_TRUE(log.contains(QLatin1String("cannot set the tunnel's DNS"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("service %1 ended").arg(name))) << log.toStdString();
        expectNothingLeft();
        return;
    }
    ASSERT_EQ(method, tunnel::LinkDns::Method::resolvconf);
    ASSERT_TRUE(app.call(QStringLiteral("start"), args).isSuccess());
    ASSERT_TRUE(app.waitForStage(QStringLiteral("connected")));
    // Reads the file afresh on each use, and gives an empty text when it does not exist or cannot
    // be opened.
    auto recorded = [&] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The full comparison allows one call up to this point, with the servers in the given order
    // and no line for the split domain.
    EXPECT_EQ(recorded(), QStringLiteral("args: -a %1\nnameserver 10.7.0.53\nnameserver 10.7.0.54\nend\n").arg(name));
    ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    ASSERT_TRUE(app.waitForStage(QStringLiteral("disconnected")));
    // Only the end of the recording is compared, as the call that set the servers stands before
    // it. The last call must take back the entry made under the same name.
    EXPECT_TRUE(recorded().endsWith(QStringLiteral("args: -d %1 -f\nend\n").arg(name))) << recorded().toStdString();
    expectNothingLeft();
}

TEST_F(TunnelE2E, PeerThatNeverAnswersIsReportedUnhealthy) {
    // No peer runs behind the endpoint.
    const QString config = configText(clientKeys.privateKey, netns::makeKeyPair().publicKey,
                                      QStringLiteral("10.7.0.0/16"), rig->endpointIp() + QStringLiteral(":51820"));
    AppSide app(name);
    ASSERT_TRUE(app.call(QStringLiteral("start"), startArgs(config, rig->endpointIp(), QString())).isSuccess());
    // "connected" here means that the tunnel's interface is up, not that the peer has answered;
    // the missing handshake is reported later as an event of its own.
    ASSERT_TRUE(app.waitForStage(QStringLiteral("connected")));
    EXPECT_EQ(app.stages,
              (QStringList{QStringLiteral("prepare"), QStringLiteral("connecting"), QStringLiteral("connected")}));
    EXPECT_FALSE(pingPeer(1));

    // Allows 25 s because the verdict needs time without a handshake to pass; the stage list alone
    // would not show the trouble.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.eventsOf(QStringLiteral("connectionUnhealthy")).isEmpty(); }, 25000));
    const QVariantMap unhealthy = app.eventsOf(QStringLiteral("connectionUnhealthy")).first();
    EXPECT_EQ(unhealthy.value(QStringLiteral("reason")).toString(), QStringLiteral("no handshake with the peer"));
    EXPECT_EQ(unhealthy.value(QStringLiteral("isDmg")), QVariant(false));
    EXPECT_TRUE(app.eventsOf(QStringLiteral("connectionHealthy")).isEmpty());

    ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    EXPECT_EQ(app.stages.last(), QStringLiteral("disconnected"));
    expectNothingLeft();
}

TEST_F(TunnelE2E, AStopAndAStartAfterTheServiceWasReplacedConnectAgain) {
    startPeer();
    AppSide app(name);
    ASSERT_TRUE(app.call(QStringLiteral("start"), fullTunnelArgs()).isSuccess());
    ASSERT_TRUE(app.waitForStage(QStringLiteral("connected")));
    const pid_t service = servicePid();
    ASSERT_NE(service, 0);
    // Read before the kill: taken later, it might already include the "disconnected" that
    // waitForReconnect has to find.
    const qsizetype beforeLoss = app.stages.size();
    ::kill(service, SIGKILL);
    // The plug-in restarts the tunnel through a new service; the user then stops and starts it.
    ASSERT_TRUE(app.waitForReconnect(beforeLoss)) << app.stages.join(QLatin1Char(',')).toStdString();
    const auto stopped = app.call(QStringLiteral("stop"));
    ASSERT_TRUE(stopped.isSuccess()) << stopped.errorMessage.toStdString();
    const auto again = app.call(QStringLiteral("start"), fullTunnelArgs());
    ASSERT_TRUE(again.isSuccess()) << again.errorMessage.toStdString();
    // Looks at the last stage, because "connected" is in the list twice already, from the first
    // start and from the reconnect, and waitForStage would return at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.stages.last() == QLatin1String("connected"); }, 15000))
        << app.stages.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(pingPeer(1));
    ASSERT_TRUE(app.call(QStringLiteral("stop")).isSuccess());
    expectNothingLeft();
}

TEST_F(TunnelE2E, AControlSocketCountsAsReadyOnlyOnceItListens) {
    // wireguard-go binds its control socket (the file appears) a moment before it listens.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("/var/run/wireguard")));
    // The path comes from the client class itself, so the socket is bound exactly where
    // accepting() will look.
    const QByteArray path = QFile::encodeName(tunnel::UapiClient::socketPath(name));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating zero byte. The structure was zeroed by its
    // initializer, so the path copied next ends properly without further work.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    const tunnel::UapiClient uapi(name);
    // The socket file exists at this point, so a check for the file alone would say yes. A
    // connection to a Unix socket that is bound but not listening is refused, and that is the
    // difference asked for.
    EXPECT_FALSE(uapi.accepting()) << "bound, not listening";
    ASSERT_EQ(::listen(fd, 4), 0);
    // Nobody calls accept() here: once the socket listens, the kernel completes a connection into
    // its queue, which is enough for the answer to change.
    EXPECT_TRUE(uapi.accepting());
    ::close(fd);
    ::unlink(path.constData());
}

}  // namespace
