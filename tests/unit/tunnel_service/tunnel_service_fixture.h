/*
 * Runs the real Windows tunnel service in one process, with scripted fakes behind its ports and a
 * clock that the test moves. A test fills the fakes' answers, starts a service call, lets the
 * event loop and the fake clock run through settle, drain, advance or await, and then reads what
 * the fakes recorded. The display, the network model and the traffic totals are real objects, so
 * their state is the result under test. Plug-in objects share one record and both command ports
 * share one fake, which keeps their calls in a single order. SetUp must reset the fakes before it
 * installs the callbacks and start time, because the reset wipes both.
 */
#pragma once

#include "doro/bindings/services/tunnel_service_ports.h"
#include "doro/bindings/services/windows_vpn_service.h"
#include "doro/channel/tunnel_plugin_channel.h"
#include "doro/main/service_query.h"
#include "pump.h"
#include "shared/models/virtual_network.h"
#include "shared/modules/connection/connection_display.h"
#include "shared/modules/connection/traffic_stats_manager.h"
#include "shared/net/net_services.h"

#include "kit/async.h"
#include "kit/clock.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tunneltest {

// RFC 7748 key pairs, base64.
inline constexpr const char* kClientPrivate = "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=";
inline constexpr const char* kClientPublic = "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=";
inline constexpr const char* kServerPublic = "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=";

// Lets queued completions run without moving the fake clock.
inline void settle(int rounds = 40) { dorotest::settle(rounds, {.maxMs = 2}); }

// A connect message with a complete configuration; tests override just the part they are about.
// The probe host has no field of its own: it travels as the service's virtual address.
inline ControlStreamMessage onlineConfig(const QString& endpoint = QStringLiteral("203.0.113.7:51820"),
                                         const QString& node = QStringLiteral("node-1"),
                                         const QString& network = QStringLiteral("net-1"),
                                         const QString& probeHost = QStringLiteral("10.7.0.1"),
                                         std::int64_t probePort = 7001) {
    ControlStreamMessage m;
    m.action = StreamAction::connect;
    // emplace() returns a reference into the message, so the assignments below fill `m` itself.
    OnlineConfig& c = m.onlineConfig.emplace();
    c.serviceEndpoint = endpoint;
    c.networkId = network;
    c.serviceNodeId = node;
    c.probePort = probePort;
    c.proxyCidrs << QStringLiteral("10.7.0.0/16");
    c.wireguard.serviceVirtualIp = probeHost;
    c.wireguard.clientVirtualIp = QStringLiteral("10.7.3.2");
    c.wireguard.servicePublicKey = QString::fromLatin1(kServerPublic);
    return m;
}

// A message without a configuration, for actions that carry at most a code.
inline ControlStreamMessage command(StreamAction action, std::int64_t code = 0) {
    ControlStreamMessage m;
    m.action = action;
    m.messageCode = code;
    return m;
}

// The service control program and taskkill with the outputs of the system's commands, for one
// service. Every call is recorded with the fake time it was made at.
class FakeServiceControl : public doro::ServiceControl {
public:
    // With noStateLine a query succeeds but lacks its STATE line, so the reader of the output has
    // to cope with an unknown state.
    enum class Shape { normal, noStateLine };
    // Starts as not installed: queries, stops and deletes then end with 1060 until a test calls
    // running() or sets the fields.
    bool installed = false;
    QString state = QStringLiteral("STOPPED");
    qint64 pid = 0;
    Shape shape = Shape::normal;
    // Queries that still answer STOP_PENDING after a stop; -1: never stops.
    int pendingQueries = 0;
    // Queries after which the service has vanished (query exits non-zero); -1: never.
    int vanishAfterQueries = -1;
    QStringList calls;
    // Same index as `calls`: times[i] is when calls[i] was made, in ms since startMs.
    QList<qint64> times;
    qint64 startMs = 0;

    void running(qint64 processId = 4242) {
        installed = true;
        state = QStringLiteral("RUNNING");
        pid = processId;
    }

