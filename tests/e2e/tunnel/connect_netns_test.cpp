// The main road of a connection end to end: the app's start-up, registrations and services with
// the real tunnel plug-in in this process, working in the rig's client namespace; the manager
// reached in the server namespace; a real WireGuard peer with responders behind it.
#include "plugins/tunnel/tunnel_plugin.h"
#include "pump.h"
#include "tests/support/netns/netns_rig.h"

#include "fake_manager.h"
#include "held_stream.h"

#include "doro/bindings/services/desktop_host_services.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/bindings/services/windows_vpn_stage_monitor.h"
#include "doro/main/startup.h"
#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/net/grpc_client.h"
#include "shared/net/repositories/network_mapping.h"
#include "shared/net/services/user_service.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/root_view.h"
#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/log.h"

#include "manager/v25/client.pb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

namespace pb = manager::v25::client;
using fake::FakeManager;
using fake::HeldStream;
using netns::NetnsRig;

// One port for three uses: the echo server listens on it, the manager names it as the probe port,
// and udpEcho() sends to it. They must agree, or the readiness probe gets no answer.
constexpr quint16 kEchoPort = 7001;
// The name under which the tunnel service is queried and its leftover files are looked for, so it
// has to match the one the app registers.
const QString kServiceName = QStringLiteral("doro_client");
// Stored before the start-up and compared by the scripted manager, so a connection also proves
// that the app sends the stored access token.
const QString kAccessToken = QStringLiteral("netns-access-5c1e9a");
const QString kRefreshToken = QStringLiteral("netns-refresh-8d20f4");

// Each node routes its own network, with a responder at its first address.
struct NodeSpec {
    const char* id;
    const char* name;
    const char* routed;
    const char* responder;
};
constexpr NodeSpec kNodeA{"node-a", "Alpha", "10.9.0.0/24", "10.9.0.1"};
constexpr NodeSpec kNodeB{"node-b", "Beta", "10.9.1.0/24", "10.9.1.1"};

QString outDir() { return qEnvironmentVariable("DORO_OUT_DIR"); }

// The node count matches the two nodes that scriptManager() lists.
NetworkInfo network() {
    NetworkInfo n;
    n.id = QStringLiteral("net-1");
    n.name = QStringLiteral("Office");
    n.tunnelType = QStringLiteral("wireguard");
    n.encryption = QStringLiteral("wireguard");
    n.availableNodeCount = 2;
    return n;
}

ServiceNodeInfo node(const NodeSpec& spec) {
    ServiceNodeInfo n;
    n.id = QString::fromUtf8(spec.id);
    n.name = QString::fromUtf8(spec.name);
    return n;
}

// The waits run the event loop: the app's tasks, the plug-in and the channels all live on it.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    return dorotest::pumpUntil(done, timeoutMs);
}

