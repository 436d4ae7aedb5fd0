/*
 * Feeds native method and data events into the stream channel and checks the calls that come out.
 * A single Ports object stands behind the channel's ports and appends a short text per recorded
 * call to one list, so the order across ports can be compared as well as the content. A test sets
 * the fields the channel reads back, sends an event through run(), which settles the event loop,
 * and then looks at calls and shown. Dialogs stay open until closeDialog() is called, and timed
 * waiting runs on a fake clock.
 */
#include "stream_fixture.h"

#include "doro/channel/grpc_stream_channel_desktop.h"
#include "doro/channel/grpc_stream_payload.h"

#include "shared/net/net_services.h"

#include "kit/async.h"

#include <QJsonDocument>
#include <QVariantList>

namespace streamtest {
namespace {

// Every port of the native events over one record of what was asked.
class Ports : public StreamEventSession,
              public StreamEventController,
              public BaseVpnStageMonitor,
              public StreamConfigApplier,
              public StreamSelectionStore,
              public StreamTrafficSink,
              public StreamPortHealth,
              public DisconnectDialogHost,
              public net::TokenStore,
              public net::LogoutHandler,
              public net::MfaGatePresenter,
              public net::LogoutState {
public:
    // session
    UserIntent intent() const override { return intentValue; }
    VpnTunnelState lifecycle() const override { return lifecycleValue; }
    bool userDisconnectRequested() const override { return disconnectRequested; }
    bool sessionReady() const override { return ready_; }
    qint64 connectedAtMs() const override { return connectedAt; }
    void setConnectedAtMs(qint64 ms) override { connectedAt = ms; }
    bool canAcceptRemoteConfigEvents() const override { return acceptsConfig; }
    // Tied to disconnectRequested, so a test that asks for a disconnect also shuts out session
    // statistics.
    bool canApplyNativeSessionStats() const override { return !disconnectRequested; }
    // Records the call but leaves ready_ as it is; a test that needs another state sets the field
    // itself.
    void markSessionReady(const QString& reason) override { calls << QStringLiteral("ready:") + reason; }
    void setGrpcStreamReconnect(bool on) override { calls << QStringLiteral("grpcReconnect:%1").arg(on); }
    void beginAutomaticReconnect(const QString&) override { calls << QStringLiteral("beginReconnect"); }
    void finishAutomaticReconnect(const QString&) override { calls << QStringLiteral("finishReconnect"); }
    void onGrpcStreamRecovered() override { calls << QStringLiteral("recovered"); }
    // controller
    VpnDisplayState displayState() const override { return display; }
    // Stores the value without recording it, so display changes do not appear in the compared call
    // lists.
    void setDisplayState(VpnDisplayState s) override { display = s; }
    void clearUdpProbeLatency() override { calls << QStringLiteral("clearLatency"); }
    void updateUdpProbeLatency(qint64 ms) override { calls << QStringLiteral("latency:%1").arg(ms); }
    bool autoSelect() const override { return false; }
    QString shownNetworkId() const override { return QStringLiteral("shown-net"); }
    void syncConnectedDisplaySelection(std::optional<bool> a, const QString& n, const QString& s, bool keep) override {
        // An absent auto-select flag prints as none, which keeps it apart from false. The three
        // texts are filled in by one call, so a percent sign in an id is not taken for a
        // placeholder. Example: sync:false:net-1:node-1:0, where the final 0 is keep.
        calls << QStringLiteral("sync:%1:%2:%3:%4").arg(a ? (*a ? "true" : "false") : "none", n, s).arg(keep);
    }
    void restoreConnectedDisplayFromLocalStorage() override { calls << QStringLiteral("restore"); }
    void startConnectCooldown() override { calls << QStringLiteral("cooldown"); }
    QCoro::Task<> userDisconnect() override {
        calls << QStringLiteral("userDisconnect");
        // Thrown after the call is recorded. As this is a coroutine, the exception travels in the
        // task and reaches the caller when it awaits.
        if (disconnectThrows) throw std::runtime_error("disconnect broke");
        co_return;
    }
    void refreshNetUserData(bool) override { calls << QStringLiteral("refreshLists"); }
    void scheduleNetworkAvailabilityRecheck(const QString& r) override { calls << QStringLiteral("recheck:") + r; }
    QString getMessage(int code) const override { return QStringLiteral("message %1").arg(code); }
    // stage monitor
    void showConnectionUnhealthy() override { calls << QStringLiteral("showUnhealthy"); }
    void clearConnectionUnhealthy() override { calls << QStringLiteral("clearUnhealthy"); }
    VpnTunnelState mapLifeCycleFromStatusCode(const QString&) const override { return VpnTunnelState::idle; }
    void sendLifeCycle(VpnTunnelState) override {}
    void afterHandlingStageChange() override {}
    void resetUnhealthy() override {}
    QStringList ignoredStageCodes() const override { return {}; }
    // port health
    void resetPortHealthObservation(const QString& reason) override { calls << QStringLiteral("portHealth:") + reason; }
    // configs
    QCoro::Task<> apply(const ControlStreamMessage& m) override {
        // The endpoint identifies the message, so tests can tell which of several configurations
        // was applied.
        calls << QStringLiteral("apply:") + m.config().serviceEndpoint;
        co_return;
    }
    QString clientPubKey() const override { return pubKey; }
    // selection
    void setNetwork(const QString& id) override { calls << QStringLiteral("storeNetwork:") + id; }
    void setServerId(const QString& id) override { calls << QStringLiteral("storeServer:") + id; }
    void setServerAutoSelect(bool on) override { calls << QStringLiteral("storeAuto:%1").arg(on); }
    // traffic
    void updateAccountTrafficUsed(qint64 used) override { calls << QStringLiteral("accountTraffic:%1").arg(used); }
    // An increment that was not sent prints as a dash, to differ from an increment of 0.
    void applyTotals(double r, double s, std::optional<double> ri, std::optional<double> si) override {
        calls << QStringLiteral("totals:%1:%2:%3:%4")
                     .arg(r)
                     .arg(s)
                     .arg(ri ? QString::number(*ri) : "-", si ? QString::number(*si) : "-");
    }
    // dialogs
    bool ready() const override { return appReady; }
    // Stays suspended like a real dialog until the user closes it. The completer is stored for
    // closeDialog(), so the channel regards the dialog as showing in between.
    QCoro::Task<> show(const QString& message, const QString& button) override {
        shown << message + QStringLiteral("|") + button;
        kit::Completer<> closed;
        openDialog = closed;
        co_await closed;
    }
    // Keeps the callback so that a test can play the app's return to the foreground by calling
    // resume.
    void observeResume(std::function<void()> onResumed) override { resume = std::move(onResumed); }
    void closeDialog() {
        // The slot is emptied before the completion runs, so a dialog opened by the resumed
        // coroutine is not wiped out. With nothing open the call does nothing, which lets cleanup
        // code call it freely.
        if (openDialog) std::exchange(openDialog, std::nullopt)->complete();
    }
    // tokens, logout, MFA
    QString accessToken() const override { return token; }
    QString refreshToken() const override { return refresh; }
    // Stores the pair as well as recording it, so later reads see the new tokens.
    void updateTokens(const QString& a, const QString& r) override {
        token = a;
        refresh = r;
        calls << QStringLiteral("tokens");
    }
    QCoro::Task<bool> logout(QString reason, QString type) override {
        calls << QStringLiteral("logout:%1:%2").arg(reason, type);
        co_return true;
    }
    bool present(const QString& code) override {
        calls << QStringLiteral("mfa:") + code;
        return true;
    }
    bool logoutLockHeld() const override { return lockHeld; }
    bool hasRecentLogout() const override { return recentLogout; }

    // The defaults describe a signed-in user with a working connection; a test changes just the
    // fields that make its situation different.
    UserIntent intentValue = UserIntent::userConnect;
    VpnTunnelState lifecycleValue = VpnTunnelState::connected;
    VpnDisplayState display = VpnDisplayState::connected;
    bool disconnectRequested = false;
    bool ready_ = true;
    // Later than the 500 that a statistics event brings, so that event has something to move back.
    qint64 connectedAt = 1000;
    bool acceptsConfig = true;
    bool disconnectThrows = false;
    // The key an updateConfig event has to name, if it names one, to be accepted.
    QString pubKey = QStringLiteral("key-now");
    bool appReady = true;
    QString token = QStringLiteral("access-1");
    QString refresh = QStringLiteral("refresh-1");
    bool lockHeld = false;
    bool recentLogout = false;
    QStringList calls;
    QStringList shown;
    std::optional<kit::Completer<>> openDialog;
    std::function<void()> resume;
};

// A serialized setup message that differs between calls just in its endpoint.
QByteArray setupBytes(const std::string& endpoint = "203.0.113.7:51820") {
    return QByteArray::fromStdString(setupMessage(endpoint)->SerializeAsString());
}

// Leaves the data key out when there is no payload, which is different from sending an empty map.
QVariantMap event(const QString& method, const QVariant& data = {}) {
    QVariantMap e{{QStringLiteral("method"), method}};
    if (data.isValid()) e.insert(QStringLiteral("data"), data);
    return e;
}

class NativeEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock is installed before the channel is built, so the channel's waits run on
        // it from the start.
        kit::Clock::setInstance(&clock);
        services.tokens = &ports;
        services.logout = &ports;
        services.mfaGate = &ports;
        services.logoutState = &ports;
        GrpcStreamChannelPorts p;
        p.session = &ports;
        p.controller = &ports;
        p.stageMonitor = &ports;
        p.configs = &ports;
        p.selection = &ports;
        p.traffic = &ports;
        p.dialogs = &ports;
        p.portHealth = &ports;
        p.net = &services;
        channel = std::make_unique<GrpcStreamChannelDesktop>(p);
    }
    void TearDown() override {
        // Releases a show() that is still suspended and lets its coroutine end while the channel
        // and the clock exist.
        ports.closeDialog();
        settle();
        channel.reset();
        kit::Clock::setInstance(nullptr);
    }
    // Returns once the loop has settled. Handling that waits on a dialog is still suspended then,
    // which is why the event is spawned and not awaited.
    void run(const QVariantMap& e) {
        kit::spawn(channel->handleEvent(e));
        settle();
    }