    // Plays both programs, told apart by the first argument: "/PID" belongs to taskkill, the other
    // verbs to service control. The comparison is case-sensitive, so "DELETE" has to come in
    // capitals. An unlisted verb gets an untouched result.
    QCoro::Task<doro::ServiceControlResult> run(const QStringList& args) override {
        calls << args.join(QLatin1Char(' '));
        times << kit::Clock::instance().nowMs() - startMs;
        doro::ServiceControlResult r;
        const QString verb = args.value(0);
        if (verb == QLatin1String("queryex")) {
            // Tested before it is counted down: with 2, the first two queries still answer and
            // leave 0, and the third finds the service gone. The value then stays 0, so later
            // queries find it gone too.
            if (vanishAfterQueries == 0) installed = false;
            if (vanishAfterQueries > 0) --vanishAfterQueries;
            if (!installed) {
                r.exitCode = 1060;
                r.standardOutput = QStringLiteral("[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\n");
                co_return r;
            }
            // A value of -1 fails the first comparison and is not counted down, so such a service
            // stays in STOP_PENDING until a "/PID" call ends it.
            if (state == QLatin1String("STOP_PENDING") && pendingQueries >= 0 && pendingQueries-- == 0) {
                state = QStringLiteral("STOPPED");
                pid = 0;
            }
            r.exitCode = 0;
            // Laid out like the text of the real command, with its padding and trailing blanks,
            // because the caller has to parse it.
            r.standardOutput = QStringLiteral(
                "\nSERVICE_NAME: doro_client \n        TYPE               : 10  "
                "WIN32_OWN_PROCESS  \n");
            if (shape == Shape::normal) {
                // 4 goes with RUNNING and 1 with STOPPED; any other state text gets 3, the number
                // of STOP_PENDING.
                const int code = state == QLatin1String("RUNNING") ? 4 : state == QLatin1String("STOPPED") ? 1 : 3;
                r.standardOutput += QStringLiteral("        STATE              : %1  %2 \n").arg(code).arg(state);
            }
            r.standardOutput += QStringLiteral("        PID                : %1\n").arg(pid);
            co_return r;
        }
        if (verb == QLatin1String("stop")) {
            if (!installed) {
                r.exitCode = 1060;
                co_return r;
            }
            state = pendingQueries == 0 ? QStringLiteral("STOPPED") : QStringLiteral("STOP_PENDING");
            if (pendingQueries > 0) --pendingQueries;
            r.exitCode = 0;
            co_return r;
        }
        // Only an installed and fully stopped service can be deleted. One that still runs or is in
        // STOP_PENDING gets the same 1060 as a missing one, so the caller has to wait for the stop
        // first.
        if (verb == QLatin1String("DELETE")) {
            r.exitCode = installed && state == QLatin1String("STOPPED") ? 0 : 1060;
            if (r.exitCode == 0) installed = false;
            r.standardOutput = r.exitCode == 0 ? QStringLiteral("[SC] DeleteService SUCCESS\n")
                                               : QStringLiteral("[SC] OpenService FAILED 1060:\n");
            co_return r;
        }
        // A kill works at once and from any state. The process id given is not compared with
        // `pid`; a test checks it in `calls`.
        if (verb == QLatin1String("/PID")) {
            r.exitCode = 0;
            state = QStringLiteral("STOPPED");
            pid = 0;
            co_return r;
        }
        co_return r;
    }
};

// The tunnel plug-in: records every call into one list shared by all its channel objects.
struct PluginRecord {
    // The names of the recorded calls in order, across all plug-in objects that share this record.
    QStringList calls;
    // The tunnel configuration of each start, including starts that then fail.
    QStringList configs;
    // Moves to connected with a successful start and back with a finished stop; a stop that is
    // held leaves it as it was.
    VpnStage stage = VpnStage::disconnected;
    bool failConnect = false;
    // While set, a stop is recorded and then waits for this completer.
    std::optional<kit::Completer<>> holdStop;
    // Called a turn after a start succeeded, as the plug-in's connected stage reaches the service;
    // with `stageBeforeAnswer`, before the start's answer.
    std::function<void()> onConnected;
    // Returned unchanged by getState; a test puts the ended service's error and log here.
    QVariantMap state;
    bool stageBeforeAnswer = false;
};

