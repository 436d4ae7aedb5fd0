// Connect press to the display's "connected", through the app's start-up, tunnel service and
// the real tunnel plug-in in the netns rig, against the same interface brought up by hand
// (wireguard-go, wg, ip; same keys, addresses and routes) to its first UDP echo. Prints the
// medians of N runs (default 5), their ratio (goal: at most 1.5) and the app's split: ping (the
// connect gate, the manager ping and the stream open), first configuration, plug-in start,
// readiness probe, display; and when the parts of the plug-in's start happened (ms since the
// press; the service's cleanup may overlap the steps before it).
//   build/bench/connect/connect_bench [N]      as root
#include "plugins/tunnel/tunnel_plugin.h"
#include "tests/support/netns/netns_rig.h"

#include "fake_manager.h"
#include "held_stream.h"

#include "doro/main/startup.h"
#include "shared/common/manager/connection_history_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"
#include "shared/modules/connection/vpn_connection_controller.h"
#include "shared/net/grpc_client.h"
#include "shared/net/linked_wire.h"
#include "shared/net/manager_wire.h"

#include "engine/binary_messenger.h"
#include "engine/root_view.h"
#include "kit/async.h"
#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/log.h"

#include "manager/v25/client.pb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

namespace pb = manager::v25::client;
using fake::FakeManager;
using netns::NetnsRig;

// The echo server listens here, the configuration names it as the probe port, and the manual run
// sends to it, so both sides are timed against the same responder.
constexpr quint16 kEchoPort = 7001;
// Used for the rig's accept rule, the app's configuration and the manual route alike. A different
// range on one side would make the two set-ups unequal.
constexpr const char* kRouted = "10.9.0.0/24";
const QString kAccessToken = QStringLiteral("bench-access-71c2");

// An empty variable counts as unset and gives the directory compiled in. The tunnel service binary
// and the app's data are both looked up below the result.
QString outDir() {
    const QString env = qEnvironmentVariable("DORO_OUT_DIR");
    return env.isEmpty() ? QStringLiteral(DORO_BENCH_OUT_DIR) : env;
}

// Runs this thread's event loop while it waits, since the app's coroutines, timers and sockets
// make no progress otherwise. The condition is tested before the time limit, so one that already
// holds succeeds at once. processEvents returns when nothing is pending, so this polls without
// sleeping and notices a change quickly, at the price of a busy core.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The flag is shared because a timeout doesn't cancel the task: the coroutine may still write to
// it after this function has returned. If the task throws, the flag isn't set.
bool awaitDone(QCoro::Task<> task, int timeoutMs) {
    auto done = std::make_shared<bool>(false);
    // Task and flag are passed as parameters, which are kept in the coroutine's frame. Captures
    // would live in the lambda object, a temporary that is gone by the time the coroutine resumes.
    kit::spawn(
        [](QCoro::Task<> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
            co_await t;
            *d = true;
        }(std::move(task), done),
        QStringLiteral("bench"));
    return pumpUntil([&] { return *done; }, timeoutMs);
}

// Takes a copy because it sorts. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. An
// empty list gives 0, which is what the report shows for a part that no run logged.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The times (ms since the press) at which the app logged the lines that end each step.
struct Marks {
    // Valid from the press until the app shows "connected". Outside that span onLine drops every
    // line.
    QElapsedTimer clock;
    std::map<QString, double> at;
    // Finds the steps by fixed pieces of the app's log messages, so rewording one of those
    // messages loses its mark without an error: a step then shows as 0 ms. The step names must
    // match the ones runBench looks up.
    void onLine(const QString& line) {
        static const std::pair<const char*, const char*> kSteps[] = {
            {"ping", "ResilientGrpcStream connected"},
            {"first configuration", "setup completed by online config"},
            {"plug-in", "readiness probe window"},
            {"probe", "initial readiness finished"},
        };
        if (!clock.isValid()) return;
        // The first matching line of a run wins, so a message repeated by a retry doesn't move the
        // mark.
        for (const auto& [step, text] : kSteps)
            if (line.contains(QLatin1String(text)) && !at.count(QLatin1String(step)))
                at[QLatin1String(step)] = clock.nsecsElapsed() / 1e6;
        for (const auto& [part, text] : kPluginParts)
            if (line.contains(QLatin1String(text)) && !at.count(QLatin1String(part)))
                at[QLatin1String(part)] = clock.nsecsElapsed() / 1e6;
    }
    // The lines that mark the parts of the plug-in's start.
    static constexpr std::pair<const char*, const char*> kPluginParts[] = {
        {"service cleanup begins", "cleanup WireGuard service"},
        {"old service removed", "[WindowsVpn] service delete"},
        {"tunnel initialize", "ConnectionFacade initialize started"},
    };
};
// Global so that the log sink, which captures nothing, can reach it. runBench clears it before
// each press.
Marks g_marks;