    kit::FakeClock clock;
    Ports ports;
    net::NetServices services;
    // Last in the list, because it points at ports and services and must go before them.
    std::unique_ptr<GrpcStreamChannelDesktop> channel;
};

// The user's wish, the tunnel, the tokens and a recent logout decide together which late events
// still count. An event counts as applied when it leaves at least one recorded call.
TEST_F(NativeEventsTest, LateEventsAreFiltered) {
    enum class State { connected, userDisconnectedTunnelUp, userDisconnected, loggedOut, justLoggedOut };
    const struct {
        State state;
        const char* method;
        bool applied;
    } cases[] = {
        {State::connected, "connectionHealthy", true},
        {State::userDisconnectedTunnelUp, "setUp", true},
        {State::userDisconnectedTunnelUp, "connectionHealthy", false},
        {State::userDisconnected, "setUp", false},
        {State::userDisconnected, "reconnect", false},
        {State::userDisconnected, "sendToken", false},
        {State::userDisconnected, "connectionLatency", true},
        {State::userDisconnected, "mfaRequired", true},
        {State::loggedOut, "connectionLatency", false},
        {State::loggedOut, "disconnect", false},
        {State::justLoggedOut, "reconnect", false},
        {State::justLoggedOut, "sendToken", false},
        {State::justLoggedOut, "setUp", false},
        {State::justLoggedOut, "connectionLatency", true},
    };
    for (const auto& c : cases) {
        // Assigned in place: the channel keeps its pointers to this same object, so the reset
        // needs no new channel.
        ports = Ports();
        switch (c.state) {
            case State::connected:
                break;
            case State::userDisconnectedTunnelUp:
                // Just the intent changes and the tunnel still reads as connected. A setUp passes
                // here, though not once the tunnel is down and a disconnect was requested.
                ports.intentValue = UserIntent::userDisconnect;
                break;
            case State::userDisconnected:
                ports.intentValue = UserIntent::userDisconnect;
                ports.disconnectRequested = true;
                ports.lifecycleValue = VpnTunnelState::disconnected;
                break;
            case State::loggedOut:
                // An empty access token is what signed out means to the channel.
                ports.token.clear();
                break;
            case State::justLoggedOut:
                // The token is still present, so the recent logout and the missing session have to
                // hold back reconnect, sendToken and setUp. A latency report passes.
                ports.recentLogout = true;
                ports.ready_ = false;
                ports.connectedAt = 0;
                break;
        }
        QVariant data;
        // A setUp without bytes would record nothing by itself, and the case would pass without
        // testing the filter. The same goes for sendToken, which needs both tokens.
        if (QString::fromLatin1(c.method) == QStringLiteral("setUp")) data = setupBytes();
        if (QString::fromLatin1(c.method) == QStringLiteral("sendToken"))
            data = QVariantMap{{QStringLiteral("accessToken"), "a2"}, {QStringLiteral("refreshToken"), "r2"}};
        run(event(QString::fromLatin1(c.method), data));
        EXPECT_EQ(!ports.calls.isEmpty(), c.applied) << c.method << " in state " << static_cast<int>(c.state) << ": "
                                                     << ports.calls.join(QLatin1Char(' ')).toStdString();
        // A case may have opened a dialog; it must not be left showing when the next case starts.
        ports.closeDialog();
        settle();
    }
}