// Has no state besides the pointer to the record, so a channel made later continues the same list.
class FakePlugin : public TunnelPluginInterface {
public:
    explicit FakePlugin(std::shared_ptr<PluginRecord> r) : r_(std::move(r)) {}
    QCoro::Task<> initialize() override {
        r_->calls << QStringLiteral("initialize");
        co_return;
    }
    QCoro::Task<> startWindowsVpn(ConnectParams params) override {
        r_->calls << QStringLiteral("start");
        r_->configs << params.wgQuickConfig;
        // Thrown after the call and its configuration were recorded, but before the stage changes
        // or onConnected is called: a failed start can be counted, yet never looks connected.
        if (r_->failConnect) throw std::runtime_error("plug-in start failed");
        r_->stage = VpnStage::connected;
        // The direct call puts the stage ahead of the start's answer. The queued one runs in a
        // later turn of the event loop, when the answer has had its chance to arrive first; the
        // service has to handle both orders.
        if (r_->onConnected && r_->stageBeforeAnswer) r_->onConnected();
        else if (r_->onConnected)
            QMetaObject::invokeMethod(QCoreApplication::instance(), r_->onConnected, Qt::QueuedConnection);
        co_return;
    }
    QCoro::Task<bool> stopVpn(bool) override {
        r_->calls << QStringLiteral("stop");
        if (r_->holdStop) {
            // Waits on a copy, because a test may clear holdStop while the stop is suspended.
            // Copies share their completion, so completing the test's own object releases this
            // one.
            kit::Completer<> hold = *r_->holdStop;
            co_await hold;
        }
        r_->stage = VpnStage::disconnected;
        co_return true;
    }
    QCoro::Task<VpnStage> stage() override { co_return r_->stage; }
    QCoro::Task<QVariantMap> getState() override { co_return r_->state; }
    QCoro::Task<> startTrafficCounter() override {
        r_->calls << QStringLiteral("counterOn");
        co_return;
    }
    QCoro::Task<> stopTrafficCounter() override {
        r_->calls << QStringLiteral("counterOff");
        co_return;
    }
    // The callbacks are dropped: stages reach the service only through onConnected or a direct
    // call by the test.
    kit::Subscription vpnStageSnapshot(std::function<void(VpnStage)>) override { return {}; }
    kit::Subscription grpcStream(std::function<void(const QVariantMap&)>) override { return {}; }
    QCoro::Task<bool> clearPendingGrpcEvents() override { co_return false; }
    QCoro::Task<int> drainPendingGrpcEvents() override { co_return 0; }
    QCoro::Task<std::optional<QString>> getLastStartError() override { co_return std::nullopt; }

private:
    std::shared_ptr<PluginRecord> r_;
};

class FakeChannels : public TunnelChannels {
public:
    // Declared before sharedPlugin, whose initializer copies this pointer.
    std::shared_ptr<PluginRecord> record = std::make_shared<PluginRecord>();
    FakePlugin sharedPlugin{record};
    TunnelPluginInterface* shared() override { return &sharedPlugin; }
    // A separate object on the same record, so calls on the shared channel and on new ones stay in
    // one order.
    std::unique_ptr<TunnelPluginInterface> makeChannel() override { return std::make_unique<FakePlugin>(record); }
};

class FakeSelection : public TunnelSelection {
public:
    bool autoSelect = false;
    QString networkId = QStringLiteral("net-1");
    QString connectedNode;
    QString selectedServer = QStringLiteral("node-1");
    bool connectedAuto = false;
    int saves = 0;
    QStringList syncs;
    bool isAutoSelect() const override { return autoSelect; }
    QString selectedNetworkId() const override { return networkId; }
    QString connectedNodeId() const override { return connectedNode; }
    QString selectedServerId() const override { return selectedServer; }
    bool connectedAutoSelect() const override { return connectedAuto; }
    void saveUserSelection() override { ++saves; }
    // Takes the sync unless isCurrent says false: a missing function and an empty answer both
    // count as current. A sync that is taken is noted like "1:net-1:node-1" and becomes the
    // connected node; an outdated one leaves no trace.
    QCoro::Task<> syncConnectedDisplaySelection(bool a, QString n, QString node,
                                                std::function<std::optional<bool>()> isCurrent) override {
        const auto current = isCurrent ? isCurrent() : std::optional<bool>(true);
        if (current.value_or(true)) {
            syncs << QStringLiteral("%1:%2:%3").arg(a).arg(n, node);
            connectedNode = node;
        }
        co_return;
    }
    void restoreConnectedDisplayFromLocalStorage() override {}
    void updateUdpProbeLatency(qint64) override {}
};

