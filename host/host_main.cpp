/*
 * Takes the process from platform set-up to its exit code: the arguments are captured, the Qt
 * application and the font thread come up, then the window settles which instance runs and starts
 * the engine. If that succeeds, the event loop runs and its result is the exit code. Otherwise the
 * loop is not entered.
 */
#include "host_main.h"

#include "font_warm_up.h"
#include "host_window.h"
#include "launch_link.h"
#include "platform/platform.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace host {

int hostMain(int argc, char** argv) {
    platform::initProcess();
    platform::attachConsole();
    platform::initThread();

    // Taken before QApplication, which removes the options it knows (-style, -platform, ...) from
    // argv: every argument reaches the app module.
    const std::vector<std::string> args = platform::commandLineUtf8Args(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    // Declared after the application, so its thread is joined while the application still exists.
    const FontWarmUp fonts;
    QStringList entryArgs;
    for (const std::string& a : args) entryArgs.append(QString::fromStdString(a));
    const engine::EngineProject project =
        engine::EngineProject::fromProgramDir(QApplication::applicationDirPath(), entryArgs);

    int exitCode = 0;
    {
        // The inner scope destroys the window and its engine while the QApplication is alive.
        auto window = std::make_unique<HostWindow>(project);
        // Must come before create(), which passes the link to the single-instance check.
        window->setLaunchLink(findLaunchLink(args));
        // For the start-up benchmark: report when the window is shown, then quit once idle.
        if (qEnvironmentVariableIsSet("DORO_BENCH_IDLE_MS")) {
            const int idleMs = qEnvironmentVariableIntValue("DORO_BENCH_IDLE_MS");
            QObject::connect(window.get(), &HostWindow::firstShown, &app, [idleMs]() {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
                std::fprintf(stderr, "first-frame-ns %lld\n", static_cast<long long>(ns));
                QTimer::singleShot(idleMs, qApp, &QCoreApplication::quit);
            });
        }
        // Connected before create(), because the engine starts inside that call.
        QObject::connect(window.get(), &HostWindow::startupFailed, &app, [](const QString& reason) {
            std::fprintf(stderr, "[Host Debug] start-up failed: %s\n", qPrintable(reason));
            std::fflush(stderr);
            QCoreApplication::exit(1);
        });
        if (window->create(QStringLiteral("doro"), QPoint(10, 10), QSize(1280, 720))) {
            exitCode = app.exec();
            platform::uninitThread();
        } else {
            // A start whose link was handed to the running instance counts as a success.
            exitCode = window->isAlreadyRunning() ? 0 : 1;
        }
    }
    return exitCode;
}

}  // namespace host