TEST_F(NativeEventsTest, PayloadsArriveInEveryForm) {
    // Protobuf bytes as a byte array and as a list of integers; a map is refused.
    run(event(QStringLiteral("setUp"), setupBytes()));
    QVariantList ints;
    // Goes through an unsigned byte because char may be signed: a byte of 200 would otherwise
    // enter the list as -56.
    for (char b : setupBytes("198.51.100.2:51820")) ints << static_cast<int>(static_cast<quint8>(b));
    run(event(QStringLiteral("getConfig"), ints));
    // Refused without a trace: the lists below hold just the two earlier messages.
    run(event(QStringLiteral("setUp"), QVariantMap{{QStringLiteral("x"), 1}}));
    EXPECT_EQ(ports.calls.filter(QStringLiteral("apply:")),
              (QStringList{QStringLiteral("apply:203.0.113.7:51820"), QStringLiteral("apply:198.51.100.2:51820")}));
    EXPECT_TRUE(ports.calls.contains(QStringLiteral("sync:false:net-1:node-1:0"))) << "only setUp syncs the display";
    EXPECT_EQ(ports.calls.filter(QStringLiteral("sync:")).size(), 1);
    EXPECT_EQ(ports.calls.filter(QStringLiteral("portHealth:")),
              (QStringList{QStringLiteral("portHealth:setUp"), QStringLiteral("portHealth:getConfig")}));

    // A map as JSON bytes; numbers as integers, reals and text.
    ports.calls.clear();
    // Mixes an integer, a number as text and a missing sentIncr. Received comes before sent in the
    // record: 20.5, 10, then 2 and a dash.
    const QByteArray json = R"({"sentTotal": 10, "recvTotal": "20.5", "recvIncr": 2, "connectedAtMs": 500})";
    run(event(QStringLiteral("updateTrafficStats"), json));
    EXPECT_EQ(ports.calls, (QStringList{QStringLiteral("totals:20.5:10:2:-")}));
    EXPECT_EQ(ports.connectedAt, 500) << "the earliest start wins";
    // 900 is later than the stored 500, so the start time must not move forward.
    run(event(QStringLiteral("updateTrafficStats"), QVariantMap{{QStringLiteral("connectedAtMs"), 900}}));
    EXPECT_EQ(ports.connectedAt, 500);
    // The flag arrives as the real number 1.0 and still counts as true, which sends trafficUsed to
    // the account total.
    run(event(QStringLiteral("updateTrafficStats"),
              QVariantMap{{QStringLiteral("fromServer"), 1.0}, {QStringLiteral("trafficUsed"), "4096"}}));
    EXPECT_EQ(ports.calls.last(), QStringLiteral("accountTraffic:4096"));

    ports.calls.clear();
    // 12.7 loses its fraction and becomes 12, the text 8 is read as a number, and a missing value
    // counts as 0. All three also clear the unhealthy mark.
    for (const QVariant& v : {QVariant(12.7), QVariant(QStringLiteral("8")), QVariant()}) {
        QVariantMap m;
        if (v.isValid()) m.insert(QStringLiteral("latencyMs"), v);
        run(event(QStringLiteral("connectionLatency"), m));
    }
    EXPECT_EQ(ports.calls.filter(QStringLiteral("latency:")),
              (QStringList{QStringLiteral("latency:12"), QStringLiteral("latency:8"), QStringLiteral("latency:0")}));
    EXPECT_EQ(ports.calls.count(QStringLiteral("clearUnhealthy")), 3);

    // A refresh token left empty changes nothing.
    ports.calls.clear();
    // The new access token is dropped too: tokens are replaced as a pair or not at all.
    run(event(QStringLiteral("sendToken"), QVariantMap{{QStringLiteral("accessToken"), "a2"}}));
    EXPECT_TRUE(ports.calls.isEmpty());
}

