/*
 * Runs the real host window inside the test process with the built app module, and checks when it
 * shows, how calls on its channels are answered and what a failed creation leaves behind. A test
 * makes a HostWindow for a program folder, calls create, and then turns the event loop until a
 * condition holds, because the first frame and the channel replies come after create has returned.
 * DORO_OUT_DIR must name the folder with the app module.
 */
#include "host/host_window.h"
#include "engine/method_channel.h"
#include "pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

namespace {

QString outDir() { return qEnvironmentVariable("DORO_OUT_DIR"); }

template <typename Pred>
bool spinUntil(Pred done, int ms = 10000) {
    return dorotest::pumpUntil(done, ms);
}

TEST(HostWindow, BecomesVisibleOnlyAfterTheAppDrewItsFirstFrame) {
    const QStringList args{"--x", "doro://open?utm_source=a"};
    host::HostWindow window(engine::EngineProject::fromProgramDir(outDir(), args));
    ASSERT_TRUE(window.create("doro", QPoint(10, 10), QSize(1280, 720)));
    EXPECT_EQ(window.windowTitle(), "doro");
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_FALSE(window.isVisible());

    // The app's entry has run and set its content, but no frame is drawn yet.
    bool visibleAfterEntry = true;
    // Both start values differ from the expected ones (false and 0), so the test also fails if
    // appStarted is never emitted.
    int framesAfterEntry = -1;
    // Connected after create, so this relies on the app's entry running later, from the event
    // loop.
    QObject::connect(window.engine(), &engine::Engine::appStarted, &window, [&] {
        visibleAfterEntry = window.isVisible();
        framesAfterEntry = window.engine()->view()->frameCount();
    });
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
    EXPECT_FALSE(visibleAfterEntry);
    EXPECT_EQ(framesAfterEntry, 0);
    EXPECT_GE(window.engine()->view()->frameCount(), 1);
    EXPECT_EQ(window.engine()->state(), engine::Engine::State::Running);
    EXPECT_EQ(window.engine()->project().entrypointArguments, args);
    ASSERT_NE(window.engine()->view()->content(), nullptr);
    EXPECT_EQ(window.engine()->view()->content()->objectName(), "app.root");
}

TEST(HostWindow, CallsOnUnregisteredHostChannelsAnswerNotImplemented) {
    host::HostWindow window(engine::EngineProject::fromProgramDir(outDir(), {}));
    ASSERT_TRUE(window.create("doro", QPoint(10, 10), QSize(1280, 720)));
    std::optional<engine::MethodResponse> reply;
    // The channel is a temporary that ends with this statement; the reply is awaited in the next
    // one and lands in the local variable.
    engine::MethodChannel(window.engine()->appMessenger(), "doro/unknown")
        .invokeMethod("x", {}, [&](const engine::MethodResponse& r) { reply = r; });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isNotImplemented());
}

TEST(HostWindow, EveryListedChannelIsServedAndOnlyRegisteredChannelsAreListed) {
    host::HostWindow window(engine::EngineProject::fromProgramDir(outDir(), {}));
    ASSERT_TRUE(window.create("doro", QPoint(10, 10), QSize(1280, 720)));
    ASSERT_FALSE(window.registeredChannels().isEmpty());
    QStringList names;
    for (const auto& channel : window.registeredChannels()) {
        names << channel.name;
        if (channel.name == "doro/native_dialog") continue;  // answers only once the user chose
        // The methods are called without arguments, so an error reply is accepted; only "not
        // implemented" fails.
        for (const QString& method : channel.methods) {
            std::optional<engine::MethodResponse> reply;
            engine::MethodChannel(window.engine()->appMessenger(), channel.name)
                .invokeMethod(method, {}, [&](const engine::MethodResponse& r) { reply = r; });
            ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
            EXPECT_FALSE(reply->isNotImplemented()) << channel.name.toStdString() << " " << method.toStdString();
        }
    }
    const QStringList lines = window.channelLines();
    ASSERT_GE(lines.size(), 3);
    // Skips the rule and the heading at the top and the closing rule: of 7 lines, the 4 from index
    // 2 to 5 remain.
    for (const QString& line : lines.mid(2, lines.size() - 3)) {
        // Split at blanks, "[Host Debug] - network_usage: getNetworkUsage" has "network_usage:" as
        // field 3, and chopping one character removes the colon.
        const QString name = line.section(' ', 3, 3).chopped(1);
        EXPECT_TRUE(names.contains(name)) << line.toStdString();
    }
}

TEST(HostWindow, MissingAppModuleFailsCreation) {
    host::HostWindow window(engine::EngineProject::fromProgramDir(QDir::tempPath() + "/no-such-doro-dir", {}));
    EXPECT_FALSE(window.create("doro", QPoint(10, 10), QSize(1280, 720)));
    EXPECT_FALSE(window.isVisible());
    // Tells this failure from the other case in which no window comes up, an instance that is
    // already running.
    EXPECT_FALSE(window.isAlreadyRunning());
}

}  // namespace
