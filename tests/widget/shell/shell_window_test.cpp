/*
 * Checks that window calls made from the application's side change a real QWidget, and that the
 * close handling built on them hides the window or ends the program. A call goes from wm through
 * the hub to the plugin, which holds the window; a close request travels the other way and reaches
 * the window listeners. The tests await calls that return a task, and poll with eventually for
 * effects that arrive later through the event loop. The registered window manager and the utility
 * singleton are shared by the whole process, so the fixture swaps or resets both around each test.
 */
#include "doro/common/utils/window_manager.h"
#include "doro/common/utils/window_manager_util.h"
#include "doro/common/utils/window_size.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include "engine/binary_messenger.h"
#include "kit/clock.h"

#include "scoped_registry.h"
#include "shell_fakes.h"
#include "temp_store.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace {

using doro::WindowManager;
using doro::WindowSize;
using doro::WindowSizeUtil;
using shelltest::eventually;

class ShellWindow : public ::testing::Test {
protected:
    // The utility singleton outlives a test, so it is reset here and again on restore; otherwise
    // it could go on using the window manager of a fixture that is already gone.
    void SetUp() override {
        window.resize(800, 600);
        scoped.setInstance<WindowManager>(&wm);
        doro::WindowManagerUtil::resetInstanceForTest();
        scoped.onRestore([] { doro::WindowManagerUtil::resetInstanceForTest(); });
    }
    void TearDown() override { scoped.restore(); }
    template <class T>
    T await(QCoro::Task<T> task) {
        // Runs the event loop until the task ends, so work that is queued there can proceed while
        // the test waits.
        return QCoro::waitFor(std::move(task));
    }
    // Equal minimum and maximum are what fixes the window; checking the size alone would miss a
    // limit left over from the previous width.
    void expectFixed(QSize size) {
        EXPECT_EQ(window.size(), size);
        EXPECT_EQ(window.minimumSize(), size);
        EXPECT_EQ(window.maximumSize(), size);
    }
    // Sends the operating system's close request.
    bool requestClose() { return window.close(); }

    TempStore store;
    // The order of these members matters: hub and window must exist before the plugin and wm that
    // are built on them, and destruction in reverse order removes those two first.
    engine::MessengerHub hub;
    QWidget window;
    window_manager::WindowManagerPlugin plugin{hub.nativeSide(), &window};
    WindowManager wm{hub.appSide()};
    dorotest::ScopedRegistry scoped;
};

TEST_F(ShellWindow, EachCallIsAppliedToTheRealWindow) {
    await(wm.setTitle(QStringLiteral("DORO")));
    EXPECT_EQ(window.windowTitle(), "DORO");
    await(wm.setAsFrameless());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));

    await(wm.show());
    EXPECT_TRUE(await(wm.isVisible()));
    await(wm.minimize());
    EXPECT_TRUE(await(wm.isMinimized()));
    await(wm.restore());
    EXPECT_FALSE(await(wm.isMinimized()));
    await(wm.focus());
    await(wm.hide());
    EXPECT_FALSE(await(wm.isVisible()));

    await(wm.setSize(QSizeF(500, 400)));
    EXPECT_EQ(await(wm.getSize()), QSizeF(500, 400));
    await(wm.setSkipTaskbar(true));
    EXPECT_TRUE(plugin.skipTaskbar());
    // Offscreen has no system move.
    EXPECT_FALSE(await(wm.startDragging()));
}

TEST_F(ShellWindow, BothResizeOrdersLeaveMinimumMaximumAndSizeEqual) {
    window.setFixedSize(384, 732);
    // Qt clamps a resize to the current limits. Going from 384 to 640 the maximum has to rise
    // before the size can grow; going back, the minimum has to fall before it can shrink.
    await(WindowSizeUtil::toWide());
    expectFixed(QSize(640, 732));
    await(WindowSizeUtil::toNarrow());
    expectFixed(QSize(384, 732));
    // From a window that has no limits yet.
    QWidget fresh;
    // These are Qt's default limits, so this widening starts with no fixed size to undo.
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    await(WindowSizeUtil::toWide());
    expectFixed(QSize(640, 732));
}

