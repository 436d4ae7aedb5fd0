/*
 * Follows a deep link along its two ways into the app. The first tests drive the channel, which
 * keeps a link until the app calls "startListening" and pushes later ones as "onUri". The
 * SingleInstanceTest cases drive the step before that: the first process takes a lock and serves a
 * local socket, and a later start sends its link there as a frame and learns that it was
 * forwarded. Server and test share one thread, so whatever waits for the server has to spin the
 * event loop.
 */
#include "host/channels/deep_link_channel.h"
#include "host/platform/linux/deep_link_frame.h"
#include "host/platform/linux/single_instance_linux.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>
#include <future>
#include <optional>

namespace {

using hosttest::spinUntil;

// A launch link can be taken once: std::exchange returns it and leaves an empty string for later
// calls.
struct Launch : host::LaunchLinkSource {
    std::string link;
    std::string takeLaunchLink() override { return std::exchange(link, {}); }
};

// The app's end of "doro/deep_link": records "onUri" pushes and answers of "startListening".
struct App {
    explicit App(engine::MessengerHub& hub) : channel(hub.appSide(), "doro/deep_link") {
        // The handler captures this, so an App must stay where it was built. It answers success to
        // whatever is called, but records only "onUri".
        channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method == "onUri") pushed << call.arguments.toString();
            result.success();
        });
    }
    // Returns the link that "startListening" hands over, or a null QVariant when none is waiting.
    QVariant startListening() {
        std::optional<engine::MethodResponse> reply;
        channel.invokeMethod("startListening", {}, [&](const engine::MethodResponse& r) { reply = r; });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
        EXPECT_TRUE(reply && reply->isSuccess());
        return reply ? reply->value : QVariant();
    }
    engine::MethodChannel channel;
    QStringList pushed;
};

// A campaign too long for the app reaches it cut, and the host's log names the key, never the value.
TEST(DeepLinkChannel, ALongCampaignArrivesCutAndTheCutIsLogged) {
    engine::MessengerHub hub;
    Launch launch;
    std::string campaign;
    // One character takes 9 bytes as written, so the value has 30 * 9 = 270. The cut keeps 28 of
    // them, 252 bytes, since a 29th would end at 261, beyond the limit of 256.
    for (int i = 0; i < 30; ++i) campaign += "%E4%B8%AD";
    launch.link = "doro://open?utm_campaign=" + campaign;
    host::DeepLinkChannel channel(hub.nativeSide(), launch);
    App app(hub);
    // The capture surrounds only the listen call, as the launch link is taken, cut and logged
    // there.
    testing::internal::CaptureStderr();
    const QString link = app.startListening().toString();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(link.toStdString(), "doro://open?utm_campaign=" + campaign.substr(0, 28 * 9));
    EXPECT_NE(log.find("the value of utm_campaign was cut to 256 bytes"), std::string::npos) << log;
    EXPECT_EQ(log.find("%E4"), std::string::npos) << log;
}

// Links that come in before the app listens share a single place, so "two" replaces "one". Each
// listen hands out one link, with the pending one ahead of the launch link. What comes out has
// been through the link rules, which is why "other=1" is missing from the launch link.
TEST(DeepLinkChannel, HandsOutTheLatestPendingLinkThenTheLaunchLinkThenNothing) {
    engine::MessengerHub hub;
    Launch launch;
    launch.link = "doro://open?utm_source=launch&other=1";
    host::DeepLinkChannel channel(hub.nativeSide(), launch);
    App app(hub);

    channel.handleDeepLink("doro://open?utm_source=one");
    channel.handleDeepLink("https://not-a-deep-link");
    channel.handleDeepLink("doro://open?utm_source=two");
    EXPECT_EQ(app.startListening().toString(), "doro://open?utm_source=two");
    // The launch link passed over for the pending one comes with the next listen, once.
    EXPECT_EQ(app.startListening().toString(), "doro://open?utm_source=launch");
    // Both sources are used up by now, and that shows as a null value rather than an empty string.
    EXPECT_TRUE(app.startListening().isNull());

    // Listening: a later link is pushed at once, never stored.
    channel.handleDeepLink("doro://open?utm_medium=pushed");
    // The push travels through the hub as a message of its own, so it has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return !app.pushed.isEmpty(); }));
    EXPECT_EQ(app.pushed, QStringList{"doro://open?utm_medium=pushed"});
    EXPECT_TRUE(channel.pendingLink().empty());
}

TEST(DeepLinkChannel, OtherMethodsAreNotImplemented) {
    engine::MessengerHub hub;
    Launch launch;
    host::DeepLinkChannel channel(hub.nativeSide(), launch);
    std::optional<engine::MethodResponse> reply;
    engine::MethodChannel(hub.appSide(), "doro/deep_link")
        .invokeMethod("StartListening", {}, [&](const engine::MethodResponse& r) { reply = r; });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isNotImplemented());
    // A call refused over its name must not switch the channel to listening, or links would be
    // pushed to an app that never asked.
    EXPECT_FALSE(channel.listening());
}