TEST_F(NativeEventsTest, UpdateConfigStoresTheSelectionAndAppliesItsConfigurationBeforeTheSession) {
    // The configuration arrives before the session is ready, the case in which the channel has to
    // apply it and then mark the session ready.
    ports.ready_ = false;
    const QString b64 = QString::fromLatin1(setupBytes().toBase64());
    run(event(QStringLiteral("updateConfig"), QVariantMap{{QStringLiteral("publicKey"), "key-now"},
                                                          {QStringLiteral("networkId"), "net-9"},
                                                          {QStringLiteral("serviceNodeId"), "node-9"},
                                                          {QStringLiteral("autoSelect"), "False"},
                                                          {QStringLiteral("data_b64"), b64}}));
    // The order is the point. The selection is stored before the display is synced and restored,
    // so the restore reads the new values, and the session becomes ready after the configuration
    // is applied. The text False was read as a boolean, hence storeAuto:0.
    EXPECT_EQ(ports.calls, (QStringList{QStringLiteral("storeNetwork:net-9"), QStringLiteral("storeServer:node-9"),
                                        QStringLiteral("storeAuto:0"), QStringLiteral("sync:false:net-9:node-9:1"),
                                        QStringLiteral("restore"), QStringLiteral("apply:203.0.113.7:51820"),
                                        QStringLiteral("ready:updateConfig_data_b64")}));

    // A configuration for another key, and broken base64, are dropped.
    ports.calls.clear();
    // key-old differs from the key-now that clientPubKey() returns, so even the network id is not
    // stored.
    run(event(QStringLiteral("updateConfig"),
              QVariantMap{{QStringLiteral("publicKey"), "key-old"}, {QStringLiteral("networkId"), "net-1"}}));
    EXPECT_TRUE(ports.calls.isEmpty());
    // Names no key, so it passes the key check and fails at the decoding; nothing is applied.
    run(event(QStringLiteral("updateConfig"), QVariantMap{{QStringLiteral("data_b64"), "not base64!"}}));
    EXPECT_TRUE(ports.calls.filter(QStringLiteral("apply:")).isEmpty());
}