// The control stream: answers each open with the next scripted message (none when the script is
// empty), or waits on `hold`.
class FakeStream : public TunnelStream {
public:
    // An element may itself be empty, which scripts an open without an answer between two that
    // have one.
    std::deque<std::optional<ControlStreamMessage>> answers;
    std::optional<kit::Completer<std::optional<ControlStreamMessage>>> hold;
    QStringList calls;
    // The sink passed with the latest open, for tests that push a configuration outside the open's
    // answer.
    OnlineConfigSink* sink = nullptr;
    bool probeHealthy = false;
    bool hasStream = true;
    bool recentMessage = false;
    bool autoSelectOfStream = false;
    int reconnects = 0;

    QCoro::Task<std::optional<ControlStreamMessage>> next() {
        // A hold goes before the script and is removed before the wait, so it delays exactly one
        // open. That open takes no scripted message; the next one reads the script again.
        if (hold) {
            auto h = *hold;
            hold.reset();
            co_return co_await h;
        }
        if (answers.empty()) co_return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        co_return a;
    }
    QCoro::Task<std::optional<ControlStreamMessage>> clientNodeOnline(OnlineConfigSink* s, bool a, bool r, QString n,
                                                                      QString node) override {
        sink = s;
        // Gives entries like "online:1:0:net-1:node-1", with the two flags as 1 or 0.
        calls << QStringLiteral("online:%1:%2:%3:%4").arg(a).arg(r).arg(n, node);
        co_return co_await next();
    }
    QCoro::Task<std::optional<ControlStreamMessage>> switchClientNodeOnline(OnlineConfigSink* s, bool a, QString n,
                                                                            QString node, qint64 timeout) override {
        sink = s;
        calls << QStringLiteral("switch:%1:%2:%3:%4").arg(a).arg(n, node).arg(timeout);
        co_return co_await next();
    }
    QCoro::Task<> disposeStream() override {
        calls << QStringLiteral("dispose");
        co_return;
    }
    // The prefixes of these three entries are what portHealthRuns() searches for, so they have to
    // change together.
    void beginPortHealthConfigGeneration(const QString& r) override { calls << QStringLiteral("generation:") + r; }
    void resetPortHealthObservation(const QString& r) override { calls << QStringLiteral("reset:") + r; }
    void pausePortHealthReporting(bool, const QString& r) override { calls << QStringLiteral("pause:") + r; }
    bool isUdpProbeHealthy() const override { return probeHealthy; }
    // Empty without a stream, which the caller must keep apart from a stream opened without
    // automatic selection.
    std::optional<bool> currentStreamAutoSelect() const override {
        return hasStream ? std::optional<bool>(autoSelectOfStream) : std::nullopt;
    }
    bool hasCurrentStream() const override { return hasStream; }
    bool currentStreamHasRecentMessage() const override { return recentMessage; }
    QCoro::Task<> reconnectNow() override {
        ++reconnects;
        co_return;
    }
    // filter() finds the text anywhere in an entry, so include the colon, as in "pause:", to keep
    // a word inside a reason from counting.
    int count(const QString& prefix) const { return static_cast<int>(calls.filter(prefix).size()); }
};