// Gives the app the same endpoint, peer key, client address and routed range that manualRun sets
// with wg and ip. The network id is echoed from the request, while node-a must stay equal to the
// node that scriptManager lists.
std::shared_ptr<pb::Connection_Stream> configuration(const NetnsRig& rig, const std::string& network) {
    auto m = std::make_shared<pb::Connection_Stream>();
    m->set_action(pb::Connection_Stream::ACTION_CONNECT);
    m->set_timestamp(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto* c = m->mutable_online_config();
    c->set_service_endpoint((rig.endpointIp() + QStringLiteral(":51820")).toStdString());
    c->set_encryption("wireguard");
    c->set_tunnel_provider("wireguard");
    c->add_proxy_cidrs(kRouted);
    c->set_probe_port(kEchoPort);
    c->set_network_id(network);
    c->set_service_node_id("node-a");
    c->mutable_wireguard()->set_service_public_key(rig.peerKeys().publicKey.toStdString());
    c->mutable_wireguard()->set_service_virtual_ip(rig.peerTunnelIp().toStdString());
    c->mutable_wireguard()->set_client_virtual_ip(rig.clientTunnelIp().toStdString());
    return m;
}

// The connect handler keeps a reference to the rig, so the rig must outlive the manager; runBench
// declares it first, and it is therefore destroyed last.
void scriptManager(FakeManager& manager, NetnsRig& rig, std::shared_ptr<fake::HeldStream> held) {
    manager.setReply("GetGlobalConfiguration", FakeManager::Reply::ok(std::make_shared<pb::GlobalConfig>()));
    auto user = std::make_shared<pb::User::Info>();
    user->set_username("bench");
    manager.setReply("UserGet", FakeManager::Reply::ok(user));
    auto networks = std::make_shared<pb::Network::List>();
    auto* n = networks->add_network();
    n->set_id("net-1");
    n->set_name("Office");
    n->set_tunnel_type("wireguard");
    n->set_encryption("wireguard");
    n->set_available_node_count(1);
    manager.setReply("ClientListNetworks", FakeManager::Reply::ok(networks));
    auto nodes = std::make_shared<pb::ServiceNode::List>();
    auto* node = nodes->add_service_nodes();
    node->set_id("node-a");
    node->set_name("Alpha");
    manager.setReply("ClientListServiceNodes", FakeManager::Reply::ok(nodes));
    manager.setReply("ClientReport", FakeManager::Reply::ok());
    manager.setHandler("ClientConnectTunnel", [&rig, held](const FakeManager::Call& call) {
        const auto& req = dynamic_cast<const pb::Connection_CreateReq&>(*call.requests.at(0));
        // The peer has to know the client's new public key before the configuration goes out, or
        // it would ignore the handshake that the app starts on receiving it.
        if (!rig.replacePeerKey(QString::fromStdString(req.wg_public_key())))
            return FakeManager::Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "bad key");
        return FakeManager::Reply::holdOpen(held, {configuration(rig, req.network_id())});
    });
}

