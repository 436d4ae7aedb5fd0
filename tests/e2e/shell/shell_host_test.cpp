/*
 * Starts the host window in this process and checks its fixed 384 by 732 frameless form, then
 * closes it from the splash page. The order matters: the window has to be visible and the splash
 * page built before its close button can be clicked, and the click must come from inside the event
 * loop whose exit code is tested.
 */
#include "host/host_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

template <typename Pred>
bool eventually(Pred done) {
    // Up to 2000 waits of 5 ms, about 10 seconds. The condition runs once more at the end, so it
    // must be repeatable.
    for (int i = 0; i < 2000 && !done(); ++i) QTest::qWait(5);
    return done();
}

TEST(ShellHost, StartsNarrowAndFramelessAndCloseWhileSignedOutEndsWithZero) {
    host::HostWindow window(engine::EngineProject::fromProgramDir(qEnvironmentVariable("DORO_OUT_DIR"), {}));
    ASSERT_TRUE(window.create("doro", QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(eventually([&] { return window.isVisible() && window.size() == QSize(384, 732); }));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.minimumSize(), QSize(384, 732));
    EXPECT_EQ(window.maximumSize(), QSize(384, 732));
    EXPECT_EQ(window.windowTitle(), "DORO");
    // Neither the app nor the window system can give it another size.
    window.resize(500, 800);
    EXPECT_EQ(window.size(), QSize(384, 732));
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->minimumSize(), QSize(384, 732));
    EXPECT_EQ(window.windowHandle()->maximumSize(), QSize(384, 732));

    QWidget* splash = nullptr;
    ASSERT_TRUE(eventually([&] { return (splash = window.findChild<QWidget*>("page.splash")) != nullptr; }));
    const QString out = QDir(qEnvironmentVariable("DORO_TEST_OUTPUT_DIR")).filePath("shell");
    QDir().mkpath(out);
    window.grab().save(out + "/host_window_splash.png");
    auto* close = splash->findChild<QAbstractButton*>("shell.title_bar.close");
    ASSERT_NE(close, nullptr);

    // Nobody is signed in in this fresh data directory: the loop ends with code 0.
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    // Ends a loop that the click failed to stop, with a code that cannot pass for 0.
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