// Runs a task to its end on the event loop and returns its value, or nothing after the time-out.
// An empty result equals no expected value, so a plain comparison in a test also fails on a
// time-out.
template <class T>
std::optional<T> awaitValue(QCoro::Task<T> task, int timeoutMs = 30000) {
    auto out = std::make_shared<std::optional<T>>();
    // The task and the result slot are passed as parameters because those live in the coroutine's
    // frame, while captures would die with the temporary lambda. The slot is shared, so a task
    // that ends after the time-out still writes to valid memory.
    kit::spawn([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> { *o = co_await t; }(
                                                                             std::move(task), out),
               QStringLiteral("test"));
    pumpUntil([&] { return out->has_value(); }, timeoutMs);
    return *out;
}

// The same for a task without a value: false means that it did not end in time.
bool awaitDone(QCoro::Task<> task, int timeoutMs = 30000) {
    auto done = std::make_shared<bool>(false);
    kit::spawn(
        [](QCoro::Task<> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
            co_await t;
            *d = true;
        }(std::move(task), done),
        QStringLiteral("test"));
    return pumpUntil([&] { return *done; }, timeoutMs);
}

// What the process under test shows of itself: its display states and its log lines.
struct Observed {
    // The phases clear the states before a step they want to watch. The log is only added to, so a
    // phase compares counts taken before and after.
    std::vector<VpnDisplayState> states;
    QStringList log;
    int count(const QString& text) const {
        int n = 0;
        // Adds 0 or 1 per line: a line that holds the text twice still counts once.
        for (const QString& line : log) n += line.contains(text);
        return n;
    }
};

class ConnectNetns : public ::testing::Test {
protected:
    // Builds everything once, in an order where each step needs the ones before it: namespaces,
    // peer, manager, stored sign-in, host side, then the app's start-up. A failure is only noted
    // in skipReason or setUpError; SetUp() turns it into a skip or a failed test.
    static void SetUpTestSuite() {
        // available() fills skipReason. A reason that names neither root nor the tun device is
        // moved to setUpError, which leaves skipReason empty, so the test fails instead of being
        // skipped.
        if (!netns::available(&skipReason)) {
            // Without root or a tun device the rig cannot exist; as root it must.
            if (!skipReason.contains(QLatin1String("root")) && !skipReason.contains(QLatin1String("/dev/net/tun")))
                setUpError = std::exchange(skipReason, QString());
            return;
        }
        // Takes away the initial "not set up", which would otherwise skip the test.
        skipReason.clear();
        rig = std::make_unique<NetnsRig>();
        if (!rig->ok()) {
            setUpError = rig->error();
            return;
        }
        // From here on this thread, and every thread it starts (gRPC's, Qt's), works in the client
        // namespace.
        scope = std::make_unique<NetnsRig::ClientScope>(*rig);
        if (!scope->ok()) {
            setUpError = QStringLiteral("cannot enter the client namespace");
            return;
        }
        // The steps are chained with ||, so the first that fails ends the chain and its text is
        // the one left in error. Restricting both ranges to the tunnel means that a later ping
        // cannot succeed by another route.
        QString error;
        if (!rig->startPeer(QString(), &error) || !rig->startEchoServer(kEchoPort, &error) ||
            !rig->addServerAddress(QLatin1String(kNodeA.responder) + QStringLiteral("/32"), &error) ||
            !rig->addServerAddress(QLatin1String(kNodeB.responder) + QStringLiteral("/32"), &error) ||
            !rig->acceptOnlyThroughTunnel({QStringLiteral("10.7.0.0/16"), QStringLiteral("10.9.0.0/16")}, &error)) {
            setUpError = error;
            return;
        }
        // Taken once the rig is complete and before the app touches anything: this is the state
        // that a disconnect has to restore.
        linksBefore = rig->clientLinks();
        routesBefore = rig->clientRoutes();

        // The manager's gRPC server shares this process's threads, so it listens in the client
        // namespace on the veth address, and the app reaches it only through the server namespace.
        FakeManager::Options options;
        options.host = rig->clientVethIp().toStdString();
        manager = std::make_unique<FakeManager>(options);
        if (!manager->start()) {
            setUpError = QStringLiteral("the manager cannot listen");
            return;
        }
        const quint16 port = rig->forwardToClient(static_cast<quint16>(manager->port()), &error);
        // Port 0 stands for a failed forward; the reason is in error.
        if (port == 0) {
            setUpError = error;
            return;
        }
        managerAddress = rig->serverVethIp() + QLatin1Char(':') + QString::number(port);
        // The replies are in place before the app starts, so even its first call finds an answer.
        scriptManager();

        // What a sign-in left: the manager joined last and the session's tokens.
        data = new QTemporaryDir;
        // Set before this set-up first uses the store, so that a data path taken from this
        // variable leads to the temporary folder and not to the user's own.
        qputenv("XDG_DATA_HOME", data->path().toUtf8());
        doro::ConnectionHistoryManager(doro::KvStore::instance()).addLastConnection(managerAddress);
        doro::UserLoginStorage::setAccessToken(kAccessToken);
        doro::UserLoginStorage::setRefreshToken(kRefreshToken);

        // The host's side: the tunnel plug-in, the power events and the native dialog.
        hub = new engine::MessengerHub;
        plugin = new tunnel::TunnelPlugin(
            hub->nativeSide(), kit::Clock::instance(),
            tunnel::TunnelPlugin::Options{outDir() + QStringLiteral("/doro-tunnel-service"),
                                          QString::fromLatin1(tunnel::kTunnelChannelPrefix), 500});
        engine::EventChannel(hub->nativeSide(), QStringLiteral("power_events"))
            .setStreamHandler(
                {[](const QVariant&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::StreamError> {
                     // The sink arrives when the app subscribes. sleepAndResume() plays the host's
                     // power events through it, and a null sink there means that nobody listened.
                     power = std::move(sink);
                     return std::nullopt;
                 },
                 {}});
        dialog = new engine::MethodChannel(hub->nativeSide(), QStringLiteral("doro/native_dialog"));
        // Says yes to every dialog at once and keeps the message, so that a phase can check what
        // was asked.
        dialog->setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            confirms << call.arguments.toMap().value(QStringLiteral("message")).toString();
            result.success(true);
        });

        view = new engine::RootView;
        // The plug-in and both host handlers are registered by now, so calls made during the
        // start-up find someone to answer them.
        if (!awaitDone(doro::runStartup({}, hub->appSide(), view, outDir() + QStringLiteral("/data")))) {
            setUpError = QStringLiteral("the start-up did not end");
            return;
        }
        // Installed after the start-up, so lines written during it are not in observed.log. Each
        // line is handed on to the app's own log as well.
        kit::setLogSink([](kit::LogLevel level, const QString& tag, const QString& message) {
            observed.log << tag + QStringLiteral(": ") + message;
            doro::logUtil().log(message, level, tag);
        });
        displayWatch =
            controller()->vpnDisplayState().listen([](const VpnDisplayState& s) { observed.states.push_back(s); });
    }

    // Also runs when the set-up gave up half-way, so the client and the manager may not exist and
    // are checked first.
    static void TearDownTestSuite() {
        // The process ends with the suite: what outlives it here goes with the namespaces.
        displayWatch.cancel();
        kit::setLogSink({});
        // The client is shut down while the manager still runs, and only if it has a live channel.
        // The wait of 3000 ms leaves room beyond the 1000 ms that the shutdown itself is given.
        if (auto* client = kit::Deps::instance().tryFind<net::GrpcClient>(); client && client->liveChannel())
            awaitDone(client->shutdown(QStringLiteral("test"), std::chrono::milliseconds(1000)), 3000);
        if (manager) manager->stop();
        manager.reset();
        // The thread leaves the client namespace before the rig that owns it is taken down.
        scope.reset();
        rig.reset();
    }

    void SetUp() override {
        if (!skipReason.isEmpty()) GTEST_SKIP() << skipReason.toStdString();
        ASSERT_TRUE(setUpError.isEmpty()) << setUpError.toStdString();
    }

    // On failure the last 150 log lines are printed. The qMax covers a shorter log: 400 lines
    // start at 250, while 40 lines would give -110 and start at 0.
    void TearDown() override {
        if (HasFailure())
            for (const QString& line : observed.log.mid(qMax<qsizetype>(0, observed.log.size() - 150)))
                fprintf(stderr, "%s\n", qPrintable(line));
    }

    // Per ClientConnectTunnel: the request's key goes on the peer, and the asked node's
    // configuration comes back on a stream held open.
    static void scriptManager() {
        manager->setReply("GetGlobalConfiguration", FakeManager::Reply::ok(std::make_shared<pb::GlobalConfig>()));
        auto user = std::make_shared<pb::User::Info>();
        user->set_username("netns");
        manager->setReply("UserGet", FakeManager::Reply::ok(user));
        auto networks = std::make_shared<pb::Network::List>();
        *networks->add_network() = net::toMessage(network());
        manager->setReply("ClientListNetworks", FakeManager::Reply::ok(networks));
        auto nodes = std::make_shared<pb::ServiceNode::List>();
        *nodes->add_service_nodes() = net::toMessage(node(kNodeA));
        *nodes->add_service_nodes() = net::toMessage(node(kNodeB));
        manager->setReply("ClientListServiceNodes", FakeManager::Reply::ok(nodes));
        manager->setReply("ClientReport", FakeManager::Reply::ok());
        // One object follows all connection streams: the phases count the calls on it, cut the
        // open stream through it and see it close after the disconnect.
        held = std::make_shared<HeldStream>();
        const QString endpoint = rig->endpointIp() + QStringLiteral(":51820");
        const std::string peerKey = rig->peerKeys().publicKey.toStdString();
        const std::string peerIp = rig->peerTunnelIp().toStdString();
        const std::string clientIp = rig->clientTunnelIp().toStdString();
        // The address and key strings are read here and copied into the handler. The static rig
        // and held are not captured but reached at call time, so they have to outlive the
        // manager's last call.
        manager->setHandler("ClientConnectTunnel", [=](const FakeManager::Call& call) {
            // Both the cast to a reference and at(0) throw on a request of another type or an
            // empty list, so a wrong call cannot pass unnoticed.
            const auto& req = dynamic_cast<const pb::Connection_CreateReq&>(*call.requests.at(0));
            if (req.access_token() != kAccessToken.toStdString())
                return FakeManager::Reply::error(grpc::StatusCode::UNAUTHENTICATED, "no access token");
            // The peer takes the key of the latest request, so a reconnect with a new key works
            // and the previous key stops counting.
            if (!rig->replacePeerKey(QString::fromStdString(req.wg_public_key())))
                return FakeManager::Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "bad key");
            // Any id other than node-b, an empty one included, gets node A. The node id sent back
            // is the chosen node's own, which lets the phases see which one was really served.
            const NodeSpec& spec = req.service_node_id() == kNodeB.id ? kNodeB : kNodeA;
            auto m = std::make_shared<pb::Connection_Stream>();
            m->set_action(pb::Connection_Stream::ACTION_CONNECT);
            m->set_timestamp(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count());
            auto* c = m->mutable_online_config();
            c->set_service_endpoint(endpoint.toStdString());
            c->set_obfuscation(false);
            c->set_encryption("wireguard");
            c->set_tunnel_provider("wireguard");
            c->add_proxy_cidrs(spec.routed);
            c->set_probe_port(kEchoPort);
            c->set_network_id(req.network_id());
            c->set_service_node_id(spec.id);
            c->mutable_wireguard()->set_service_public_key(peerKey);
            c->mutable_wireguard()->set_service_virtual_ip(peerIp);
            c->mutable_wireguard()->set_client_virtual_ip(clientIp);
            // Sends the one configuration message and leaves the stream open; it then ends through
            // held or when the client closes it.
            return FakeManager::Reply::holdOpen(held, {m});
        });
    }

    static kit::Deps& deps() { return kit::Deps::instance(); }
    static VpnConnectionController* controller() { return deps().find<VpnConnectionController>(); }
    static WindowsVpnService* service() { return deps().find<WindowsVpnService>(); }
    // The first pair of parentheses gets the observable, the last reads its present value.
    static VpnDisplayState display() { return controller()->vpnDisplayState()(); }

    static netns::Run sc(const QString& verb) {
        return rig->runInClient(outDir() + QStringLiteral("/doro-tunnel-sc"), {verb, kServiceName});
    }
    // The pid of the running tunnel service, 0 when none.
    static int servicePid() {
        // Reads the number after "PID" and a colon with any spacing: "PID : 4321" gives 4321.
        // Output without such a line, as when the query fails, gives 0.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("PID\\s*:\\s*(\\d+)")).match(QString::fromLatin1(sc("queryex").out));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

    // Two echo requests 0.2 s apart, each with up to 2 s for its answer, sent by a process in the
    // client namespace.
    static bool ping(const QString& target) {
        return rig
            ->runInClient(netns::program(QStringLiteral("ping")),
                          {QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-i"), QStringLiteral("0.2"),
                           QStringLiteral("-W"), QStringLiteral("2"), target})
            .ok();
    }
    // A datagram to the echo port of `target` comes back unchanged.
    static bool udpEcho(const QString& target) {
        // The socket is made on this thread, which already works in the client namespace, so it
        // needs no helper process to use the tunnel. A datagram may get lost, so up to three are
        // sent with 2 s for each; a target that never answers costs about 6 s.
        QUdpSocket socket;
        const QByteArray probe = "echo-" + target.toLatin1();
        for (int attempt = 0; attempt < 3; ++attempt) {
            socket.writeDatagram(probe, QHostAddress(target), kEchoPort);
            if (socket.waitForReadyRead(2000)) {
                QByteArray reply(static_cast<int>(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(reply.data(), reply.size());
                return reply == probe;
            }
        }
        return false;
    }
    // Checks the peer's own tunnel address and the node's responder, each by ICMP and UDP. The
    // responder is reachable only if the node's network was routed, so this tells the two nodes
    // apart.
    static void expectTrafficThrough(const NodeSpec& spec) {
        EXPECT_TRUE(ping(rig->peerTunnelIp())) << spec.id;
        EXPECT_TRUE(ping(QLatin1String(spec.responder))) << spec.id;
        EXPECT_TRUE(udpEcho(rig->peerTunnelIp())) << spec.id;
        EXPECT_TRUE(udpEcho(QLatin1String(spec.responder))) << spec.id;
    }

    static QString connectedNodeId() {
        // With no connected node the id is empty, which no comparison with a node's id can match.
        const auto& n = controller()->connectedNode()();
        return n ? n->id : QString();
    }

    // Every call reached the manager from outside the client namespace.
    static void expectCallsFromServerNamespace() {
        const std::string from = "ipv4:" + rig->serverVethIp().toStdString() + ":";
        const auto calls = manager->calls();
        ASSERT_FALSE(calls.empty());
        for (const auto& call : calls) EXPECT_EQ(call.peer.rfind(from, 0), 0u) << call.method << " " << call.peer;
    }

    void connectToNodeA();
    void switchToNodeB();
    void survivesAStreamCut();
    void sleepAndResume();
    void disconnectLeavesNothing();

    // Starts non-empty, so a set-up that never got as far as clearing it leads to a skip and not
    // to a run on null pointers.
    static inline QString skipReason = QStringLiteral("not set up");
    static inline QString setUpError;
    static inline std::unique_ptr<NetnsRig> rig;
    static inline std::unique_ptr<NetnsRig::ClientScope> scope;
    static inline std::unique_ptr<FakeManager> manager;
    static inline std::shared_ptr<HeldStream> held;
    static inline QString managerAddress;
    // The app's data folder, the host's side and the root view stay to the end of the process: the
    // app's objects, registered for the process, point at them.
    static inline QTemporaryDir* data = nullptr;
    static inline engine::MessengerHub* hub = nullptr;
    static inline tunnel::TunnelPlugin* plugin = nullptr;
    static inline engine::MethodChannel* dialog = nullptr;
    static inline std::shared_ptr<engine::EventSink> power;
    static inline QStringList confirms;
    static inline engine::RootView* view = nullptr;
    static inline Observed observed;
    static inline kit::Subscription displayWatch;
    static inline QStringList linksBefore;
    static inline QStringList routesBefore;
};

void ConnectNetns::connectToNodeA() {
    // Join the stored manager and fetch the user, as the app does after its splash.
    auto* client = deps().find<net::GrpcClient>();
    ASSERT_EQ(awaitValue(client->initializeGrpcFromAddress(managerAddress, false)), net::GrpcInitErrorType::success);
    ASSERT_EQ(awaitValue(deps().find<net::UserService>()->getUserInfo()), true);
    // The stage monitor is made at its first lookup, as the home page makes it once it is ready.
    deps().find<BaseVpnStageMonitor>();
    ASSERT_TRUE(awaitDone(deps().find<WindowsVpnStageMonitor>()->startMonitoring()));

    ASSERT_TRUE(awaitDone(controller()->changeNetwork(network())));
    // Changing the network also loads its nodes; the two scripted ones have to be there before one
    // is chosen.
    ASSERT_EQ(controller()->serviceNodes.size(), 2);
    controller()->changeNode(node(kNodeA));
    // Cleared right before the connect, so that the first entry is the first state this connect
    // showed.
    observed.states.clear();
    const auto connected = awaitValue(controller()->userConnect(), 45000);
    ASSERT_EQ(connected, true);
    // The result of userConnect() and the shown state are separate, so the state is waited for and
    // not read at once.
    ASSERT_TRUE(pumpUntil([] { return display() == VpnDisplayState::connected; }));
    ASSERT_FALSE(observed.states.empty());
    EXPECT_EQ(observed.states.front(), VpnDisplayState::connecting);
    EXPECT_EQ(observed.states.back(), VpnDisplayState::connected);
    // The readiness probe answered at the first try: no rebuild.
    EXPECT_TRUE(service()->session().readinessCompleted);
    EXPECT_FALSE(service()->session().readinessRebuildAttempted);
    EXPECT_EQ(observed.count(QStringLiteral("initial readiness finished probePassed=true")), 1);
    EXPECT_EQ(connectedNodeId(), QLatin1String(kNodeA.id));
    EXPECT_EQ(held->callCount(), 1);
    // Compares both ends: the key the peer now accepts must be the public key that the app holds.
    EXPECT_EQ(rig->peerClientKey(), deps().find<VirtualNetwork>()->clientPubKey);
    EXPECT_NE(servicePid(), 0);

    expectTrafficThrough(kNodeA);
    const qint64 received = TrafficStatsManager::instance().sessionReceivedBytes();
    // The counters need not have caught up when the pings return, so they are polled on the event
    // loop.
    EXPECT_TRUE(pumpUntil([&] { return TrafficStatsManager::instance().sessionReceivedBytes() > 0; }, 5000));
    EXPECT_TRUE(ping(QLatin1String(kNodeA.responder)));
    EXPECT_TRUE(pumpUntil([&] { return TrafficStatsManager::instance().sessionReceivedBytes() > received; }, 5000))
        << received;
    expectCallsFromServerNamespace();
}

void ConnectNetns::switchToNodeB() {
    // Both values are taken before the switch, since the checks below are about change: exactly
    // one more stream and another service process.
    const int pidBefore = servicePid();
    const int streamsBefore = held->callCount();
    // As the tray asks it: confirmed on the native dialog, switched on the service, then shown.
    const auto confirmed = awaitValue(deps().find<NativeDialogService>()->showConfirm(
        QStringLiteral("Switch to Beta?"), QStringLiteral("Confirm"), QStringLiteral("Cancel")));
    ASSERT_EQ(confirmed, true);
    // The whole list is compared, so this must be the first and only question since the process
    // started.
    EXPECT_EQ(confirms, QStringList{QStringLiteral("Switch to Beta?")});
    const auto result =
        awaitValue(service()->switchNode(false, QStringLiteral("net-1"), QLatin1String(kNodeB.id)), 45000);
    // A time-out gives an empty result, which must be ruled out before its fields are read.
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok) << result->reason.toStdString();
    // The service has already switched by itself; this brings the controller's chosen node in line
    // with it.
    controller()->changeNode(node(kNodeB));
    ASSERT_TRUE(pumpUntil([] { return display() == VpnDisplayState::connected; }));
    EXPECT_EQ(connectedNodeId(), QLatin1String(kNodeB.id));
    EXPECT_EQ(deps().find<VirtualNetwork>()->routedNetwork, QLatin1String(kNodeB.routed));
    EXPECT_EQ(held->callCount(), streamsBefore + 1);
    // Another configuration: the tunnel was rebuilt.
    const int pidAfter = servicePid();
    EXPECT_NE(pidAfter, 0);
    EXPECT_NE(pidAfter, pidBefore);
    expectTrafficThrough(kNodeB);
}

void ConnectNetns::survivesAStreamCut() {
    const int pidBefore = servicePid();
    const int streamsBefore = held->callCount();
    observed.states.clear();
    // Ends the open stream from the manager's side with a status that reads as a passing outage.
    // The assertion also makes sure that there was a stream to cut.
    ASSERT_TRUE(held->fail(grpc::Status(grpc::StatusCode::UNAVAILABLE, "manager restarting")));
    ASSERT_TRUE(pumpUntil([] { return display() == VpnDisplayState::reconnecting; }, 10000));
    // Both conditions are needed: a new stream may open before the display has followed, and the
    // connected state alone would not show that a new stream was made.
    ASSERT_TRUE(
        pumpUntil([&] { return held->callCount() > streamsBefore && display() == VpnDisplayState::connected; }, 20000));
    // The same configuration on a healthy tunnel: nothing stopped, nothing started.
    EXPECT_EQ(servicePid(), pidBefore);
    EXPECT_EQ(connectedNodeId(), QLatin1String(kNodeB.id));
    ASSERT_FALSE(observed.states.empty());
    EXPECT_EQ(observed.states.back(), VpnDisplayState::connected);
    expectTrafficThrough(kNodeB);
}

void ConnectNetns::sleepAndResume() {
    // Without a subscriber the sink is null, and the calls below would crash instead of failing
    // with a message.
    ASSERT_TRUE(power) << "the app does not listen to power events";
    // The log keeps the lines of earlier phases, so the counts before the events serve as the
    // base.
    const int duplicates = observed.count(QStringLiteral("System resume ignored, duplicate event"));
    const int resumes = observed.count(QStringLiteral("System resumed,"));
    const int pidBefore = servicePid();
    power->success(QStringLiteral("suspend"));
    power->success(QStringLiteral("resume"));
    // The second resume comes straight after the first: it must be logged as a duplicate and not
    // be handled again.
    power->success(QStringLiteral("resume"));
    ASSERT_TRUE(pumpUntil([&] {
        return observed.count(QStringLiteral("System resume ignored, duplicate event")) == duplicates + 1 &&
               observed.count(QStringLiteral("System resumed,")) == resumes + 1;
    }));
    // The wait above ends as soon as the counts fit. This pause gives a wrongly handled second
    // resume time to show, and the count is then checked again.
    QTest::qWait(300);
    EXPECT_EQ(observed.count(QStringLiteral("System resumed,")), resumes + 1);
    ASSERT_TRUE(pumpUntil([] { return display() == VpnDisplayState::connected; }, 20000));
    // The same pid means that the tunnel service ran on through sleep and resume.
    EXPECT_EQ(servicePid(), pidBefore);
    expectTrafficThrough(kNodeB);
}

void ConnectNetns::disconnectLeavesNothing() {
    ASSERT_EQ(awaitValue(controller()->userDisconnect(), 30000), true);
    ASSERT_TRUE(pumpUntil([] { return display() == VpnDisplayState::disconnected; }));
    // The stream ended at the manager.
    EXPECT_TRUE(pumpUntil([] { return held->openCount() == 0; }, 5000)) << held->openCount();
    // The service and its helpers may need a moment to end after the display says disconnected, so
    // the list is polled for up to 8 s.
    EXPECT_TRUE(pumpUntil([] { return rig->clientProcesses().isEmpty(); }, 8000))
        << "processes left in the client namespace";
    (void)pumpUntil([] { return rig->clientLinks() == linksBefore && rig->clientRoutes() == routesBefore; }, 3000);
    // The wait above drops its result on purpose: on a mismatch these comparisons print both
    // lists.
    EXPECT_EQ(rig->clientLinks(), linksBefore);
    EXPECT_EQ(rig->clientRoutes(), routesBefore);
    // QDir::System is needed to list sockets and other special files, which QDir::Files alone
    // leaves out.
    const QStringList files = QDir(QStringLiteral("/run/doro-tunnel"))
                                  .entryList({kServiceName + QStringLiteral(".*")}, QDir::Files | QDir::System);
    EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/run/wireguard/") + kServiceName + QStringLiteral(".sock")));
    const netns::Run query = sc(QStringLiteral("queryex"));
    // A query that could not run at all would also exit with an error, so the text of the answer
    // is required as well.
    EXPECT_TRUE(query.exitCode != 0 && query.out.contains("FAILED 1060")) << query.out.toStdString();
    // The peer's address lies in a range accepted only through the tunnel, so silence here shows
    // that the tunnel is gone.
    EXPECT_FALSE(ping(rig->peerTunnelIp()));
}

// One test and not five, because each phase starts from the connection the one before it left. An
// ASSERT inside a phase returns only from that phase, so the wrapper is what stops the rest from
// running on a broken state.
TEST_F(ConnectNetns, ConnectSwitchStreamCutResumeAndDisconnect) {
    ASSERT_NO_FATAL_FAILURE(connectToNodeA());
    ASSERT_NO_FATAL_FAILURE(switchToNodeB());
    ASSERT_NO_FATAL_FAILURE(survivesAStreamCut());
    ASSERT_NO_FATAL_FAILURE(sleepAndResume());
    ASSERT_NO_FATAL_FAILURE(disconnectLeavesNothing());
}

}  // namespace