TEST_F(ShellWindow, SetWindowSizeLogsTheSizeReadBack) {
    doro::logUtil().clearMemoryLog();
    await(WindowSizeUtil::setWindowSize(WindowSize::narrow()));
    EXPECT_TRUE(doro::logUtil().memoryLog().contains("set window size: 384.0x732.0"));
}

TEST_F(ShellWindow, InitAppliesTheOptionsThenShowsTheWindowAndLogsTheSize) {
    doro::logUtil().clearMemoryLog();
    WindowSizeUtil::init(WindowSize::systemHeight, 384);
    EXPECT_TRUE(doro::logUtil().memoryLog().contains(QStringLiteral("窗口初始化：384.0x732.0")));
    EXPECT_FALSE(window.isVisible()) << "init does not wait for the window";
    // The size line serves as the signal that init's work is done. The checks after it run once,
    // so showing, flags and title must be in place by the time it is logged.
    EXPECT_TRUE(eventually([&]() { return doro::logUtil().memoryLog().contains("set window size: 384.0x732.0"); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.windowTitle(), "DORO");
    expectFixed(QSize(384, 732));
}

TEST_F(ShellWindow, CloseRequestWithPreventCloseIsReportedAndTheWindowStays) {
    struct Counter : doro::WindowListener {
        int closes = 0;
        void onWindowClose() override { ++closes; }
    } counter;
    // The listener is a local that dies before the fixture's wm, so it has to be removed again at
    // the end of the test.
    wm.addListener(&counter);
    window.show();
    await(wm.setPreventClose(true));
    // close() returns false when the close event was ignored. The listener hears of it later,
    // through the event loop, hence the wait below.
    EXPECT_FALSE(requestClose());
    EXPECT_TRUE(eventually([&]() { return counter.closes == 1; })) << "";
    EXPECT_TRUE(window.isVisible());
    wm.removeListener(&counter);
}

TEST_F(ShellWindow, InitInstallsOneListenerHowOftenItRuns) {
    auto& util = doro::WindowManagerUtil::instance();
    await(util.init());
    await(util.init());
    // A second listener would handle one close request twice.
    EXPECT_EQ(wm.listenerCount(), 1);
    EXPECT_TRUE(plugin.preventClose());
}

TEST_F(ShellWindow, CloseWhileSignedInHidesAndShowRestoresAMinimisedWindow) {
    doro::UserLoginStorage::setUser(QStringLiteral("alice"));
    auto& util = doro::WindowManagerUtil::instance();
    await(util.init());
    window.show();
    requestClose();
    EXPECT_TRUE(eventually([&]() { return !window.isVisible(); }));

    window.showMinimized();
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    auto task = util.showAndActivateWindow();
    // The 50 ms waits run on the kit clock.
    for (int i = 0; i < 20 && window.isMinimized() == false; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(eventually([&]() { return !window.isMinimized(); }));
    // Four steps give 200 ms of fake time. Events run after each step so that the task can resume
    // and start its next wait before the clock moves again.
    for (int i = 0; i < 4; ++i) {
        clock.advance(50);
        QCoreApplication::processEvents();
    }
    QCoro::waitFor(std::move(task));
    // The fake clock is a local, so it must be uninstalled before the test returns.
    kit::Clock::setInstance(nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(plugin.skipTaskbar());
}

TEST_F(ShellWindow, CloseWhileSignedOutDestroysTheWindowAndEndsTheLoop) {
    doro::UserLoginStorage::setUser(QString());
    auto& util = doro::WindowManagerUtil::instance();
    await(util.init());
    window.show();
    int code = -1;
    // The request is queued so that it runs inside exec(); closing earlier would end nothing, as
    // the loop would not be running yet.
    QTimer::singleShot(0, &window, [this]() { requestClose(); });
    // If the loop does not end by itself, this stops it after 5 s with 99, which fails the check
    // for 0 instead of hanging the run.
    QTimer::singleShot(5000, qApp, []() { QCoreApplication::exit(99); });
    code = QCoreApplication::exec();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(util.exiting());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(plugin.preventClose());
}

}  // namespace
