/*
 * Checks the plug-in through its channels alone, with no scripted backend in place. One test asks
 * an idle plug-in each of its questions and expects plain answers and no stage events. The other
 * sends bad service names and malformed start arguments, which must come back as errors without
 * leaving the plug-in in a started state. Calls go in on the control channel and block until
 * answered, while stage events arrive separately and are collected in a list.
 */
#include "plugins/tunnel/tunnel_plugin.h"

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "kit/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace {

QString prefix() { return QString::fromLatin1(tunnel::kTunnelChannelPrefix); }

// Plug-in and app side joined by one hub, which is declared first because the other members are
// built from it. The service path names a file that does not exist, so these tests cover only what
// is settled before a tunnel service would run.
struct Channels {
    engine::MessengerHub hub;
    tunnel::TunnelPlugin plugin{
        hub.nativeSide(), kit::Clock::instance(), {QStringLiteral("/nonexistent/doro-tunnel-service"), prefix(), 1000}};
    engine::MethodChannel control{hub.appSide(), prefix() + QStringLiteral("/wgcontrol")};
    engine::EventStream stageStream{hub.appSide(), prefix() + QStringLiteral("/wgstage")};
    QStringList stages;

    // Listens from construction on, so an empty list later means that no stage event was
    // delivered.
    Channels() {
        stageStream.listen({}, {[this](const QVariant& v) { stages << v.toString(); }, {}, {}});
    }
    engine::MethodResponse call(const QString& m, const QVariant& a = {}) { return QCoro::waitFor(control.call(m, a)); }
};

// A key that goes into a refused start, so that its text can be searched for in the error message.
const QString kChannelPriv = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");

}  // namespace

// Nothing is started here, so each answer shows the state the app meets before its first tunnel.
TEST(TunnelPluginChannel, AnswersTheIdleContract) {
    Channels c;
    EXPECT_EQ(c.call(QStringLiteral("stage")).value.toString(), QStringLiteral("disconnected"));
    const auto init = c.call(QStringLiteral("initialize"),
                             QVariantMap{{QStringLiteral("localizedDescription"), QStringLiteral("doro_client")},
                                         {QStringLiteral("win32ServiceName"), QStringLiteral("doro_client")}});
    EXPECT_TRUE(init.isSuccess());
    const QVariantMap state = c.call(QStringLiteral("getState")).value.toMap();
    EXPECT_EQ(state.value(QStringLiteral("stage")).toString(), QStringLiteral("disconnected"));
    EXPECT_EQ(state.value(QStringLiteral("serviceName")).toString(), QStringLiteral("doro_client"));
    // A stop with nothing running is a success and not an error, and the extra argument does not
    // change that.
    EXPECT_EQ(c.call(QStringLiteral("stop"), QVariantMap{{QStringLiteral("preserveConnectionIntent"), true}}).value,
              QVariant(true));
    EXPECT_TRUE(c.call(QStringLiteral("startTrafficCounter")).isSuccess());
    // The counter can be switched on with no tunnel up; getState shows the switch and not whether
    // samples arrive.
    EXPECT_TRUE(c.call(QStringLiteral("getState")).value.toMap().value(QStringLiteral("trafficCounter")).toBool());
    EXPECT_TRUE(c.call(QStringLiteral("stopTrafficCounter")).isSuccess());
    // "Start" with a capital letter is among them because method names are matched by exact case.
    for (const char* m : {"getLastStartError", "clearPendingGrpcEvents", "drainPendingGrpcEvents", "Start"})
        EXPECT_TRUE(c.call(QLatin1String(m)).isNotImplemented()) << m;
    // Neither the queries nor the idle stop may report a stage: the app would otherwise see a
    // change that did not happen.
    EXPECT_TRUE(c.stages.isEmpty());
}

TEST(TunnelPluginChannel, RefusesABadServiceNameOrStartArguments) {
    Channels c;
    // Each name contains a slash or a space; the second is also 26 characters long.
    for (const char* name : {"../etc", "a very long interface name", "x y"}) {
        const auto r = c.call(QStringLiteral("initialize"),
                              QVariantMap{{QStringLiteral("win32ServiceName"), QLatin1String(name)}});
        EXPECT_TRUE(r.isError()) << name;
    }
    struct Case {
        const char* what;
        QVariant args;
    };
    // One case for each way the arguments can be wrong: not a map, a field of the wrong type, a
    // missing configuration, an address that is none, and a list with items of the wrong type. All
    // share one error code.
    const Case cases[] = {
        {"not a map", QVariant(QStringLiteral("start"))},
        {"config not text", QVariantMap{{QStringLiteral("wgQuickConfig"), 42}}},
        {"no config", QVariantMap{{QStringLiteral("serverIp"), QStringLiteral("203.0.113.7")}}},
        {"manager address not an address",
         QVariantMap{{QStringLiteral("wgQuickConfig"), QStringLiteral("[Interface]\nPrivateKey = ") + kChannelPriv},
                     {QStringLiteral("managerIp"), QStringLiteral("x;y")}}},
        {"dns list of numbers",
         QVariantMap{{QStringLiteral("wgQuickConfig"), QString()}, {QStringLiteral("dnsServers"), QVariantList{1, 2}}}},
    };
    for (const Case& k : cases) {
        // The cases share one plug-in, so the events of the previous case are dropped first.
        c.stages.clear();
        const auto r = c.call(QStringLiteral("start"), k.args);
        ASSERT_TRUE(r.isError()) << k.what;
        EXPECT_EQ(r.errorCode, QStringLiteral("INVALID_CONFIG")) << k.what;
        // Searching for the first 16 characters also catches a message that quotes only part of
        // the key.
        EXPECT_FALSE(r.errorMessage.contains(kChannelPriv.left(16))) << k.what;
        // Stage events travel apart from the answer, so the loop runs once more before they are
        // compared.
        QCoreApplication::processEvents();
        // There is no "prepare" in front: arguments like these are refused before a start is
        // reported as under way.
        EXPECT_EQ(c.stages, (QStringList{QStringLiteral("invalid"), QStringLiteral("disconnected")})) << k.what;
        EXPECT_EQ(c.call(QStringLiteral("stage")).value.toString(), QStringLiteral("disconnected"));
    }
}
