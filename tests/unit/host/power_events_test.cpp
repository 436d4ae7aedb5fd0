/*
 * Checks that sleep and resume signals on the system bus's login interface reach the app as
 * events, using a private bus with two senders: one owns the login service name, the other does
 * not. Signals travel from a sender through the bus to the host's listener, then over the hub to
 * the event stream, which appends to `events` or `errors`. A subscription has to reach the bus
 * before a signal is sent, or the signal is lost, so the tests call `listen` first. A separate
 * test covers a bus that cannot be reached.
 */
#include "engine/method_channel.h"
#include "host/channels/power_events_channel.h"
#include "host/platform/linux/login1_power_events.h"
#include "tests/support/dbus/private_bus.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>

namespace {

using hosttest::spinUntil;

// Sends PrepareForSleep(start) from `from`, then waits for a round trip through the bus so that
// the signal has been routed before anything sent later.
void prepareForSleep(QDBusConnection from, bool start) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << start;
    ASSERT_TRUE(from.send(signal));
    from.interface()->isServiceRegistered("org.freedesktop.login1");
}

class PowerEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(login1.registerService("org.freedesktop.login1"));
    }

    // Listens, then lets the listen reach the host and its subscription reach the bus.
    void listen() {
        // The stream's callbacks append to the fixture's lists, so a second `listen` goes on
        // filling the same ones; a test clears them in between when it wants a fresh count.
        stream.listen({}, {[this](const QVariant& e) { events << e.toString(); },
                           [this](const engine::StreamError& e) { errors << e.code + ": " + e.message; },
                           {}});
        bool delivered = false;
        // Only the arrival of this reply counts, not its content: it shows that the hub has worked
        // through a message sent after the listen.
        engine::MethodChannel(hub.appSide(), "power_events/settled").invokeMethod("x", {}, [&](const auto&) {
            delivered = true;
        });
        spinUntil([&] { return delivered; });
        QDBusConnection::connectToBus(bus.address(), "host").interface()->isServiceRegistered("x");
    }

    // Members are built in this order and destroyed in reverse. The bus must come first because
    // later initialisers connect to it, and the hub must precede the channel and the stream, which
    // hold its two sides.
    doro::test::PrivateBus bus;
    QDBusConnection login1 = bus.connect("login1-stand-in");
    QDBusConnection impostor = bus.connect("impostor");
    engine::MessengerHub hub;
    host::PowerEventsChannel channel{hub.nativeSide(),
                                     std::make_unique<host::platform::Login1PowerEvents>(bus.connect("host"))};
    engine::EventStream stream{hub.appSide(), "power_events"};
    QStringList events;
    QStringList errors;
};

TEST_F(PowerEventsTest, SleepAndResumeFromLogindOnlyAndOncePerSignalAfterARelisten) {
    listen();
    // The impostor goes first on purpose: were it heard, the list would begin "sleep", "sleep" and
    // the comparison would fail.
    prepareForSleep(impostor, true);
    prepareForSleep(login1, true);
    prepareForSleep(login1, false);
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (QStringList{"sleep", "resume"})) << "a signal from a non-owner is not heard";

    // Listening again replaces the registration instead of adding a second one.
    events.clear();
    listen();
    prepareForSleep(login1, false);
    prepareForSleep(impostor, false);
    prepareForSleep(login1, true);
    // A doubled registration would show as a second "resume" before the "sleep".
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (QStringList{"resume", "sleep"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST(PowerEventsWithoutBus, AListenAnswersRegisterFailedWithTheBusErrorName) {
    engine::MessengerHub hub;
    host::PowerEventsChannel channel(hub.nativeSide(),
                                     std::make_unique<host::platform::Login1PowerEvents>(QDBusConnection::connectToBus(
                                         QStringLiteral("unix:path=/nonexistent/doro-bus"), QStringLiteral("no-bus"))));
    engine::EventStream stream(hub.appSide(), "power_events");
    QStringList errors;
    // No event callback is given, since only the error matters here. Code and message are joined
    // with a bar so that one prefix check covers both.
    stream.listen({}, {{}, [&](const engine::StreamError& e) { errors << e.code + "|" + e.message; }, {}});
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors.first().startsWith(
        QString::fromUtf8("REGISTER_FAILED|注册电源通知失败，错误代码: org.freedesktop.DBus.Error.")))
        << errors.first().toStdString();
    // Qt keeps connections by name for the whole process, so the name is released for later use.
    QDBusConnection::disconnectFromBus("no-bus");
}

}  // namespace
