#include "engine/method_channel.h"
#include "host/channels/english_input_channel.h"
#include "host/channels/network_usage_channel.h"
#include "host/channels/network_usage_rules.h"
#include "host/platform/linux/fcitx5_english_input.h"
#include "tests/support/dbus/private_bus.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QDBusContext>
#include <QDBusError>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QUdpSocket>

#include <optional>

namespace {

using hosttest::spinUntil;

// Makes an asynchronous call look synchronous by pumping the event loop until the callback has
// filled `reply`. On a timeout it records a failure and hands back a default response, so the
// caller goes on with its own checks.
engine::MethodResponse call(engine::MessengerHub& hub, const QString& channel, const QString& method) {
    std::optional<engine::MethodResponse> reply;
    engine::MethodChannel(hub.appSide(), channel).invokeMethod(method, {}, [&](const engine::MethodResponse& r) {
        reply = r;
    });
    EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
    return reply.value_or(engine::MethodResponse{});
}

TEST(CounterWidener, WrapsAreCarriedIntoTheHighBits) {
    host::CounterWidener w;
    EXPECT_EQ(w.widen(7, 4'294'967'000u), 4'294'967'000u);
    // A reading below the previous one counts as a wrap and adds 2^32: 4294967296 + 100 =
    // 4294967396. The later fall from 200 to 50 adds it again, giving 8589934592 + 50 =
    // 8589934642.
    EXPECT_EQ(w.widen(7, 100), 4'294'967'396u);
    EXPECT_EQ(w.widen(7, 200), 4'294'967'496u);
    EXPECT_EQ(w.widen(7, 50), 8'589'934'642u) << "a second wrap";
    EXPECT_EQ(w.widen(8, 100), 100u) << "each interface has its own history";
    EXPECT_EQ(w.widen(8, 5000), 5000u);
    w.reset();
    EXPECT_EQ(w.widen(7, 50), 50u) << "after a reset the raw counter is taken as it is";
}

TEST(NetworkUsage, AnswersTheLinksCountersThatGrowWithTraffic) {
    engine::MessengerHub hub;
    host::NetworkUsageChannel channel(hub.nativeSide(), host::makeInterfaceCounters("lo"));
    const QVariantList before = call(hub, "network_usage", "getNetworkUsage").value.toList();
    ASSERT_EQ(before.size(), 2);

    // Loopback traffic is both sent and received on the same interface, so both counters must
    // grow. Twenty payloads of 1000 bytes make 20000, and packet headers or other local traffic
    // only add to that, hence the lower bounds.
    QUdpSocket sink, source;
    ASSERT_TRUE(sink.bind(QHostAddress::LocalHost, 0));
    for (int i = 0; i < 20; ++i) source.writeDatagram(QByteArray(1000, 'x'), QHostAddress::LocalHost, sink.localPort());
    // pendingDatagramSize() is -1 while nothing waits, so this ends with the first datagram that
    // has arrived.
    spinUntil([&] { return sink.pendingDatagramSize() >= 0; });

    const QVariantList after = call(hub, "network_usage", "getNetworkUsage").value.toList();
    ASSERT_EQ(after.size(), 2);
    EXPECT_GE(after[0].toLongLong() - before[0].toLongLong(), 20'000);
    EXPECT_GE(after[1].toLongLong() - before[1].toLongLong(), 20'000);
    EXPECT_TRUE(call(hub, "network_usage", "resetNetworkHistory").isSuccess());
    EXPECT_TRUE(call(hub, "network_usage", "GetNetworkUsage").isNotImplemented());
}

TEST(NetworkUsage, WithoutTheLinkOrWithAPathForANameTheAnswerIsZero) {
    for (const char* name : {"doro-no-such0", "../../../etc", ""}) {
        engine::MessengerHub hub;
        host::NetworkUsageChannel channel(hub.nativeSide(), host::makeInterfaceCounters(name));
        EXPECT_EQ(call(hub, "network_usage", "getNetworkUsage").value.toList(), (QVariantList{0, 0})) << name;
    }
}

// fcitx5's controller as the test's stand-in: counts Deactivate calls, or refuses them.
class FcitxController : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.fcitx.Fcitx.Controller1")
public:
    int deactivations = 0;
    bool refuse = false;
public slots:
    // A refusal goes back as a D-Bus error reply in place of the normal one, and leaves the count
    // as it was.
    void Deactivate() {
        if (refuse) sendErrorReply(QDBusError::Failed, QStringLiteral("no focused input context"));
        else ++deactivations;
    }
};

TEST(EnglishInput, DeactivatesFcitx5OrAnswersImmError) {
    doro::test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    engine::MessengerHub hub;
    host::EnglishInputChannel channel(hub.nativeSide(),
                                      std::make_unique<host::platform::Fcitx5EnglishInput>(bus.connect("host")));

    // No fcitx5 on the bus.
    engine::MethodResponse r = call(hub, "switchToEnglishInputChannel", "switchToEnglishInput");
    EXPECT_EQ(r.errorCode, "IMM_ERROR");
    EXPECT_EQ(r.errorMessage, "Cannot get input context");

    FcitxController controller;
    QDBusConnection fcitx = bus.connect("fcitx5-stand-in");
    // The object is exported before the name is claimed, so whoever finds the service also finds
    // its controller. The slot runs in this thread's event loop, which `call` pumps while it
    // waits.
    ASSERT_TRUE(fcitx.registerObject("/controller", &controller, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fcitx.registerService("org.fcitx.Fcitx5"));
    r = call(hub, "switchToEnglishInputChannel", "switchToEnglishInput");
    EXPECT_TRUE(r.isSuccess()) << r.errorMessage.toStdString();
    EXPECT_EQ(r.value.toString(), "Input method switched to Chinese layout with English mode");
    EXPECT_EQ(controller.deactivations, 1);

    controller.refuse = true;
    r = call(hub, "switchToEnglishInputChannel", "switchToEnglishInput");
    EXPECT_EQ(r.errorCode, "ERROR");
    EXPECT_EQ(r.errorMessage, "Failed to switch to Chinese input method.");
    EXPECT_TRUE(call(hub, "switchToEnglishInputChannel", "other").isNotImplemented());
}

}  // namespace

#include "network_usage_test.moc"