// The connection is taken down first and the logout follows, with the token's expiry as its type.
// The user gets no disconnect message on top.
TEST_F(NativeEventsTest, CodeFiveLogsOutWithoutADialog) {
    run(event(QStringLiteral("disconnect"), QVariantMap{{QStringLiteral("messageCode"), 5}}));
    EXPECT_EQ(ports.calls,
              (QStringList{QStringLiteral("userDisconnect"), QStringLiteral("logout:streamLogout:tokenExpired")}));
    EXPECT_TRUE(ports.shown.isEmpty());
}

TEST_F(NativeEventsTest, DisconnectDialogsShowOneAtATime) {
    ports.disconnectThrows = true;  // swallowed: the dialog still follows
    // Sent without data, so there is no code to read.
    run(event(QStringLiteral("disconnect")));
    EXPECT_EQ(ports.shown, QStringList{QStringLiteral("message -1|know")}) << "no code reads as -1";
    EXPECT_TRUE(ports.calls.contains(QStringLiteral("recheck:remote_disconnect_-1")));

    // The same code while it shows: dropped. Another: pending, not shown when the first closes.
    kit::spawn(channel->showDisconnectDialogIfNeeded(-1));
    kit::spawn(channel->showDisconnectDialogIfNeeded(7));
    settle();
    EXPECT_EQ(ports.shown.size(), 1);
    EXPECT_EQ(channel->pendingCode(), 7);
    ports.closeDialog();
    settle();
    EXPECT_FALSE(channel->disconnectDialogShowing());
    // Closing the first dialog does not bring up the pending 7.
    EXPECT_EQ(ports.shown.size(), 1);
}