// Stands in for the virtual-network service: the configuration's fields go to the model.
class FakeConfigs : public TunnelConfigProcessor {
public:
    explicit FakeConfigs(VirtualNetwork& n) : n_(n) {}
    QStringList processed;
    int obfuscationStops = 0;
    QStringList relayCalls;  // "start" and "stop" of the obfuscation relay, in order
    QList<qint64> trafficUsed;
    // The message is a by-value parameter and so lives in the coroutine's frame, which keeps the
    // reference `c` valid for the whole body.
    QCoro::Task<> processOnlineConfig(ControlStreamMessage m) override {
        const OnlineConfig& c = m.config();
        processed << c.serviceEndpoint;
        n_.endpoint = c.serviceEndpoint;
        n_.serverAddress = n_.endpoint;
        n_.probePort = c.probePort;
        n_.serviceVirtualIP.set(c.wireguard.serviceVirtualIp);
        n_.clientVirtualIP.set(c.wireguard.clientVirtualIp);
        n_.servicePubKey = c.wireguard.servicePublicKey;
        // This and the next two values are fixed and do not follow the message: a test with
        // another endpoint still finds these addresses in the model.
        n_.allowedIPs = QStringLiteral("10.7.0.0/16");
        n_.managerIp = QStringLiteral("192.0.2.10");
        n_.serverIp = QStringLiteral("203.0.113.7");
        co_return;
    }
    QCoro::Task<> startTrafficObfuscation() override {
        relayCalls << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<> stopTrafficObfuscation() override {
        ++obfuscationStops;
        relayCalls << QStringLiteral("stop");
        co_return;
    }
    // Names come back as they are, so no test depends on a name server.
    QCoro::Task<QString> resolveHost(QString name) override { co_return name; }
    void updateTrafficUsed(qint64 bytes) override { trafficUsed << bytes; }

private:
    VirtualNetwork& n_;
};

// Answers a probe from the first source that has something: `hold`, then `results`, then
// `holdAfterResults`, and otherwise true. With results {false} and holdAfterResults set, the first
// probe fails, the second waits for the test and a third passes.
class FakeProbe : public TunnelReadinessProbe {
public:
    std::deque<bool> results;
    std::optional<kit::Completer<bool>> hold;
    // Answers the first probe after `results` ran out.
    std::optional<kit::Completer<bool>> holdAfterResults;
    // One "host:port" for each probe, noted before any wait, so a test can see that a probe is
    // running while it holds the answer.
    QStringList targets;
    QCoro::Task<bool> probeOnce(QString host, int port) override {
        targets << QStringLiteral("%1:%2").arg(host).arg(port);
        if (hold) {
            auto h = *hold;
            hold.reset();
            co_return co_await h;
        }
        if (results.empty() && holdAfterResults) {
            auto h = *holdAfterResults;
            holdAfterResults.reset();
            co_return co_await h;
        }
        // Passing is the default, so a plain connect needs no probe script.
        if (results.empty()) co_return true;
        const bool r = results.front();
        results.pop_front();
        co_return r;
    }
};

class FakeEvents : public TunnelStreamEvents {
public:
    int listeners = 0;
    // The codes as the service passed them; whether a dialog is needed is not decided here.
    QList<int> dialogs;
    QCoro::Task<> addGrpcStreamListener(TunnelPluginInterface*) override {
        ++listeners;
        co_return;
    }
    QCoro::Task<> showDisconnectDialogIfNeeded(int code) override {
        dialogs << code;
        co_return;
    }
};

class FakeLogout : public net::LogoutHandler {
public:
    QStringList calls;
    QCoro::Task<bool> logout(QString reason, QString type) override {
        // Noted as "reason:type"; the logout then reports success.
        calls << reason + QLatin1Char(':') + type;
        co_return true;
    }
};

// The tunnel service with every collaborator faked and the clock fake.
class TunnelServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the service exists, so that nothing it does at construction reads the
        // real time.
        kit::Clock::setInstance(&clock);
        resetFakes();
        // Has to follow resetFakes(), which replaces `sc` and sets startMs back to 0.
        sc.startMs = clock.nowMs();
        network.clientPrivateKey = QString::fromLatin1(kClientPrivate);
        network.clientPubKey = QString::fromLatin1(kClientPublic);
        WindowsVpnServicePorts p;
        p.display = &display;
        p.network = &network;
        p.traffic = &traffic;
        p.selection = &selection;
        p.stream = &stream;
        p.configs = &configs;
        p.channels = &channels;
        p.probe = &probe;
        p.events = &events;
        p.serviceControl = &sc;
        // The same object as serviceControl, so stop, query and kill land in one list and their
        // order can be checked.
        p.taskkill = &sc;
        p.logout = &logout;
        ports = p;
        service = std::make_unique<WindowsVpnService>(p);
        // Set after resetFakes(), which would clear it. The check is needed because the plug-in
        // queues this call, and TearDown still runs the queue after the service is gone.
        channels.record->onConnected = [this] {
            if (service) service->onVpnStageChanged(VpnTunnelState::connected);
        };
    }
    // Back to the start values, for tests that run a table of cases.
    void resetFakes() {
        display.vpnDisplayState.set(VpnDisplayState::idle);
        display.clearConnected();
        network.resetAllState();
        network.config.clear();
        // The fakes are assigned new values and not created anew: the service holds pointers to
        // them through its ports, and those addresses have to stay the same.
        selection = FakeSelection{};
        stream = FakeStream{};
        // Cleared field by field, because the reference member of FakeConfigs rules out
        // assignment.
        configs.processed.clear();
        configs.trafficUsed.clear();
        configs.obfuscationStops = 0;
        configs.relayCalls.clear();
        *channels.record = PluginRecord{};
        probe = FakeProbe{};
        events = FakeEvents{};
        sc = FakeServiceControl{};
        logout.calls.clear();
    }

    WindowsVpnServicePorts ports;  // what the service was made with

    void TearDown() override {
        // Lets work still under way finish while the service exists. The settle after the reset
        // then runs what remained queued, and the fake clock is taken away last because both may
        // still ask for the time.
        drain();
        service.reset();
        settle();
        kit::Clock::setInstance(nullptr);
    }

    // Runs everything queued, moving the fake clock through the cleanup's waits.
    void drain(int maxSteps = 40) {
        // Each step runs the queue first, since queued work may set a timer, and stops once no
        // timer is pending. The default of 40 steps covers at most 20 s of fake time, so a timer
        // that keeps renewing itself cannot hang the test.
        for (int i = 0; i < maxSteps; ++i) {
            settle();
            if (clock.pendingTimers() == 0) break;
            clock.advance(500);
        }
        settle();
    }
    // The first settle lets queued work set its timers before the clock moves; the second runs
    // what those timers released.
    void advance(qint64 ms) {
        settle();
        clock.advance(ms);
        settle();
    }
    // Runs a task to its end from ordinary test code and returns its value. T needs a default
    // value, which is returned after the failed check when the task does not finish.
    template <class T>
    T await(QCoro::Task<T> task) {
        std::optional<T> out;
        bool done = false;
        // The lambda captures nothing and gets all it needs as parameters: those live in the
        // coroutine's frame, while captures would vanish with the temporary lambda at the first
        // suspension.
        kit::spawn([](QCoro::Task<T> t, std::optional<T>* o, bool* d) -> QCoro::Task<> {
            o->emplace(co_await std::move(t));
            *d = true;
        }(std::move(task), &out, &done));
        // The clock moves only while the task is unfinished and a timer is pending, in steps of
        // 100 ms, so up to 20 s of fake time and no further than the task needs.
        for (int i = 0; i < 200 && !done; ++i) {
            settle();
            if (!done && clock.pendingTimers() > 0) clock.advance(100);
        }
        EXPECT_TRUE(done) << "the task did not finish";
        return out.value_or(T{});
    }
    // The same loop for a task without a value.
    void awaitVoid(QCoro::Task<> task) {
        bool done = false;
        kit::spawn([](QCoro::Task<> t, bool* d) -> QCoro::Task<> {
            co_await std::move(t);
            *d = true;
        }(std::move(task), &done));
        for (int i = 0; i < 200 && !done; ++i) {
            settle();
            if (!done && clock.pendingTimers() > 0) clock.advance(100);
        }
        EXPECT_TRUE(done) << "the task did not finish";
    }

    // A user connect that reaches connected with `config`.
    void connect(const ControlStreamMessage& config = onlineConfig()) {
        // Goes to the end of the script, so answers left over from before are used first.
        stream.answers.push_back(config);
        // A failed ASSERT leaves only this function; the calling test goes on, and its later
        // failures may just follow from this one.
        ASSERT_TRUE(await(service->start(false, true)));
        ASSERT_EQ(display.vpnDisplayState(), VpnDisplayState::connected);
    }

    VpnDisplayState shown() const { return display.vpnDisplayState(); }
    // Port health was started again after its last pause or new configuration generation.
    bool portHealthRuns() const {
        // Compares the positions of the last stop and the last start. "generation:" at 0 and
        // "reset:" at 1 means running; a "pause:" at 2 ends it. With neither in the list both are
        // -1, which counts as not running.
        qsizetype stopped = -1, started = -1;
        for (qsizetype i = 0; i < stream.calls.size(); ++i) {
            const QString& call = stream.calls.at(i);
            if (call.startsWith(QLatin1String("pause:")) || call.startsWith(QLatin1String("generation:"))) stopped = i;
            if (call.startsWith(QLatin1String("reset:"))) started = i;
        }
        return started > stopped;
    }
    // A copy, so a test can keep it and compare it with a later one.
    QStringList pluginCalls() const { return channels.record->calls; }

    kit::FakeClock clock;
    ConnectionDisplay display;
    VirtualNetwork network;
    TrafficStatsManager traffic;
    FakeSelection selection;
    FakeStream stream;
    // Needs `network` to be declared above it, since it binds a reference to it.
    FakeConfigs configs{network};
    FakeChannels channels;
    FakeProbe probe;
    FakeEvents events;
    FakeServiceControl sc;
    FakeLogout logout;
    // Declared last and therefore destroyed first, while the fakes its ports point to still exist.
    std::unique_ptr<WindowsVpnService> service;
};

}  // namespace tunneltest