// The same interface by hand: wireguard-go, its key and peer, address, link and route, then UDP
// echoes until the first comes back through the tunnel. Answers the milliseconds it took.
std::optional<double> manualRun(NetnsRig& rig, const QString& iface) {
    // Each run uses a fresh key pair and registers it with the peer before the clock starts, so
    // neither is part of the measured time.
    const netns::KeyPair keys = netns::makeKeyPair();
    if (!rig.replacePeerKey(keys.publicKey)) return std::nullopt;
    // wg takes the private key as a file path and not as an argument, hence the file. The rig's id
    // is in the name so that rigs with different ids don't share it.
    const QString keyFile = QStringLiteral("/run/doro-bench-%1.key").arg(rig.id());
    {
        // The enclosing block closes the file, which flushes it before wg reads it.
        QFile f(keyFile);
        if (!f.open(QIODevice::WriteOnly)) return std::nullopt;
        // Access is narrowed to the owner before the key is written, not after.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(keys.privateKey.toLatin1() + '\n');
    }
    const QString ip = netns::program(QStringLiteral("ip"));
    const QString wg = netns::program(QStringLiteral("wg"));
    QElapsedTimer t;
    t.start();
    QProcess daemon;
    daemon.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("error"));
        return env;
    }());
    // -f keeps wireguard-go in the foreground. Without it the program moves to a background
    // process, and the terminate() below would not reach it.
    daemon.start(netns::program(QStringLiteral("wireguard-go")), {QStringLiteral("-f"), iface});
    if (!daemon.waitForStarted(5000)) return std::nullopt;
    // wg talks to the daemon through this socket, so configuring has to wait until it exists.
    const bool up = pumpUntil(
        [&] { return QFileInfo::exists(QStringLiteral("/run/wireguard/") + iface + QStringLiteral(".sock")); }, 5000);
    // A command counts as done if it ends within 10 s, without a crash and with exit code 0; one
    // that can't be started fails too.
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // The && chain stops at the first failure, and its order matters: the kernel refuses a route
    // through a link that is down, so the link comes up before the route is added.
    const bool configured =
        up &&
        run(wg, {QStringLiteral("set"), iface, QStringLiteral("private-key"), keyFile, QStringLiteral("peer"),
                 rig.peerKeys().publicKey, QStringLiteral("endpoint"), rig.endpointIp() + QStringLiteral(":51820"),
                 QStringLiteral("allowed-ips"),
                 rig.peerTunnelIp() + QStringLiteral("/32,10.7.0.0/16,") + QLatin1String(kRouted)}) &&
        run(ip, {QStringLiteral("address"), QStringLiteral("add"), rig.clientTunnelIp() + QStringLiteral("/16"),
                 QStringLiteral("dev"), iface}) &&
        run(ip, {QStringLiteral("link"), QStringLiteral("set"), iface, QStringLiteral("mtu"), QStringLiteral("1342"),
                 QStringLiteral("up")}) &&
        run(ip, {QStringLiteral("route"), QStringLiteral("add"), QLatin1String(kRouted), QStringLiteral("dev"), iface});
    // wg has read the key by now, and the file goes away whether or not the configuration worked.
    QFile::remove(keyFile);
    std::optional<double> took;
    if (configured) {
        QUdpSocket socket;
        const QByteArray probe = "manual-" + rig.id().toLatin1();
        // Up to 100 datagrams, each given 100 ms, so it gives up after about 10 s. The clock has
        // run since before the daemon started, so a lost datagram counts: if the first gets no
        // answer and the second is answered after 3 ms, the result grows by about 103 ms.
        for (int attempt = 0; attempt < 100 && !took; ++attempt) {
            socket.writeDatagram(probe, QHostAddress(rig.peerTunnelIp()), kEchoPort);
            if (socket.waitForReadyRead(100)) took = t.nsecsElapsed() / 1e6;
        }
    }
    // Asks first and kills after 3 s, then waits for the link to vanish so that it isn't left
    // beside the app's next connection.
    daemon.terminate();
    if (!daemon.waitForFinished(3000)) {
        daemon.kill();
        daemon.waitForFinished(3000);
    }
    pumpUntil([&] { return !rig.clientLinks().contains(iface); }, 3000);
    return took;
}

}  // namespace