// Each test gets its own temporary runtime directory, so its lock and socket cannot meet those of
// another test or of an installed app.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    // A later start runs its blocking hand-over on a thread of its own while this thread serves.
    host::SingleInstance::Outcome startLater(const std::string& link) {
        auto later = std::async(std::launch::async, [&] {
            host::platform::LinuxSingleInstance instance(runtime.path(), ::getuid());
            return instance.acquire(link);
        });
        // Polls the future while the event loop runs. Calling get() straight away would block the
        // thread that has to accept and answer the hand-over, and both sides would wait for each
        // other.
        spinUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
        return later.get();
    }

    // Writes raw bytes to the running instance's socket; true when it hung up without an answer.
    bool refusedRaw(const QString& socketPath, const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        // A failed connection returns false, so it cannot pass for a refusal.
        if (!socket.waitForConnected(5000)) return false;
        socket.write(bytes);
        socket.flush();
        const bool closed = spinUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; });
        // Both halves matter: the server has to hang up, and must not have sent a single byte
        // before.
        return closed && socket.readAll().isEmpty();
    }

    QTemporaryDir runtime;
};

TEST_F(SingleInstanceTest, TheFirstHoldsTheLockAndReceivesLaterLinks) {
    host::platform::LinuxSingleInstance first(runtime.path(), ::getuid());
    // The spy is attached before acquire() so that no early link is missed.
    QSignalSpy links(&first, &host::SingleInstance::linkReceived);
    ASSERT_EQ(first.acquire(""), host::SingleInstance::Outcome::First);
    // In QFile's permission bits the last two hex digits belong to group and others, so the mask
    // 0x0077 must find nothing.
    EXPECT_EQ(QFile::permissions(first.directory()) & 0x0077, 0) << "the directory is the user's alone";

    EXPECT_EQ(startLater("doro://open?utm_source=x"), host::SingleInstance::Outcome::Forwarded);
    // A start without a link is forwarded too, and reaches the first instance as an empty link.
    EXPECT_EQ(startLater(""), host::SingleInstance::Outcome::Forwarded);
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links.at(0).at(0).toByteArray(), "doro://open?utm_source=x");
    EXPECT_EQ(links.at(1).at(0).toByteArray(), "");
}

TEST_F(SingleInstanceTest, BadFramesAndForeignPeersAreDroppedUnanswered) {
    host::platform::LinuxSingleInstance first(runtime.path(), ::getuid());
    QSignalSpy links(&first, &host::SingleInstance::linkReceived);
    ASSERT_EQ(first.acquire(""), host::SingleInstance::Outcome::First);
    // The explicit size of 9 is needed because the text holds zero bytes: a tag of 4, a length of
    // 4 and one byte of payload. Only the tag is wrong.
    EXPECT_TRUE(refusedRaw(first.socketPath(), QByteArray("XXXX\0\0\0\1a", 9)));
    // The length bytes 0x1001 say 4097 and as many bytes follow, so the frame is consistent and is
    // refused for its size alone.
    EXPECT_TRUE(refusedRaw(first.socketPath(), QByteArray("ORVO\0\0\x10\x01", 8) + QByteArray(4097, 'a')));
    EXPECT_TRUE(links.isEmpty());

    // A server that expects another user refuses even a well-formed frame.
    QTemporaryDir otherRuntime;
    // The test connects under its own user id, so expecting that id plus one makes it a foreign
    // peer.
    host::platform::LinuxSingleInstance strict(otherRuntime.path(), ::getuid() + 1);
    QSignalSpy strictLinks(&strict, &host::SingleInstance::linkReceived);
    ASSERT_EQ(strict.acquire(""), host::SingleInstance::Outcome::First);
    const std::string frame = host::platform::encodeDeepLinkFrame("doro://open");
    EXPECT_TRUE(refusedRaw(strict.socketPath(), QByteArray::fromStdString(frame)));
    EXPECT_TRUE(strictLinks.isEmpty());
}

TEST_F(SingleInstanceTest, ARuntimeDirectoryOthersMayEnterIsTightened) {
    const QString dir = runtime.filePath("doro");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Opens the directory to everybody before the start, so that acquire() finds it already there
    // and has to correct its mode, not just create it with a good one.
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7777));
    host::platform::LinuxSingleInstance first(runtime.path(), ::getuid());
    ASSERT_EQ(first.acquire(""), host::SingleInstance::Outcome::First);
    EXPECT_EQ(QFile::permissions(dir) & 0x0077, 0);
}

}  // namespace