// A dialog that cannot be shown yet is kept as the pending code, and two things can release it: a
// timed retry and a resume. The test takes them one at a time.
TEST_F(NativeEventsTest, ADialogWhileInTheBackgroundWaitsForTheApp) {
    ports.appReady = false;
    kit::spawn(channel->showDisconnectDialogIfNeeded(3));
    settle();
    EXPECT_TRUE(ports.shown.isEmpty());
    EXPECT_EQ(channel->pendingCode(), 3);
    // Three waits of 300 ms with the app still not ready: the code must survive them without being
    // shown.
    clock.advance(900);
    settle();
    EXPECT_TRUE(ports.shown.isEmpty());

    // Shown within 300 ms once the app has a context ...
    ports.appReady = true;
    clock.advance(300);
    settle();
    EXPECT_EQ(ports.shown, QStringList{QStringLiteral("message 3|know")});
    // Closed before the next code is tried, since a dialog still showing would leave 4 pending for
    // another reason.
    ports.closeDialog();
    settle();

    // ... or at the next resume.
    ports.appReady = false;
    kit::spawn(channel->showDisconnectDialogIfNeeded(4));
    settle();
    ports.appReady = true;
    // Calling an empty function would throw, so the test stops here if the channel has not
    // registered for the resume.
    ASSERT_TRUE(ports.resume);
    // The clock has not moved since code 4 was asked for, so the timed retry cannot be what shows
    // it.
    ports.resume();
    settle();
    EXPECT_EQ(ports.shown.last(), QStringLiteral("message 4|know"));
}

TEST_F(NativeEventsTest, NoDialogWhileLoggingOutOrLoggedOut) {
    // The two guards are tried separately: first a held logout lock with a token present, then a
    // free lock with an empty token.
    ports.lockHeld = true;
    kit::spawn(channel->showDisconnectDialogIfNeeded(3));
    ports.lockHeld = false;
    ports.token.clear();
    kit::spawn(channel->showDisconnectDialogIfNeeded(3));
    settle();
    EXPECT_TRUE(ports.shown.isEmpty());
    // The codes are dropped and not kept, so no old message can appear after the next sign-in.
    EXPECT_EQ(channel->pendingCode(), GrpcStreamChannelDesktop::kNoDialog);
}

TEST(GrpcStreamPayload, ReadsNumbersBytesAndBase64Strictly) {
    namespace p = grpc_stream_payload;
    EXPECT_EQ(p::asInteger(QVariant(QStringLiteral(" 42 "))), 42);
    // Cut toward zero; rounding down would give -4.
    EXPECT_EQ(p::asInteger(QVariant(-3.9)), -3);
    EXPECT_EQ(p::asInteger(QVariant(QStringLiteral("x"))), std::nullopt);
    // Far beyond the 64-bit range, so it is refused before a conversion that would have no defined
    // result.
    EXPECT_EQ(p::asInteger(QVariant(1e300)), std::nullopt);
    // 256 does not fit in a byte. One bad element refuses the whole list, so no shortened message
    // gets through.
    EXPECT_EQ(p::asBytes(QVariantList{1, 256}), std::nullopt);
    // Numbers as text are accepted by asInteger but not inside a byte list.
    EXPECT_EQ(p::asBytes(QVariantList{1, QStringLiteral("2")}), std::nullopt);
    // Valid JSON, but an array is not a map.
    EXPECT_EQ(p::asMap(QByteArray("[1,2]")), std::nullopt);
    EXPECT_EQ(p::decodeBase64(QStringLiteral("aGk=")), QByteArray("hi"));
    // Two bytes need four characters with the padding; without the final = there are just three,
    // and the text is refused.
    EXPECT_EQ(p::decodeBase64(QStringLiteral("aGk")), std::nullopt);
    // Qt's plain decoding skips characters outside the alphabet, so a strict reader has to ask for
    // errors to be reported.
    EXPECT_EQ(p::decodeBase64(QStringLiteral("a*k=")), std::nullopt);
}

}  // namespace
}  // namespace streamtest