namespace {

// The benchmark; main() reports what a failed set-up threw.
int runBench(int argc, char** argv) {
    // Both variables must be set before QApplication is constructed, because Qt picks its platform
    // plug-in there. A platform chosen by the caller is kept. The bus address leads nowhere, which
    // keeps the app off the user's desktop session.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-doro-bus");
    QApplication app(argc, argv);
    net::ManagerWire::use(net::linkedWire());
    // toInt() gives 0 for text that isn't a number, and max() lifts that to 1: "abc" or "-3" means
    // one run, no argument means five.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QString why;
    if (!netns::available(&why)) {
        std::fprintf(stderr, "connect_bench: %s\n", qPrintable(why));
        return 1;
    }
    NetnsRig rig;
    if (!rig.ok()) {
        std::fprintf(stderr, "connect_bench: %s\n", qPrintable(rig.error()));
        return 1;
    }
    // This thread and all it starts work in the client namespace; the manager is reached only
    // through the server namespace.
    NetnsRig::ClientScope scope(rig);
    QString error;
    // Each step is tried only if the one before it worked, and the client namespace has to be
    // entered before the peer and the echo server are started.
    if (!scope.ok() || !rig.startPeer(QString(), &error) || !rig.startEchoServer(kEchoPort, &error) ||
        !rig.acceptOnlyThroughTunnel({QStringLiteral("10.7.0.0/16"), QString::fromLatin1(kRouted)}, &error)) {
        std::fprintf(stderr, "connect_bench: %s\n", qPrintable(error));
        return 1;
    }
    FakeManager::Options options;
    options.host = rig.clientVethIp().toStdString();
    FakeManager manager(options);
    if (!manager.start()) return 1;
    // The manager listens on the client's veth address, but the app is given the server's address
    // with this forwarded port, so its calls cross the link between the namespaces. Port 0 means
    // the forwarding failed.
    const quint16 port = rig.forwardToClient(static_cast<quint16>(manager.port()), &error);
    if (port == 0) return 1;
    auto held = std::make_shared<fake::HeldStream>();
    scriptManager(manager, rig, held);
    const QString address = rig.serverVethIp() + QLatin1Char(':') + QString::number(port);

    // The app module as the host runs it, signed in already.
    auto* data = new QTemporaryDir;  // kept to the end of the process: the logger writes there
    // Set before the key-value store is first used below, so a lookup of XDG_DATA_HOME from here
    // on finds the temporary directory and not the user's own.
    qputenv("XDG_DATA_HOME", data->path().toUtf8());
    doro::ConnectionHistoryManager(doro::KvStore::instance()).addLastConnection(address);
    doro::UserLoginStorage::setAccessToken(kAccessToken);
    doro::UserLoginStorage::setRefreshToken(kAccessToken);
    // The plug-in gets one side of the hub and the app the other. The plug-in is created before
    // runStartup, so it is already there when the app starts to send.
    auto* hub = new engine::MessengerHub;
    new tunnel::TunnelPlugin(hub->nativeSide(), kit::Clock::instance(),
                             tunnel::TunnelPlugin::Options{outDir() + QStringLiteral("/doro-tunnel-service"),
                                                           QString::fromLatin1(tunnel::kTunnelChannelPrefix), 1000},
                             hub);
    auto* view = new engine::RootView;
    if (!awaitDone(doro::runStartup({}, hub->appSide(), view, outDir() + QStringLiteral("/data")), 30000)) return 1;
    // Each line goes to the marks first and then on to the app's own log, which stays complete.
    // The sink is set once start-up has finished, so lines from start-up don't pass through it.
    kit::setLogSink([](kit::LogLevel level, const QString& tag, const QString& message) {
        g_marks.onLine(message);
        doro::logUtil().log(message, level, tag);
    });
    kit::Deps& deps = kit::Deps::instance();
    auto* controller = deps.find<VpnConnectionController>();
    // Runs on the spot and yields a bool. After a timeout the optional is still empty, and an
    // empty optional never equals success, so a timeout and an error both count as not joined.
    const auto joined = [&] {
        auto out = std::make_shared<std::optional<net::GrpcInitErrorType>>();
        kit::spawn(
            [](QCoro::Task<net::GrpcInitErrorType> t,
               std::shared_ptr<std::optional<net::GrpcInitErrorType>> o) -> QCoro::Task<> {
                *o = co_await t;
            }(deps.find<net::GrpcClient>()->initializeGrpcFromAddress(address, false), out),
            QStringLiteral("bench"));
        pumpUntil([&] { return out->has_value(); }, 30000);
        return *out == net::GrpcInitErrorType::success;
    }();
    // Repeats by hand the network that scriptManager lists; the id, type and encryption in the two
    // places have to agree.
    NetworkInfo network;
    network.id = QStringLiteral("net-1");
    network.name = QStringLiteral("Office");
    network.tunnelType = QStringLiteral("wireguard");
    network.encryption = QStringLiteral("wireguard");
    network.availableNodeCount = 1;
    if (!joined || !awaitDone(controller->changeNetwork(network), 30000)) return 1;

    std::vector<double> appMs, manualMs;
    std::map<QString, std::vector<double>> split;
    for (int i = 0; i < runs; ++i) {
        // Old marks go before the clock starts. Otherwise the first-match rule in onLine would
        // keep the previous run's times.
        g_marks.at.clear();
        g_marks.clock.start();
        // The connect is started and not awaited: the run ends when the display shows "connected",
        // not when userConnect returns.
        kit::spawn(
            [](VpnConnectionController* c) -> QCoro::Task<> {
                auto t = c->userConnect();
                co_await std::move(t);
            }(controller),
            QStringLiteral("bench connect"));
        if (!pumpUntil([&] { return controller->vpnDisplayState()() == VpnDisplayState::connected; }, 45000)) {
            std::fprintf(stderr, "connect_bench: run %d did not connect\n", i + 1);
            return 1;
        }
        const double total = g_marks.clock.nsecsElapsed() / 1e6;
        // Stops the marks before the disconnect below, whose log lines would otherwise be taken
        // for steps of this connect.
        g_marks.clock.invalidate();
        appMs.push_back(total);
        double last = 0;
        // Turns times since the press into durations. Marks at 120, 150, 400 and 450 ms with a
        // total of 460 give 120, 30, 250, 50 and 10 for display, so one run's parts add up to its
        // total. A missing mark takes the previous time: that step gets 0, and the next one
        // absorbs its duration.
        for (const char* step : {"ping", "first configuration", "plug-in", "probe"}) {
            const double at = g_marks.at.count(QLatin1String(step)) ? g_marks.at[QLatin1String(step)] : last;
            split[QLatin1String(step)].push_back(at - last);
            last = at;
        }
        split[QStringLiteral("display")].push_back(total - last);
        // These stay as times since the press and are not differences. A run that missed a part
        // adds no sample, so its median covers just the runs that logged it.
        for (const auto& [part, text] : Marks::kPluginParts)
            if (g_marks.at.count(QLatin1String(part)))
                split[QLatin1String(part)].push_back(g_marks.at[QLatin1String(part)]);
        kit::spawn(
            [](VpnConnectionController* c) -> QCoro::Task<> {
                auto t = c->userDisconnect();
                co_await std::move(t);
            }(controller),
            QStringLiteral("bench disconnect"));
        // The cooldown between connects is the app's own, not part of a run.
        pumpUntil([&] { return controller->vpnDisplayState()() == VpnDisplayState::disconnected; }, 30000);
        // The manual run uses the same routed range and the same peer, so the app's tunnel
        // processes must have ended before it begins.
        pumpUntil([&] { return rig.clientProcesses().isEmpty(); }, 10000);
        // Waits by pumping and not by sleeping, so the app's own timers keep running during the
        // pause.
        QElapsedTimer cooldown;
        cooldown.start();
        pumpUntil([&] { return cooldown.elapsed() > 3500; }, 5000);

        // App and manual runs alternate, so a slow spell on the machine tends to affect both
        // medians. The peer's key is replaced here and again at the app's next connect.
        const std::optional<double> manual = manualRun(rig, rig.interfaceName(QStringLiteral("m")));
        if (!manual) {
            std::fprintf(stderr, "connect_bench: the manual run %d got no echo\n", i + 1);
            return 1;
        }
        manualMs.push_back(*manual);
    }

    const double a = median(appMs), m = median(manualMs);
    std::printf("connect_bench: %d runs, medians\n", runs);
    std::printf("  app: connect press to connected   %8.1f ms\n", a);
    // Each step has its own median, so these lines need not add up to the app's median above them.
    for (const char* step : {"ping", "first configuration", "plug-in", "probe", "display"})
        std::printf("    %-20s             %8.1f ms\n", step, median(split[QLatin1String(step)]));
    std::printf("  plug-in start, ms since the press:\n");
    // operator[] creates an empty list for a part that was never logged, which prints as 0.0.
    for (const auto& [part, text] : Marks::kPluginParts)
        std::printf("    %-24s         %8.1f ms\n", part, median(split[QLatin1String(part)]));
    std::printf("  by hand: wireguard-go to first echo %8.1f ms\n", m);
    // Medians of 300 and 240 ms print as 1.25x. The goal is shown and not enforced: the exit code
    // is 0 whatever the ratio.
    std::printf("  ratio %.2fx (goal: at most 1.50x)\n", m > 0 ? a / m : 0.0);
    // Output to a pipe is buffered, so the results are pushed out before the shutdown, where a
    // hang or crash could lose them.
    std::fflush(stdout);
    // The rig's namespaces go with it; the app's objects live to the process's end.
    if (auto* client = deps.tryFind<net::GrpcClient>(); client && client->liveChannel())
        awaitDone(client->shutdown(QStringLiteral("bench"), std::chrono::milliseconds(1000)), 3000);
    // Stopped after the client has had its chance to shut down, so the client doesn't see its
    // server vanish first.
    manager.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Catching here also makes sure the stack is unwound, so the rig's destructor runs. An
    // uncaught exception may end the process without that and leave the namespaces behind.
    try {
        return runBench(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "connect_bench: %s\n", e.what());
        return 1;
    }
}
